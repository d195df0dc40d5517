// ReadFully: whole reads through pipes that deliver in pieces, files that end early and reads that fail.
#include "io/read_fully.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <numeric>
#include <vector>

#include "tests/temporary_folder.h"

namespace ruvelo {
namespace {

using testing::TemporaryFolder;
using testing::WriteBytes;

std::vector<std::uint8_t> Counting(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return bytes;
}

// A child writes `pieces` into a non-blocking pipe, 20 ms apart, then closes
// it: the reader meets short reads and EAGAIN between them.
TEST(ReadFully, GathersPiecesOfAPipeUntilFullOrItsEnd) {
    struct Case {
        std::vector<std::size_t> pieces;
        std::size_t asked;
    };
    const Case cases[] = {{{1000}, 1000}, {{1, 2, 300, 697}, 1000}, {{10, 10}, 1000}, {{}, 64}, {{700, 700}, 1000}};
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        std::size_t sent = 0;
        for (const std::size_t piece : c.pieces) sent += piece;
        const std::vector<std::uint8_t> bytes = Counting(sent);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ends[0]);
            std::size_t at = 0;
            for (const std::size_t piece : c.pieces) {
                ::usleep(20000);
                if (::write(ends[1], bytes.data() + at, piece) != ssize_t(piece)) ::_exit(1);
                at += piece;
            }
            ::_exit(0);
        }
        ::close(ends[1]);
        std::vector<std::uint8_t> into(c.asked);
        std::size_t got = 99;
        EXPECT_FALSE(ReadFully(ends[0], into.data(), into.size(), got));
        ::close(ends[0]);
        ::waitpid(child, nullptr, 0);
        const std::size_t expected = std::min(sent, c.asked);
        ASSERT_EQ(got, expected) << c.pieces.size() << " pieces";
        EXPECT_TRUE(std::equal(into.begin(), into.begin() + std::ptrdiff_t(got), bytes.begin()));
    }
}

// A file that ends first gives what it has and no error; a read the
// system refuses gives its reason.
TEST(ReadFully, EndsOrFailsAsTheFileDoes) {
    TemporaryFolder folder;
    const std::vector<std::uint8_t> bytes = Counting(100);
    WriteBytes(folder.Path() / "file", bytes);
    const int fd = ::open((folder.Path() / "file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> into(150);
    std::size_t got = 0;
    EXPECT_FALSE(ReadFully(fd, into.data(), 60, got));
    EXPECT_EQ(got, 60u);
    EXPECT_FALSE(ReadFully(fd, into.data() + 60, 90, got));
    EXPECT_EQ(got, 40u);
    into.resize(100);
    EXPECT_EQ(into, bytes);
    ::close(fd);

    const int folderFd = ::open(folder.Path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    EXPECT_EQ(ReadFully(folderFd, into.data(), 10, got), std::errc::is_a_directory);
    EXPECT_EQ(got, 0u);
    ::close(folderFd);
}

}  // namespace
}  // namespace ruvelo
