// Pipes in io: a stream copied whole into memory within a bound, and writes that outlive a closed or full pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "io/xqi_file_bytes.h"
#include "io/memory_file.h"
#include "io/write_all.h"
#include "tests/temporary_folder.h"
#include "tests/test_names.h"

namespace ruvelo {
namespace {

using testing::TemporaryFolder;

// Three copy chunks and a bit: the bound falls inside a chunk.
constexpr std::uintmax_t kLargest = 3 * (1 << 20) + 1000;

std::vector<std::uint8_t> Counting(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
    return bytes;
}

class Pipe {
public:
    Pipe() { ok_ = ::pipe2(ends_, O_CLOEXEC) == 0; }
    ~Pipe() {
        CloseReadEnd();
        CloseWriteEnd();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool Ok() const { return ok_; }
    int ReadEnd() const { return ends_[0]; }
    int WriteEnd() const { return ends_[1]; }
    void CloseReadEnd() { Close(ends_[0]); }
    void CloseWriteEnd() { Close(ends_[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int ends_[2] = {-1, -1};
    bool ok_ = false;
};

// Everything left in a descriptor, from where it stands.
std::vector<std::uint8_t> ReadToEnd(int fd) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

struct CopyCase {
    const char* name;
    std::size_t bytes;
    bool copied;
};

class CopyFromAPipe : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyFromAPipe, HoldsEveryByteUpToTheBoundAndRefusesMore) {
    const CopyCase& c = GetParam();
    Pipe pipe;
    ASSERT_TRUE(pipe.Ok());
    const std::vector<std::uint8_t> sent = Counting(c.bytes);
    // The writer gives up with EPIPE once the copy stops reading.
    std::thread writer([&] {
        std::uintmax_t written = 0;
        (void)WriteAll(pipe.WriteEnd(), sent.data(), sent.size(), written);
        pipe.CloseWriteEnd();
    });
    MemoryFileResult copy = CopyToMemoryFile(pipe.ReadEnd(), kLargest, "any test stream");
    pipe.CloseReadEnd();
    writer.join();

    if (!c.copied) {
        EXPECT_EQ(copy.status, MemoryFileResult::Status::TooLarge);
        EXPECT_EQ(copy.file, nullptr);
        EXPECT_EQ(copy.Message(), "Larger than any test stream (more than 3146728 bytes)");
        return;
    }
    ASSERT_NE(copy.file, nullptr) << copy.Message();
    ASSERT_TRUE(copy.file->IsOpen());
    EXPECT_EQ(copy.file->Size(), c.bytes);
    std::vector<std::uint8_t> tail(16);
    if (c.bytes >= tail.size()) {
        const off_t at = off_t(c.bytes - tail.size());
        ASSERT_EQ(::pread(copy.file->Descriptor(), tail.data(), tail.size(), at), ssize_t(tail.size()));
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), sent.end() - 16)) << "read at an offset, as readers do";
    }
    EXPECT_TRUE(ReadToEnd(copy.file->Descriptor()) == sent) << "read in order from the start";
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyFromAPipe,
                         ::testing::Values(CopyCase{"Empty", 0, true}, CopyCase{"OneChunk", 1 << 20, true},
                                           CopyCase{"ExactlyTheBound", kLargest, true},
                                           CopyCase{"OneBytePastTheBound", kLargest + 1, false},
                                           CopyCase{"FarPastTheBound", 8 * kLargest, false}),
                         testing::NamedBy(&CopyCase::name));

// Standard input redirected from a file is copied from where it stands, and
// a file larger than the bound is refused by its size alone (a sparse one
// here, so nothing of it is read).
TEST(CopyToMemoryFile, TakesARegularFileFromItsOffsetAndRefusesOneTooLarge) {
    TemporaryFolder folder;
    const std::vector<std::uint8_t> bytes = Counting(5000);
    testing::WriteBytes(folder.Path() / "small", bytes);
    const int small = ::open((folder.Path() / "small").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(small, 0);
    ASSERT_EQ(::lseek(small, 1000, SEEK_SET), 1000);
    const MemoryFileResult copy = CopyToMemoryFile(small, kLargest, "any test stream");
    ::close(small);
    ASSERT_NE(copy.file, nullptr) << copy.Message();
    EXPECT_TRUE(ReadToEnd(copy.file->Descriptor()) == std::vector<std::uint8_t>(bytes.begin() + 1000, bytes.end()));

    const std::filesystem::path sparse = folder.Path() / "sparse";
    testing::WriteBytes(sparse, {});
    std::filesystem::resize_file(sparse, 1ull << 40);
    const int huge = ::open(sparse.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(huge, 0);
    const MemoryFileResult refused = CopyToMemoryFile(huge, kLargest, "any test stream");
    ::close(huge);
    EXPECT_EQ(refused.status, MemoryFileResult::Status::TooLarge);
    EXPECT_EQ(refused.file, nullptr);
    EXPECT_EQ(refused.Message(), "Larger than any test stream (more than 3146728 bytes)");
}

// The XQI commands read standard input's copy as they read a named file.
TEST(CopyToMemoryFile, ReadsBackThroughTheXqiFileReader) {
    Pipe pipe;
    ASSERT_TRUE(pipe.Ok());
    const std::vector<std::uint8_t> sent = Counting(70000);
    std::thread writer([&] {
        std::uintmax_t written = 0;
        (void)WriteAll(pipe.WriteEnd(), sent.data(), sent.size(), written);
        pipe.CloseWriteEnd();
    });
    const MemoryFileResult copy = CopyToMemoryFile(pipe.ReadEnd(), kLargestXqiFile, "any XQI stream");
    writer.join();
    ASSERT_NE(copy.file, nullptr) << copy.Message();
    const Result<std::vector<std::uint8_t>> read = ReadXqiFileBytes(*copy.file);
    ASSERT_TRUE(read.Ok()) << read.Error();
    EXPECT_TRUE(read.Value() == sent);
}

bool SigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// Without the hold, the default action of SIGPIPE would end this test program.
TEST(WriteAll, AClosedPipeIsAnErrorNotASignal) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGPIPE, &defaultAction, &previous), 0);
    Pipe pipe;
    ASSERT_TRUE(pipe.Ok());
    pipe.CloseReadEnd();
    const std::vector<std::uint8_t> bytes(1000, 1);
    std::uintmax_t written = 0;
    const std::error_code error = WriteAll(pipe.WriteEnd(), bytes.data(), bytes.size(), written);
    EXPECT_EQ(error, std::errc::broken_pipe);
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(SigpipePending()) << "the signal the write raised is taken back";
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGPIPE, &previous, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << "the process keeps its own action for SIGPIPE";
}

// A non-blocking pipe fills at once: the writer waits for room instead of
// failing with EAGAIN, and every byte arrives in order.
TEST(WriteAll, WaitsOnAFullNonBlockingPipe) {
    Pipe pipe;
    ASSERT_TRUE(pipe.Ok());
    ASSERT_EQ(::fcntl(pipe.WriteEnd(), F_SETFL, O_NONBLOCK), 0);
    const std::vector<std::uint8_t> sent = Counting(3 << 20);
    std::vector<std::uint8_t> received;
    std::thread reader([&] { received = ReadToEnd(pipe.ReadEnd()); });
    std::uintmax_t written = 0;
    const std::error_code error = WriteAll(pipe.WriteEnd(), sent.data(), sent.size(), written);
    pipe.CloseWriteEnd();
    reader.join();
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(written, sent.size());
    EXPECT_TRUE(received == sent);
}

}  // namespace
}  // namespace ruvelo
