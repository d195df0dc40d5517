#include "encoder/xqi_file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "encoder/bit_writer.h"
#include "encoder/output_path.h"
#include "encoder/palette_file.h"
#include "sanitizers.h"
#include "temporary_folder.h"
#include "test_pictures.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;

using testing::ReadBytes;
using testing::TemporaryFolder;
using testing::WriteBytes;

EncoderInput InputFrom(const testing::Picture& picture) { return {picture.width, picture.height, picture.pixels}; }

constexpr XqiSettings kDefaults{6, 1.5f, nullptr};

TEST(WriteXqiFile, WritesTheStreamAndReplacesAnEarlierFile) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "grey.xqi";
    WriteBytes(target, std::vector<std::uint8_t>(100000, 0xEE));
    const XqiWriteResult result = WriteXqiFile(target, InputFrom(testing::Solid(16, 16, 128, 128, 128)), {6, 1.0f, nullptr});
    ASSERT_TRUE(result.Ok()) << result.Message();
    EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB2, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x01,
                                                          0x01, 0x1B, 0x94, 0xA5, 0x22, 0x20, 0x00, 0x00, 0x01, 0xB7}));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"grey.xqi"}) << "no temporary file is left";
}

TEST(WriteXqiFile, GivesTheFileThePermissionsOfAPlainCreate) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "mode.xqi";
    const mode_t previous = ::umask(027);
    const XqiWriteResult result = WriteXqiFile(target, InputFrom(testing::Scene(32, 32)), kDefaults);
    ::umask(previous);
    ASSERT_TRUE(result.Ok());
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(WriteXqiFile, ReportsAFolderThatCannotHoldTheFile) {
    TemporaryFolder folder;
    const XqiWriteResult result =
        WriteXqiFile(folder.Path() / "missing" / "out.xqi", InputFrom(testing::Scene(16, 16)), kDefaults);
    EXPECT_EQ(result.status, XqiWriteResult::Status::CreateFailed);
    EXPECT_EQ(result.Message(), "Failed to create file (No such file or directory)");
}

TEST(WriteXqiFile, RefusesAnUnencodableSizeWithoutCreatingAFile) {
    TemporaryFolder folder;
    for (auto [width, height] : {std::pair{24, 16}, {16, kMaxXqiHeight + 16}}) {
        const XqiWriteResult result =
            WriteXqiFile(folder.Path() / "big.xqi", InputFrom(testing::Solid(width, height, 1, 2, 3)), kDefaults);
        EXPECT_EQ(result.status, XqiWriteResult::Status::UnsupportedSize);
    }
    EXPECT_TRUE(folder.Entries().empty());
}

// A file size limit makes the kernel refuse writes as a full disk would; the
// child process keeps the limit away from the test runner.
TEST(WriteXqiFile, ShortWriteIsReportedAndLeavesTheEarlierFileIntact) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "noise.xqi";
    const std::vector<std::uint8_t> earlier(1000, 0x42);
    WriteBytes(target, earlier);
    const EncoderInput noise = InputFrom(testing::Noise(512, 512, 3));  // several hundred KB at quantiser 2

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const XqiWriteResult result = WriteXqiFile(target, noise, {2, 1.0f, nullptr});
        const bool reported = result.status == XqiWriteResult::Status::WriteFailed &&
                              result.Message() == "Failed to write file (File too large)";
        ::_exit(reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported as WriteFailed";
    EXPECT_EQ(ReadBytes(target), earlier);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"noise.xqi"});
}

// Address space capped just above what the process uses: the encoder's
// working buffers cannot be had, and that must come back as OutOfMemory.
// They grow with the width: a slice of the widest picture may take 5.5 MB.
TEST(WriteXqiFile, ReportsWorkingBuffersThatCannotBeAllocated) {
#if RUVELO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any cap allows";
#endif
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "large.xqi";
    const EncoderInput input = InputFrom(testing::Scene(kMaxXqiWidth, 32));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) ::_exit(2);
        std::fclose(statm);
        const rlim_t cap = pages * rlim_t(::sysconf(_SC_PAGESIZE)) + (4u << 20);
        const rlimit limit{cap, cap};
        ::setrlimit(RLIMIT_AS, &limit);
        const XqiWriteResult result = WriteXqiFile(target, input, kDefaults);
        ::_exit(result.status == XqiWriteResult::Status::OutOfMemory ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed allocation was not reported as OutOfMemory";
    EXPECT_TRUE(folder.Entries().empty()) << "nothing is left behind";
}

// Pixels whose lower half is unreadable until the encoder reaches it: the
// fault handler opens one page at a time, so the test sees how far the
// encoder read, and sets `onReach`, if given, at the first. With one thread
// the top half's slices have been coded and written by then, so the flag is
// set halfway through the output, at a point known exactly.
class GuardedLowerHalf {
public:
    GuardedLowerHalf(const testing::Picture& picture, std::atomic<bool>* onReach) {
        page_ = std::size_t(::sysconf(_SC_PAGESIZE));
        size_ = (picture.pixels.size() + page_ - 1) / page_ * page_;
        void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        base_ = static_cast<std::uint8_t*>(mapped);
        std::memcpy(base_, picture.pixels.data(), picture.pixels.size());
        guard_ = base_ + picture.pixels.size() / 2 / page_ * page_;
        lastRow_ = base_ + picture.pixels.size() - 3 * std::size_t(picture.width);
        rows_ = {picture.width, picture.height, base_, 3 * std::ptrdiff_t(picture.width)};
        active_ = this;
        onReach_ = onReach;
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO;
        ::sigaction(SIGSEGV, &action, &previous_);
        ::mprotect(guard_, std::size_t(base_ + size_ - guard_), PROT_NONE);
    }
    ~GuardedLowerHalf() {
        if (base_ == nullptr) return;
        ::sigaction(SIGSEGV, &previous_, nullptr);
        active_ = nullptr;
        onReach_ = nullptr;
        ::munmap(base_, size_);
    }
    GuardedLowerHalf(const GuardedLowerHalf&) = delete;
    GuardedLowerHalf& operator=(const GuardedLowerHalf&) = delete;

    bool Mapped() const { return base_ != nullptr; }
    const EncoderRows& Rows() const { return rows_; }
    bool ReachedTheLowerHalf() const { return highestOpened_ != nullptr; }
    bool ReachedTheLastRow() const { return highestOpened_ != nullptr && highestOpened_ + page_ > lastRow_; }

private:
    static void OnFault(int, siginfo_t* info, void*) {
        GuardedLowerHalf* self = active_;
        auto* address = static_cast<std::uint8_t*>(info->si_addr);
        if (self == nullptr || address < self->guard_ || address >= self->base_ + self->size_) {
            ::signal(SIGSEGV, SIG_DFL);  // a real fault: the retried access ends the test
            return;
        }
        std::uint8_t* page = self->base_ + std::size_t(address - self->base_) / self->page_ * self->page_;
        ::mprotect(page, self->page_, PROT_READ);
        if (self->highestOpened_ == nullptr && onReach_ != nullptr) onReach_->store(true);
        if (page > self->highestOpened_) self->highestOpened_ = page;
    }

    static inline GuardedLowerHalf* active_ = nullptr;
    static inline std::atomic<bool>* onReach_ = nullptr;
    std::size_t page_ = 0;
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    std::uint8_t* guard_ = nullptr;
    const std::uint8_t* lastRow_ = nullptr;
    std::uint8_t* volatile highestOpened_ = nullptr;
    EncoderRows rows_;
    struct sigaction previous_ {};
};

enum class CancelAt { Never, BeforeTheCall, HalfwayThroughTheOutput };

struct CancelCase {
    const char* name;
    CancelAt at;
    bool readsTheLowerHalf;
    bool readsTheLastRow;  // false: the encode stopped at its next output write
};

class CancelledWrite : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelledWrite, LeavesTheEarlierFileAndNoTemporaryFile) {
    const CancelCase& c = GetParam();
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "noise.xqi";
    const fs::path reference = folder.Path() / "reference.xqi";
    const std::vector<std::uint8_t> earlier(1000, 0x42);
    WriteBytes(target, earlier);
    const testing::Picture noise = testing::Noise(512, 512, 5);
    const XqiSettings plain{2, 1.0f, nullptr, 1};
    ASSERT_TRUE(WriteXqiFile(reference, InputFrom(noise), plain).Ok());
    ASSERT_GT(fs::file_size(reference), 4 * kOutputBufferSize) << "each half fills output buffers";

    std::atomic<bool> cancel{c.at == CancelAt::BeforeTheCall};
    const GuardedLowerHalf pixels(noise, c.at == CancelAt::HalfwayThroughTheOutput ? &cancel : nullptr);
    ASSERT_TRUE(pixels.Mapped());
    XqiSettings settings = plain;
    settings.cancel = &cancel;
    const XqiWriteResult result = WriteXqiFile(target, pixels.Rows(), settings);

    EXPECT_EQ(pixels.ReachedTheLowerHalf(), c.readsTheLowerHalf);
    EXPECT_EQ(pixels.ReachedTheLastRow(), c.readsTheLastRow);
    if (c.at == CancelAt::Never) {
        ASSERT_TRUE(result.Ok()) << result.Message();
        EXPECT_TRUE(ReadBytes(target) == ReadBytes(reference)) << "an unset flag changes nothing";
    } else {
        EXPECT_EQ(result.status, XqiWriteResult::Status::Cancelled) << result.Message();
        EXPECT_EQ(ReadBytes(target), earlier);
    }
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"noise.xqi", "reference.xqi"})) << "no temporary file";
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CancelledWrite,
    ::testing::Values(CancelCase{"Never", CancelAt::Never, true, true},
                      CancelCase{"BeforeTheCall", CancelAt::BeforeTheCall, false, false},
                      CancelCase{"HalfwayThroughTheOutput", CancelAt::HalfwayThroughTheOutput, true, false}),
    [](const ::testing::TestParamInfo<CancelCase>& row) { return std::string(row.param.name); });

struct PaletteCase {
    std::size_t fileSize;
    PaletteReadResult::Status status;
};

class PaletteFiles : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteFiles, AcceptOnlyFilesOfAtLeast64Bytes) {
    TemporaryFolder folder;
    const fs::path path = folder.Path() / "colours.pal";
    std::vector<std::uint8_t> bytes(GetParam().fileSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i);
    WriteBytes(path, bytes);
    const PaletteReadResult result = ReadPaletteFile(path);
    EXPECT_EQ(result.status, GetParam().status);
    if (result.status == PaletteReadResult::Status::Ok) {
        EXPECT_EQ(result.words[0], 0x03020100u);
        EXPECT_EQ(result.words[1], 0x07060504u);
        EXPECT_EQ(result.words[15], 0x3F3E3D3Cu);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, PaletteFiles,
                         ::testing::Values(PaletteCase{0, PaletteReadResult::Status::CannotRead},
                                           PaletteCase{63, PaletteReadResult::Status::CannotRead},
                                           PaletteCase{64, PaletteReadResult::Status::Ok},
                                           PaletteCase{1000, PaletteReadResult::Status::Ok}));

TEST(PaletteFiles, MissingFileOrFolderIsReported) {
    TemporaryFolder folder;
    EXPECT_EQ(ReadPaletteFile(folder.Path() / "absent.pal").status, PaletteReadResult::Status::CannotOpen);
    EXPECT_EQ(ReadPaletteFile("").status, PaletteReadResult::Status::CannotOpen);
    EXPECT_EQ(ReadPaletteFile(folder.Path()).status, PaletteReadResult::Status::CannotRead);
}

TEST(MakeOutputPath, ReplacesOnlyTheLastComponentsExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/pictures/cat.jpg", "/pictures/cat.xqi"},
        {"/a.b/photo.old.gif", "/a.b/photo.old.xqi"},
        {"/pictures/noext", "/pictures/noext.xqi"},
        {"/a.b/noext", "/a.b/noext.xqi"},
        {"relative.bmp", "relative.xqi"},
        {"/pictures/trailing.", "/pictures/trailing.xqi"},
        {"/pictures/.hidden", "/pictures/.hidden.xqi"},
        {"/pictures/cat.xqi", "/pictures/cat.xqi"},
    };
    for (const auto& [picture, output] : cases) EXPECT_EQ(MakeOutputPath(picture), fs::path(output)) << picture;
}

}  // namespace
}  // namespace ruvelo
