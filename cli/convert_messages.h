// Convert messages: every sentence and report line of `ruvelo-cli convert`, each made by one function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "picture/fit_size.h"

namespace ruvelo::cli {

// "quantiser 3 is decoded as 2; 4 gives a smaller file with more detail"; none for an even quantiser.
std::optional<std::string> OddQuantiserNote(int quantiser);

// A picture beyond the format refused under --no-fit: the picture layer's
// sentence and what scaling, the default, would have made of it.
std::string NoFitRefusal(const std::string& refusal, PictureSize fitted);

// A picture that does not fit its byte budget even at the coarsest
// quantiser: the smallest file it gave, and a box that would roughly give
// a file of the budget, its picture being `size` as it would be encoded
// (none when no box of whole macroblocks would make it smaller).
std::string BudgetMissed(std::uint64_t maxBytes, std::uint64_t coarsestBytes, PictureSize size);

// What a conversion did, for the "wrote" line.
struct WroteFacts {
    std::string output;    // as messages show it
    PictureSize stored;    // the sides in the file, multiples of 16
    std::uintmax_t bytes;
    std::optional<int> chosenQuantiser;  // when a byte budget chose it
    std::optional<PictureSize> scaledFrom;  // the upright picture, when it was scaled down
    PictureSize scaledTo;                   // what it was scaled to
};
// "wrote photo.xqi (3744 x 2800, 916811 bytes, quantiser 14), scaled down from 4000 x 3000 to 3733 x 2800"
std::string WroteLine(const WroteFacts& facts);

// "skipped a.jpg: a.xqi exists", for -n.
std::string SkippedLine(const std::string& picture, const std::string& output);

// "198 converted, 1 failed, 1 skipped": the counts that are not zero, the
// done always; `done` says what became of them ("converted", "decoded").
std::string BatchSummary(std::size_t converted, std::size_t failed, std::size_t skipped,
                         std::string_view done = "converted");

// "interrupted: 523 of 2020 pictures converted".
std::string InterruptedText(std::size_t converted, std::size_t total);

}  // namespace ruvelo::cli
