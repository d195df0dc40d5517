/*
 * Runs WriteWholeFile against real paths in a fresh folder and checks three things together: the
 * returned status and message, the bytes at the target, and the folder's list of entries. The
 * entry list is what shows a forgotten temporary file. Failures are provoked through the system
 * itself, by a target that is a folder, a missing parent and a file size limit, so the expected
 * texts are the system's own.
 */
#include "io/whole_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/file_size_limit.h"
#include "tests/temporary_folder.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;

using Status = WholeFileResult::Status;
using testing::ReadBytes;
using testing::TemporaryFolder;
using testing::WriteBytes;

TEST(WriteWholeFile, ReplacesAnEarlierFileWithAllTheBytes) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "picture.png";
    // The earlier file is longer than the new one, so writing over it without truncation would
    // leave a tail of 0xEE.
    WriteBytes(target, std::vector<std::uint8_t>(5000, 0xEE));
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    const WholeFileResult result = WriteWholeFile(target, bytes);
    ASSERT_TRUE(result.Ok()) << result.Message();
    EXPECT_EQ(ReadBytes(target), bytes);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"picture.png"}) << "no temporary file is left";
}

// The status, the system's reason and the sentence agree; nothing is left behind.
TEST(WriteWholeFile, ATargetThatCannotBeMadeGivesTheSystemsReason) {
    TemporaryFolder folder;
    fs::create_directory(folder.Path() / "folder");
    const struct {
        fs::path target;
        std::errc error;
        const char* message;
    } cases[] = {
        {folder.Path() / "folder", std::errc::is_a_directory, "Failed to create file (Is a directory)"},
        {folder.Path() / "missing" / "out.png", std::errc::no_such_file_or_directory,
         "Failed to create file (No such file or directory)"},
    };
    for (const auto& c : cases) {
        const WholeFileResult result = WriteWholeFile(c.target, std::vector<std::uint8_t>(10, 1));
        EXPECT_EQ(result.status, Status::CreateFailed) << c.target;
        // Two std::error_code values are equal when value and category both match, so the result
        // must carry the generic category.
        EXPECT_EQ(result.error, std::make_error_code(c.error)) << c.target;
        EXPECT_EQ(result.Message(), c.message);
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"folder"});
}

// A file size limit makes the kernel refuse the write as a full disk would.
TEST(WriteWholeFile, AFailedWriteLeavesTheEarlierFileIntact) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "picture.bmp";
    const std::vector<std::uint8_t> earlier(1000, 0x42);
    WriteBytes(target, earlier);
    // The limit of 100000 lies between the 1000 bytes already there and the 200000 to be written,
    // so the write starts within the limit and fails on the way.
    EXPECT_TRUE(testing::HoldsUnderFileSizeLimit(100000, [&] {
        const WholeFileResult result = WriteWholeFile(target, std::vector<std::uint8_t>(200000, 7));
        return result.status == Status::WriteFailed && result.Message() == "Failed to write file (File too large)";
    })) << "the failed write was not reported as WriteFailed";
    EXPECT_EQ(ReadBytes(target), earlier);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"picture.bmp"});
}

}  // namespace
}  // namespace ruvelo
