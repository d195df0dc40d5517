// SmallDisk: a tmpfs of a few kilobytes for one test, so that writes meet a disk that is really full or read-only.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/temporary_folder.h"

namespace ruvelo::testing {

// Mounted by this process when it may mount. Otherwise a child process
// mounts it in a user and mount namespace of its own and holds it there,
// and the disk is reached through that child's /proc/PID/root, so that the
// test and the programs it runs see one disk either way. Gone with the
// object: unmounted, or let go with the child.
class SmallDisk {
public:
    enum class Access { ReadWrite, ReadOnly };

    explicit SmallDisk(std::size_t bytes, Access access = Access::ReadWrite) {
        const std::string options = "size=" + std::to_string(bytes);
        const unsigned long flags = access == Access::ReadOnly ? MS_RDONLY : 0;
        if (::mount("ruvelo-test", point_.Path().c_str(), "tmpfs", flags, options.c_str()) == 0) {
            path_ = point_.Path();
            mountedHere_ = true;
            return;
        }
        whyNot_ = std::string("mount: ") + std::strerror(errno);
        if (!MountInOwnNamespace(flags, options)) path_.clear();
    }

    ~SmallDisk() {
        if (mountedHere_) ::umount2(point_.Path().c_str(), MNT_DETACH);
        if (holder_ > 0) {
            ::close(release_);
            ::waitpid(holder_, nullptr, 0);
        }
    }

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Where the disk is; empty when neither way could mount it.
    const std::filesystem::path& Path() const { return path_; }

    // Why there is no disk.
    const std::string& WhyNot() const { return whyNot_; }

private:
    // Forks a child that mounts the disk and waits until `release_` closes.
    // Only system calls run between fork and _exit, as the test may have threads.
    bool MountInOwnNamespace(unsigned long flags, const std::string& options) {
        const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1";
        const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1";
        int report[2];
        int hold[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return false;
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return false;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            // Only its own two pipe ends: a pipe of the test left open here
            // would not end when the test closes it.
            KeepOnly(report[1], hold[0]);
            int error = 0;
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteProcFile("/proc/self/setgroups", "deny") ||
                !WriteProcFile("/proc/self/uid_map", uidMap.c_str()) ||
                !WriteProcFile("/proc/self/gid_map", gidMap.c_str()) ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("ruvelo-test", point_.Path().c_str(), "tmpfs", flags, options.c_str()) != 0) {
                error = errno;
            }
            (void)!::write(report[1], &error, sizeof error);
            if (error != 0) ::_exit(1);
            char byte;
            while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        int error = ECHILD;
        if (child < 0) {
            error = errno;
        } else if (::read(report[0], &error, sizeof error) != sizeof error) {
            error = ECHILD;
        }
        ::close(report[0]);
        if (error != 0) {
            ::close(hold[1]);
            if (child > 0) ::waitpid(child, nullptr, 0);
            whyNot_ += std::string("; in a user namespace: ") + std::strerror(error);
            return false;
        }
        holder_ = child;
        release_ = hold[1];
        path_ = "/proc/" + std::to_string(child) + "/root" + point_.Path().string();
        return true;
    }

    // Closes every descriptor from 3 up but `a` and `b`.
    static void KeepOnly(int a, int b) {
        if (a > b) std::swap(a, b);
        unsigned first = 3;
        for (const int keep : {a, b}) {
            if (keep < int(first)) continue;
            if (keep > int(first)) ::close_range(first, unsigned(keep) - 1, 0);
            first = unsigned(keep) + 1;
        }
        ::close_range(first, ~0u, 0);
    }

    static bool WriteProcFile(const char* path, const char* text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const std::size_t length = std::strlen(text);
        const bool written = ::write(fd, text, length) == ssize_t(length);
        ::close(fd);
        return written;
    }

    TemporaryFolder point_;
    std::filesystem::path path_;
    std::string whyNot_;
    bool mountedHere_ = false;
    pid_t holder_ = -1;
    int release_ = -1;  // closing it lets the holder end
};

}  // namespace ruvelo::testing
