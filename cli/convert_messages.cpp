#include "cli/convert_messages.h"

#include <algorithm>
#include <cmath>

namespace ruvelo::cli {
namespace {

std::string SizeText(PictureSize size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

}  // namespace

// An odd quantiser is decoded as the even one below it, so its AC
// coefficients come out at (q - 1) / q of their contrast. Measured on 90
// opencv-doc photos, q + 1 always gives a smaller file (but for ties on flat
// pictures); up to 19 it also gives more detail (most photos gain, on
// average 13 dB at 3 and 0.26 dB at 19), from 21 on about the same (the
// average within 0.1 dB either way).
std::optional<std::string> OddQuantiserNote(int quantiser) {
    if (quantiser % 2 == 0) return std::nullopt;
    const std::string detail = quantiser <= 19 ? "more detail" : "about the same detail";
    return "quantiser " + std::to_string(quantiser) + " is decoded as " + std::to_string(quantiser - 1) + "; " +
           std::to_string(quantiser + 1) + " gives a smaller file with " + detail;
}

std::string NoFitRefusal(const std::string& refusal, PictureSize fitted) {
    return refusal + ". Without --no-fit it is scaled down to " + SizeText(fitted);
}

// At the coarsest quantiser nearly every block codes its DC term alone, so
// the size goes with the number of macroblocks: sides scaled by
// sqrt(budget / size), and a tenth less for the part that does not shrink,
// give a box to try.
std::string BudgetMissed(std::uint64_t maxBytes, std::uint64_t coarsestBytes, PictureSize size) {
    const double scale = 0.9 * std::sqrt(double(maxBytes) / double(coarsestBytes));
    const auto side = [&](std::int64_t length) {
        return std::max<std::int64_t>(16, std::int64_t(double(length) * scale) / 16 * 16);
    };
    const PictureSize box{side(size.width), side(size.height)};
    const std::string missed = "Does not fit in " + std::to_string(maxBytes) + " bytes even at quantiser 62 (" +
                               std::to_string(coarsestBytes) + " bytes)";
    // A picture of a macroblock or two has no smaller size to offer.
    if (box.width >= size.width && box.height >= size.height) return missed;
    return missed + "; a smaller picture may, such as --fit=" + std::to_string(box.width) + "x" +
           std::to_string(box.height);
}

std::string WroteLine(const WroteFacts& facts) {
    std::string line = "wrote " + facts.output + " (" + SizeText(facts.stored) + ", " + std::to_string(facts.bytes) +
                       " bytes";
    if (facts.chosenQuantiser) line += ", quantiser " + std::to_string(*facts.chosenQuantiser);
    line += ")";
    if (facts.scaledFrom) {
        line += ", scaled down from " + SizeText(*facts.scaledFrom) + " to " + SizeText(facts.scaledTo);
    }
    return line;
}

std::string SkippedLine(const std::string& picture, const std::string& output) {
    return "skipped " + picture + ": " + output + " exists";
}

std::string BatchSummary(std::size_t converted, std::size_t failed, std::size_t skipped, std::string_view done) {
    std::string line = std::to_string(converted) + " " + std::string(done);
    if (failed > 0) line += ", " + std::to_string(failed) + " failed";
    if (skipped > 0) line += ", " + std::to_string(skipped) + " skipped";
    return line;
}

std::string InterruptedText(std::size_t converted, std::size_t total) {
    return "interrupted: " + std::to_string(converted) + " of " + std::to_string(total) + " pictures converted";
}

}  // namespace ruvelo::cli
