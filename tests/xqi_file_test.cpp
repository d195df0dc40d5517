/*
 * Writes pictures and ready-made streams to real paths and checks the reported status, the bytes
 * at the target and the folder's entries, which together show whether an earlier file was replaced
 * whole or left alone. Most pictures go through WritePicture; tests that must watch or interrupt
 * the encoder call WriteXqiFile with a band source of their own. System failures are provoked with
 * device nodes, resource limits, signals and child processes. The remaining tests cover the
 * clean-up of old temporaries, the in-memory encode, palette reading and output names.
 */
#include "io/xqi_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "encoder/bit_writer.h"
#include "io/output_path.h"
#include "io/palette_file.h"
#include "io/stale_temporaries.h"
#include "tests/file_size_limit.h"
#include "tests/nobody_user.h"
#include "tests/sanitizers.h"
#include "tests/special_files.h"
#include "tests/temporary_folder.h"
#include "tests/test_names.h"
#include "tests/test_pictures.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;

using testing::FifoReader;
using testing::ReadBytes;
using testing::TemporaryFolder;
using testing::WriteBytes;

using testing::kMidGreyStream;  // mid-grey 16 x 16 at quantiser 6, full brightness
// These settings must stay those that kMidGreyStream was made with, or the byte comparisons
// against it fail.
constexpr XqiSettings kGreySettings{.quantiser = 6, .divisor = 1.0f};

// WriteXqiFile of a picture held whole in memory.
XqiWriteResult WritePicture(const fs::path& target, const testing::Picture& picture, const XqiSettings& settings) {
    // RowsOf hands out a pointer into picture.pixels, so the picture must live until the write has
    // returned.
    MemoryBands bands(testing::RowsOf(picture));
    return WriteXqiFile(target, picture.width, picture.height, bands, settings);
}

// For tests that look at status, permissions or folder entries and not at exact bytes.
constexpr XqiSettings kDefaults{.quantiser = 6, .divisor = 1.5f};

TEST(WriteXqiFile, WritesTheStreamAndReplacesAnEarlierFile) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "grey.xqi";
    // Far longer than the new stream, so a file overwritten in place would keep a visible tail.
    WriteBytes(target, std::vector<std::uint8_t>(100000, 0xEE));
    const XqiWriteResult result = WritePicture(target, testing::Solid(16, 16, 128, 128, 128), kGreySettings);
    ASSERT_TRUE(result.Ok()) << result.Message();
    EXPECT_EQ(ReadBytes(target), kMidGreyStream);
    EXPECT_EQ(result.bytes, kMidGreyStream.size());
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"grey.xqi"}) << "no temporary file is left";
}

TEST(WriteXqiFile, GivesTheFileThePermissionsOfAPlainCreate) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "mode.xqi";
    // A plain create asks for 0666, and the mask 027 turns that into 0640. The mask belongs to the
    // whole process, so it is put back before the first assertion can leave the test.
    const mode_t previous = ::umask(027);
    const XqiWriteResult result = WritePicture(target, testing::Scene(32, 32), kDefaults);
    ::umask(previous);
    ASSERT_TRUE(result.Ok());
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(WriteXqiFile, ReportsAFolderThatCannotHoldTheFile) {
    TemporaryFolder folder;
    const XqiWriteResult result =
        WritePicture(folder.Path() / "missing" / "out.xqi", testing::Scene(16, 16), kDefaults);
    EXPECT_EQ(result.status, XqiWriteResult::Status::CreateFailed);
    EXPECT_EQ(result.Message(), "Failed to create file (No such file or directory)");
}

TEST(WriteXqiFile, RefusesAnUnencodableSizeWithoutCreatingAFile) {
    TemporaryFolder folder;
    // The width 24 is not a multiple of 16, and the second height lies 16 rows above the limit.
    for (auto [width, height] : {std::pair{24, 16}, {16, kMaxXqiHeight + 16}}) {
        const XqiWriteResult result =
            WritePicture(folder.Path() / "big.xqi", testing::Solid(width, height, 1, 2, 3), kDefaults);
        EXPECT_EQ(result.status, XqiWriteResult::Status::UnsupportedSize);
    }
    EXPECT_TRUE(folder.Entries().empty());
}

// What stands at the target, reached by its own name or through a link.
struct TargetCase {
    const char* name;
    // Its data() is passed on as a C string, so it must view a whole null-terminated literal and
    // not a part of one.
    std::string_view thing;  // "folder", "fifo", or the device copied, such as "/dev/full"
    bool throughLink;
    XqiWriteResult::Status status;
    const char* message;
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class NonRegularTargets : public ::testing::TestWithParam<TargetCase> {};

// A folder is refused before anything is made; a device or FIFO is written
// straight, never renamed over, so the node is still there afterwards.
TEST_P(NonRegularTargets, AreRefusedOrWrittenStraightAndStayAsTheyWere) {
    const TargetCase& c = GetParam();
    TemporaryFolder folder;
    const fs::path thing = folder.Path() / "thing";
    // Declared out here so that the reader is in place before the write and still there afterwards
    // to be read to its end.
    std::optional<FifoReader> reader;
    if (c.thing == "folder") {
        fs::create_directory(thing);
    } else if (c.thing == "fifo") {
        reader.emplace(thing);
        ASSERT_GE(reader->Fd(), 0) << std::strerror(errno);
    } else if (!testing::MakeDeviceCopy(thing, c.thing.data())) {
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    }
    const fs::path target = c.throughLink ? folder.Path() / "link.xqi" : thing;
    // The link's text is relative, so it resolves against the folder the link stands in.
    if (c.throughLink) fs::create_symlink("thing", target);
    // symlink_status does not follow links, so this is the type of the node itself, to be compared
    // again after the write.
    const fs::file_type before = fs::symlink_status(thing).type();
    // Taken once the node and the link exist, so a difference later can come just from the write.
    const std::vector<std::string> entries = folder.Entries();

    const XqiWriteResult result = WritePicture(target, testing::Solid(16, 16, 128, 128, 128), kGreySettings);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.Message(), c.message);
    EXPECT_EQ(fs::symlink_status(thing).type(), before);
    if (c.throughLink) {
        EXPECT_TRUE(fs::is_symlink(target)) << "the link is kept";
    }
    EXPECT_EQ(folder.Entries(), entries) << "no temporary file";
    if (reader) {
        EXPECT_EQ(reader->ReadToEnd(), kMidGreyStream);
    }
    if (result.Ok()) {
        // The count covers what was handed over, even where the null device discards it.
        EXPECT_EQ(result.bytes, kMidGreyStream.size());
    }
}

using Status = XqiWriteResult::Status;
// /dev/full opens normally but fails each write with "No space left on device", so it reaches
// WriteFailed, while a folder already fails as CreateFailed. Most kinds are tried both directly
// and through a link, as the link must lead to the same outcome.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NonRegularTargets,
    ::testing::Values(
        TargetCase{"folder", "folder", false, Status::CreateFailed, "Failed to create file (Is a directory)"},
        TargetCase{"link_to_folder", "folder", true, Status::CreateFailed, "Failed to create file (Is a directory)"},
        TargetCase{"null_device", "/dev/null", false, Status::Ok, "Done"},
        TargetCase{"full_device", "/dev/full", false, Status::WriteFailed,
                   "Failed to write file (No space left on device)"},
        TargetCase{"link_to_full_device", "/dev/full", true, Status::WriteFailed,
                   "Failed to write file (No space left on device)"},
        TargetCase{"fifo", "fifo", false, Status::Ok, "Done"},
        TargetCase{"link_to_fifo", "fifo", true, Status::Ok, "Done"}),
    testing::NamedBy(&TargetCase::name));

// As a shell redirection would: -o /dev/stdout into a file must fill that
// file, not put a regular file in place of /dev/stdout.
TEST(WriteXqiFile, ThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
    TemporaryFolder folder;
    fs::create_directory(folder.Path() / "real");
    // The file lies in another folder than the link, so the replacement has to happen beside the
    // real file. An entry left next to the link would show in the last check.
    WriteBytes(folder.Path() / "real" / "grey.xqi", std::vector<std::uint8_t>(5000, 0xEE));
    const fs::path link = folder.Path() / "grey.xqi";
    fs::create_symlink("real/grey.xqi", link);
    const XqiWriteResult result = WritePicture(link, testing::Solid(16, 16, 128, 128, 128), kGreySettings);
    ASSERT_TRUE(result.Ok()) << result.Message();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(folder.Path() / "real" / "grey.xqi"), kMidGreyStream);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"grey.xqi", "real"}));
}

// Replacing keeps the old file's permissions, by its name or through a link.
TEST(WriteXqiFile, AReplacedFileKeepsItsPermissions) {
    struct Case {
        mode_t mode;
        bool throughLink;
    };
    // 0444 is the case where an ordinary user could not open the old file for writing, yet the
    // replacement must succeed. 0604 has bits that a mask of 027 would have removed, so they must
    // come from the old file.
    const Case cases[] = {{0600, false}, {0640, false}, {0444, false}, {0755, false}, {0600, true}, {0604, true}};
    for (const Case& c : cases) {
        TemporaryFolder folder;
        const fs::path file = folder.Path() / "grey.xqi";
        WriteBytes(file, std::vector<std::uint8_t>(100, 0xEE));
        // Set with chmod because the mode of a newly created file is cut by the umask.
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const fs::path target = c.throughLink ? folder.Path() / "link.xqi" : file;
        if (c.throughLink) fs::create_symlink("grey.xqi", target);
        // to_string prints the mode in decimal, so a failure for 0640 reads "416" and one for 0600
        // reads "384".
        const std::string what = std::to_string(c.mode) + (c.throughLink ? " through a link" : "");
        const XqiWriteResult result = WritePicture(target, testing::Solid(16, 16, 128, 128, 128), kGreySettings);
        ASSERT_TRUE(result.Ok()) << what << ": " << result.Message();
        EXPECT_EQ(ReadBytes(file), kMidGreyStream) << what;
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask 07777 also takes in the set-user, set-group and sticky bits, which must not
        // appear.
        EXPECT_EQ(info.st_mode & 07777, c.mode) << what;
        EXPECT_EQ(fs::is_symlink(target), c.throughLink) << what;
    }
}

// A link to nothing is refused: neither replaced by a file nor written through.
TEST(WriteXqiFile, ALinkToNothingIsRefusedAndKept) {
    TemporaryFolder folder;
    const fs::path link = folder.Path() / "grey.xqi";
    // The folder that would hold missing.xqi exists, so creating it through the link would be
    // possible. The entry list below proves that it was not done.
    fs::create_symlink("missing.xqi", link);
    const XqiWriteResult result = WritePicture(link, testing::Solid(16, 16, 128, 128, 128), kGreySettings);
    EXPECT_EQ(result.status, XqiWriteResult::Status::CreateFailed);
    EXPECT_EQ(result.Message(), "Failed to create file (No such file or directory)");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"grey.xqi"});
}

// Records the folder's entries each time the encoder asks for a band.
class WatchingBands final : public BandSource {
public:
    // rows_ is declared before bands_ because members are initialised in that order and bands_ is
    // built from rows_. The picture and the folder are borrowed and must outlive this object.
    WatchingBands(const testing::Picture& picture, const TemporaryFolder& folder)
        : rows_(testing::RowsOf(picture)), bands_(rows_), folder_(folder) {}
    const std::uint8_t* Band(int band, std::uint8_t* scratch) override {
        // Listed before the band is handed over, so each snapshot shows the folder while the
        // output is still unfinished.
        seen.push_back(folder_.Entries());
        return bands_.Band(band, scratch);
    }
    std::vector<std::vector<std::string>> seen;

private:
    EncoderRows rows_;
    MemoryBands bands_;
    const TemporaryFolder& folder_;
};

// Where the file system has unnamed files, the file being written has no
// name until it replaces the target: a killed run leaves nothing.
TEST(WriteXqiFile, TheFileBeingWrittenHasNoName) {
    TemporaryFolder folder;
    // O_TMPFILE creates a file without a name in the folder, and fails where the file system has
    // no such files. Then there is nothing to test, so the test is skipped rather than failed.
    const int probe = ::open(folder.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) GTEST_SKIP() << "no unnamed files here: " << std::strerror(errno);
    ::close(probe);
    const fs::path target = folder.Path() / "scene.xqi";
    WriteBytes(target, {'o', 'l', 'd'});
    const testing::Picture picture = testing::Scene(64, 128);
    WatchingBands bands(picture, folder);
    const XqiWriteResult result = WriteXqiFile(target, picture.width, picture.height, bands, kDefaults);
    ASSERT_TRUE(result.Ok()) << result.Message();
    // 128 rows in bands of 16 make 8 requests. The count also proves that the loop below has
    // snapshots to look at.
    ASSERT_EQ(bands.seen.size(), 8u);
    for (const std::vector<std::string>& entries : bands.seen) EXPECT_EQ(entries, std::vector<std::string>{"scene.xqi"});
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"scene.xqi"});
}

// What a killed run left: the target's own hidden temporaries, older than
// the run and locked by nobody, go; anything else stays.
TEST(RemoveStaleTemporaries, RemovesOnlyTheTargetsOldUnlockedTemporaries) {
    struct Case {
        const char* name;
        bool old;
        bool locked;
        bool removed;
    };
    // A removable name is a dot, the target's name, a dot, eight lower-case letters or digits, and
    // ".tmp". Most rows that stay break one part of that pattern and are old and unlocked, so the
    // name alone must save them.
    const Case cases[] = {
        {".pic.xqi.k3j4h5g6.tmp", true, false, true},
        {".pic.xqi.00000000.tmp", true, false, true},
        {".pic.xqi.a1b2c3d4.tmp", false, false, false},   // this run's, or a running one's
        {".pic.xqi.z9y8x7w6.tmp", true, true, false},     // held by a run that is still writing
        {".pic.xqi.a1b2c3d.tmp", true, false, false},     // seven letters
        {".pic.xqi.a1b2c3d4e.tmp", true, false, false},   // nine
        {".pic.xqi.A1B2C3D4.tmp", true, false, false},    // capitals
        {".pic.xqi.a1b2c3d4.tmp.x", true, false, false},
        {"pic.xqi.a1b2c3d4.tmp", true, false, false},     // not hidden
        {".other.xqi.a1b2c3d4.tmp", true, false, false},  // another target's
        {".pic.xqi", true, false, false},
    };
    TemporaryFolder folder;
    // Read before the files are made, so a fresh file is newer than the cutoff of one minute
    // earlier, while an aged one lies an hour back.
    const auto now = std::chrono::system_clock::now();
    std::vector<int> locks;
    std::vector<std::string> kept = {"pic.xqi"};
    WriteBytes(folder.Path() / "pic.xqi", {'o', 'l', 'd'});
    for (const Case& c : cases) {
        const fs::path path = folder.Path() / c.name;
        WriteBytes(path, {1, 2, 3});
        if (c.old) {
            // The first entry is the access time and the second the modification time; both go
            // back 3600 seconds.
            const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        if (c.locked) {
            // A flock lock belongs to the open file description, so it conflicts with another open
            // of the same file even within one process. That lets the test play the other run. The
            // descriptor has to stay open until the removal is over, since closing it drops the
            // lock.
            locks.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
        }
        if (!c.removed) kept.push_back(c.name);
    }
    // A link named like a temporary is not followed, nor removed.
    fs::create_symlink("pic.xqi", folder.Path() / ".pic.xqi.l1nk0000.tmp");
    kept.push_back(".pic.xqi.l1nk0000.tmp");

    RemoveStaleTemporaries(folder.Path() / "pic.xqi", now - std::chrono::minutes(1));
    for (const int fd : locks) ::close(fd);
    // Entries() returns sorted names, so the expected list needs the same order.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder.Entries(), kept);
    EXPECT_EQ(ReadBytes(folder.Path() / "pic.xqi"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// A signal handler cannot capture anything, so the flag is global. It also serves as the cancel
// flag of the write under test.
std::atomic<bool> gAlarmRang{false};

// A FIFO nobody reads yet is waited on without blocking: the write goes
// ahead once a reader opens it (a child process, 100 ms later), and a
// cancellation (set by a timer 100 ms later) ends the wait.
TEST(WriteXqiFile, AFifoWithoutAReaderWaitsForOneUntilCancelled) {
    for (const bool readerComes : {true, false}) {
        TemporaryFolder folder;
        const fs::path fifo = folder.Path() / "grey.xqi";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        pid_t reader = -1;
        struct sigaction previous {};
        // Cleared on each pass, as the flag outlives the loop and a set one would cancel the write
        // at once.
        gAlarmRang = false;
        if (readerComes) {
            reader = ::fork();
            ASSERT_GE(reader, 0);
            if (reader == 0) {
                ::usleep(100000);
                // Opening a FIFO for reading blocks until a writer opens it too, so the child
                // meets the parent here whichever comes first.
                const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
                std::vector<std::uint8_t> got;
                std::uint8_t chunk[256];
                // read returns 0 once the writer has closed its end, so the loop collects the
                // whole stream. The child then leaves with _exit: a normal return would run the
                // TemporaryFolder destructor and remove the folder under the parent.
                for (ssize_t count; (count = ::read(fd, chunk, sizeof chunk)) > 0;) got.insert(got.end(), chunk, chunk + count);
                ::_exit(got == kMidGreyStream ? 0 : 1);
            }
        } else {
            // The earlier action is saved in `previous` and put back after the write, so later
            // tests do not inherit this handler.
            struct sigaction ring {};
            ring.sa_handler = [](int) { gAlarmRang = true; };
            ::sigaction(SIGALRM, &ring, &previous);
            // The first pair is the repeat interval and the second the delay: a zero interval and
            // 100000 microseconds make one signal after 100 ms.
            const itimerval later{{0, 0}, {0, 100000}};
            ::setitimer(ITIMER_REAL, &later, nullptr);
        }
        XqiSettings settings = kGreySettings;
        // Set in both passes. With a reader no timer is started, so the flag stays false and the
        // write must finish.
        settings.cancel = &gAlarmRang;
        const XqiWriteResult result = WritePicture(fifo, testing::Solid(16, 16, 128, 128, 128), settings);
        if (readerComes) {
            int status = 0;
            // The child is collected before its status is read. A wrong stream ends it with 1,
            // which fails the check below.
            ASSERT_EQ(::waitpid(reader, &status, 0), reader);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader got the whole stream";
        } else {
            ::sigaction(SIGALRM, &previous, nullptr);
        }
        EXPECT_EQ(result.status, readerComes ? XqiWriteResult::Status::Ok : XqiWriteResult::Status::Cancelled)
            << result.Message();
        EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"grey.xqi"});
    }
}

// A file size limit makes the kernel refuse writes as a full disk would.
TEST(WriteXqiFile, ShortWriteIsReportedAndLeavesTheEarlierFileIntact) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "noise.xqi";
    // Smaller than the limit of 100000, so just the new stream runs into it.
    const std::vector<std::uint8_t> earlier(1000, 0x42);
    WriteBytes(target, earlier);
    const testing::Picture noise = testing::Noise(512, 512, 3);  // several hundred KB at quantiser 2

    EXPECT_TRUE(testing::HoldsUnderFileSizeLimit(100000, [&] {
        const XqiWriteResult result = WritePicture(target, noise, {.quantiser = 2, .divisor = 1.0f});
        return result.status == XqiWriteResult::Status::WriteFailed &&
               result.Message() == "Failed to write file (File too large)";
    })) << "the failed write was not reported as WriteFailed";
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
    // Built before the fork, so its pixels already count as used memory when the child measures
    // itself.
    const testing::Picture input = testing::Scene(kMaxXqiWidth, 32);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        // Exit status 2 marks a failed measurement, as distinct from 1 for a wrong result.
        if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) ::_exit(2);
        std::fclose(statm);
        // The first number in statm is the process's total size in pages. With 4096-byte pages,
        // 10000 pages give 40,960,000 bytes, and 4u << 20 adds 4,194,304. That margin is below the
        // 5.5 MB a slice may need, so the allocation is refused.
        const rlim_t cap = pages * rlim_t(::sysconf(_SC_PAGESIZE)) + (4u << 20);
        const rlimit limit{cap, cap};
        ::setrlimit(RLIMIT_AS, &limit);
        const XqiWriteResult result = WritePicture(target, input, kDefaults);
        ::_exit(result.status == XqiWriteResult::Status::OutOfMemory ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal, as by an exception nobody caught, fails here rather than being
    // taken for an exit status.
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
    // Copies the pixels into a private mapping, installs the fault handler and closes the lower
    // half last. The order matters: active_ and the handler must be in place before mprotect, or
    // an early fault would find no object to serve it. If mmap fails, base_ stays null, no handler
    // is installed, and Mapped() reports it.
    GuardedLowerHalf(const testing::Picture& picture, std::atomic<bool>* onReach) {
        page_ = std::size_t(::sysconf(_SC_PAGESIZE));
        // Rounded up to whole pages, as mprotect works on pages. 512 x 512 x 3 is 786432 bytes,
        // exactly 192 pages of 4096.
        size_ = (picture.pixels.size() + page_ - 1) / page_ * page_;
        void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        base_ = static_cast<std::uint8_t*>(mapped);
        std::memcpy(base_, picture.pixels.data(), picture.pixels.size());
        // Half the size, rounded down to a page start: 786432 / 2 is 393216, already a multiple of
        // 4096. In other sizes the guard may begin a little above the middle.
        guard_ = base_ + picture.pixels.size() / 2 / page_ * page_;
        lastRow_ = base_ + picture.pixels.size() - 3 * std::size_t(picture.width);
        rows_ = {picture.width, picture.height, base_, 3 * std::ptrdiff_t(picture.width)};
        active_ = this;
        onReach_ = onReach;
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        // SA_SIGINFO selects the three-argument handler, which is how OnFault learns the faulting
        // address.
        action.sa_flags = SA_SIGINFO;
        ::sigaction(SIGSEGV, &action, &previous_);
        ::mprotect(guard_, std::size_t(base_ + size_ - guard_), PROT_NONE);
    }
    // The old handler comes back before active_ is cleared and the mapping goes.
    ~GuardedLowerHalf() {
        if (base_ == nullptr) return;
        ::sigaction(SIGSEGV, &previous_, nullptr);
        active_ = nullptr;
        onReach_ = nullptr;
        ::munmap(base_, size_);
    }
    // active_ and the installed handler refer to one object at a fixed address, which a copy would
    // confuse.
    GuardedLowerHalf(const GuardedLowerHalf&) = delete;
    GuardedLowerHalf& operator=(const GuardedLowerHalf&) = delete;

    bool Mapped() const { return base_ != nullptr; }
    const EncoderRows& Rows() const { return rows_; }
    bool ReachedTheLowerHalf() const { return highestOpened_ != nullptr; }
    // True once the highest opened page ends beyond the start of the last row. For 786432 bytes
    // that row starts at 784896, which lies in the final page from 782336, so that page must have
    // been opened.
    bool ReachedTheLastRow() const { return highestOpened_ != nullptr && highestOpened_ + page_ > lastRow_; }

private:
    // Runs in signal context on the thread that touched the page. On return the same read is
    // retried, and succeeds if the page was opened.
    static void OnFault(int, siginfo_t* info, void*) {
        GuardedLowerHalf* self = active_;
        auto* address = static_cast<std::uint8_t*>(info->si_addr);
        if (self == nullptr || address < self->guard_ || address >= self->base_ + self->size_) {
            ::signal(SIGSEGV, SIG_DFL);  // a real fault: the retried access ends the test
            return;
        }
        // Rounds the address down to its page: an offset of 400000 with 4096-byte pages gives page
        // 97, which starts at 397312.
        std::uint8_t* page = self->base_ + std::size_t(address - self->base_) / self->page_ * self->page_;
        ::mprotect(page, self->page_, PROT_READ);
        // highestOpened_ is still null just at the first fault, so this test has to come before
        // the next line sets it.
        if (self->highestOpened_ == nullptr && onReach_ != nullptr) onReach_->store(true);
        // Keeps the maximum, as pages need not be touched in ascending order.
        if (page > self->highestOpened_) self->highestOpened_ = page;
    }

    // Static because a signal handler receives no object pointer, which allows one guarded picture
    // at a time.
    static inline GuardedLowerHalf* active_ = nullptr;
    static inline std::atomic<bool>* onReach_ = nullptr;
    std::size_t page_ = 0;
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    std::uint8_t* guard_ = nullptr;
    const std::uint8_t* lastRow_ = nullptr;
    // volatile because the handler changes it behind the back of the code it interrupts.
    std::uint8_t* volatile highestOpened_ = nullptr;
    EncoderRows rows_;
    struct sigaction previous_ {};
};

// Says when the flag is raised: not at all, already set on entry, or set by the fault handler
// during the encode.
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
    // One thread keeps the slices in order, so the first touch of the lower half marks a known
    // point in the output.
    const XqiSettings plain{.quantiser = 2, .divisor = 1.0f, .threads = 1};
    // Written without a cancel flag, as the bytes that the run with an unset flag must reproduce.
    ASSERT_TRUE(WritePicture(reference, noise, plain).Ok());
    // Halfway through there must still be full buffers to write, or the encoder might not meet
    // another output write before the last row.
    ASSERT_GT(fs::file_size(reference), 4 * kOutputBufferSize) << "each half fills output buffers";

    std::atomic<bool> cancel{c.at == CancelAt::BeforeTheCall};
    // In the other two cases the handler gets no flag and just records how far the encoder read.
    const GuardedLowerHalf pixels(noise, c.at == CancelAt::HalfwayThroughTheOutput ? &cancel : nullptr);
    ASSERT_TRUE(pixels.Mapped());
    XqiSettings settings = plain;
    settings.cancel = &cancel;
    MemoryBands bands(pixels.Rows());
    const XqiWriteResult result = WriteXqiFile(target, pixels.Rows().width, pixels.Rows().height, bands, settings);

    EXPECT_EQ(pixels.ReachedTheLowerHalf(), c.readsTheLowerHalf);
    // Halfway, the lower half was entered but its last row was not reached, which shows that the
    // encode stopped early instead of finishing and then discarding the result.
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
    testing::NamedBy(&CancelCase::name));

// A stream made in memory goes out whole, or not at all once cancelled.
TEST(WriteXqiStream, ReplacesTheTargetOnlyWithTheWholeStream) {
    // Three full buffers and 5 bytes more, so both whole buffers and a short remainder are
    // written.
    std::vector<std::uint8_t> stream(3 * kOutputBufferSize + 5);
    // i * 7 alone repeats every 256 bytes, and i / 251 shifts each repeat: index 0 gives 0, 256
    // gives 1 and 512 gives 2. Misplaced or doubled blocks therefore show up.
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = std::uint8_t(i * 7 + i / 251);
    const std::vector<std::uint8_t> earlier(1000, 0x42);
    for (const bool cancelled : {false, true}) {
        TemporaryFolder folder;
        const fs::path target = folder.Path() / "kept.xqi";
        WriteBytes(target, earlier);
        const std::atomic<bool> cancel{cancelled};
        const XqiWriteResult result = WriteXqiStream(target, stream, &cancel);
        if (cancelled) {
            EXPECT_EQ(result.status, XqiWriteResult::Status::Cancelled) << result.Message();
            EXPECT_EQ(ReadBytes(target), earlier);
        } else {
            ASSERT_TRUE(result.Ok()) << result.Message();
            EXPECT_EQ(result.bytes, stream.size());
            EXPECT_TRUE(ReadBytes(target) == stream);
        }
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"kept.xqi"}) << "no temporary file";
    }
}

// Standard output's way: the stream whole in memory, or nothing at all.
TEST(EncodeXqiInMemory, HoldsTheBytesOfTheFileOrNothing) {
    TemporaryFolder folder;
    const fs::path file = folder.Path() / "noise.xqi";
    const testing::Picture input = testing::Noise(512, 512, 5);
    XqiSettings settings{.quantiser = 2, .divisor = 1.0f, .threads = 1};
    ASSERT_TRUE(WritePicture(file, input, settings).Ok());
    ASSERT_GT(fs::file_size(file), 4 * kOutputBufferSize) << "the stream spans several output buffers";

    // Starts with bytes in it to prove that the encode replaces the contents and does not append.
    std::vector<std::uint8_t> stream{1, 2, 3};
    MemoryBands bands(testing::RowsOf(input));
    XqiWriteResult result = EncodeXqiInMemory(input.width, input.height, bands, settings, stream);
    ASSERT_TRUE(result.Ok()) << result.Message();
    EXPECT_EQ(result.bytes, stream.size());
    EXPECT_TRUE(stream == ReadBytes(file)) << "the bytes of the file, and nothing that was in the vector before";

    const std::atomic<bool> cancel{true};
    settings.cancel = &cancel;
    MemoryBands again(testing::RowsOf(input));
    // The vector still holds the complete stream of the first encode, so finding it empty proves
    // that cancelling clears it.
    result = EncodeXqiInMemory(input.width, input.height, again, settings, stream);
    EXPECT_EQ(result.status, XqiWriteResult::Status::Cancelled);
    EXPECT_TRUE(stream.empty());

    // A byte limit the stream just meets keeps it; one byte less abandons it.
    settings.cancel = nullptr;
    const std::uintmax_t size = fs::file_size(file);
    // The exact size comes first and leaves a full stream, so the next limit, one byte less, also
    // has to empty the vector. The limit of 100 is passed early in the encode.
    for (const std::uintmax_t limit : {size, size - 1, std::uintmax_t{100}}) {
        settings.maxBytes = limit;
        MemoryBands limited(testing::RowsOf(input));
        result = EncodeXqiInMemory(input.width, input.height, limited, settings, stream);
        if (limit == size) {
            EXPECT_TRUE(result.Ok()) << result.Message();
            EXPECT_TRUE(stream == ReadBytes(file));
        } else {
            EXPECT_EQ(result.status, XqiWriteResult::Status::TooLarge) << "limit " << limit;
            EXPECT_TRUE(stream.empty()) << "limit " << limit;
        }
    }
}

struct PaletteCase {
    std::size_t fileSize;
    PaletteReadResult::Status status;
};

class PaletteFiles : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteFiles, AcceptOnlyFilesOfAtLeast64Bytes) {
    TemporaryFolder folder;
    const fs::path path = folder.Path() / "colours.pal";
    std::vector<std::uint8_t> bytes(GetParam().fileSize);
    // Each byte holds its own index modulo 256, so a word's value tells which bytes it was read
    // from.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i);
    WriteBytes(path, bytes);
    const PaletteReadResult result = ReadPaletteFile(path);
    EXPECT_EQ(result.status, GetParam().status);
    if (result.status == PaletteReadResult::Status::CannotRead) {
        EXPECT_EQ(result.Message(), "Could not read palette file (" + std::to_string(GetParam().fileSize) +
                                        " bytes; a palette file has at least 64)");
    }
    if (result.status == PaletteReadResult::Status::Ok) {
        // Words are little-endian: bytes 00 01 02 03 read as 0x03020100, and bytes 60 to 63, which
        // are 3C to 3F, form word 15 as 0x3F3E3D3C.
        EXPECT_EQ(result.words[0], 0x03020100u);
        EXPECT_EQ(result.words[1], 0x07060504u);
        EXPECT_EQ(result.words[15], 0x3F3E3D3Cu);
    }
}

// 63 and 64 are the two sides of the limit. The 1000-byte file shows that extra bytes are
// accepted.
INSTANTIATE_TEST_SUITE_P(Lengths, PaletteFiles,
                         ::testing::Values(PaletteCase{0, PaletteReadResult::Status::CannotRead},
                                           PaletteCase{63, PaletteReadResult::Status::CannotRead},
                                           PaletteCase{64, PaletteReadResult::Status::Ok},
                                           PaletteCase{1000, PaletteReadResult::Status::Ok}),
                         testing::NamedBy([](const PaletteCase& c) { return "bytes" + std::to_string(c.fileSize); }));

// Only a regular file is read: a FIFO nobody writes is refused at once,
// not waited on. Read permission is checked as nobody, as root has it.
TEST(PaletteFiles, WhatDoesNotOpenOrIsNotARegularFileIsReported) {
    TemporaryFolder folder;
    // mkdtemp makes the folder accessible to its owner alone. Opened up like this, nobody can
    // search it, so the refusal comes from the file's own permissions.
    fs::permissions(folder.Path(), fs::perms(0755));
    WriteBytes(folder.Path() / "secret.pal", std::vector<std::uint8_t>(64, 1));
    fs::permissions(folder.Path() / "secret.pal", fs::perms::none);
    ASSERT_EQ(::mkfifo((folder.Path() / "fifo.pal").c_str(), 0666), 0);
    const struct {
        fs::path path;
        bool asNobody;
        PaletteReadResult::Status status;
        std::error_code error;  // the system's reason
        const char* message;
    } cases[] = {
        {folder.Path() / "absent.pal", false, PaletteReadResult::Status::CannotOpen,
         std::make_error_code(std::errc::no_such_file_or_directory),
         "Could not open palette file (No such file or directory)"},
        {"", false, PaletteReadResult::Status::CannotOpen, std::make_error_code(std::errc::no_such_file_or_directory),
         "Could not open palette file (No such file or directory)"},
        {folder.Path() / "secret.pal", true, PaletteReadResult::Status::CannotOpen,
         std::make_error_code(std::errc::permission_denied), "Could not open palette file (Permission denied)"},
        {folder.Path(), false, PaletteReadResult::Status::CannotRead, std::make_error_code(std::errc::is_a_directory),
         "Could not read palette file (Is a directory)"},
        {folder.Path() / "fifo.pal", false, PaletteReadResult::Status::CannotRead, {},
         "Could not read palette file (Not a regular file)"},
        {"/dev/zero", false, PaletteReadResult::Status::CannotRead, {},
         "Could not read palette file (Not a regular file)"},
    };
    for (const auto& c : cases) {
        // Constructed inside the loop body, so it covers a single case and ends with that pass.
        std::optional<testing::AsNobody> nobody;
        if (c.asNobody) {
            nobody.emplace();
            ASSERT_TRUE(nobody->Ok()) << std::strerror(errno);
        }
        const PaletteReadResult read = ReadPaletteFile(c.path);
        EXPECT_EQ(read.status, c.status) << c.path;
        // Value and category must both match. The FIFO and /dev/zero expect a default error_code,
        // as no system call failed and the message gives the reason itself.
        EXPECT_EQ(read.error, c.error) << c.path;
        EXPECT_EQ(read.Message(), c.message) << c.path;
    }
}

TEST(MakeOutputPath, ReplacesOnlyTheLastComponentsExtension) {
    // A dot in a folder name is no extension, nor is the leading dot of a hidden file, so both
    // just gain ".xqi". A trailing dot counts as an empty extension and is replaced, and a name
    // already ending in .xqi maps to itself.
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
