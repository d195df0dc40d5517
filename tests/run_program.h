// Runs a built program with fixed arguments and collects its exit status and output.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ruvelo::testing {

struct ProgramResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
    long peakRssKiB = 0;  // the most memory the program ever had resident
};

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// In a forked child: stdout and stderr to the given descriptors (stdout
// closed for -1), stdin from `inFd` or else /dev/null, then runs the program. The interrupt signals are reset to their
// defaults and unblocked, so the program sees them as from a terminal
// whatever started the tests (a background job has SIGINT ignored).
[[noreturn]] inline void ExecInChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                     const std::filesystem::path& workingFolder, int outFd, int errFd,
                                     int inFd = -1) {
    if (outFd >= 0) {
        ::dup2(outFd, STDOUT_FILENO);
    } else {
        ::close(STDOUT_FILENO);
    }
    ::dup2(errFd, STDERR_FILENO);
    ::dup2(inFd >= 0 ? inFd : ::open("/dev/null", O_RDONLY), STDIN_FILENO);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(workingFolder.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// `fileSizeLimit` > 0 caps the size of files the program may write, so its
// writes fail as on a full disk.
inline ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingFolder, long fileSizeLimit = 0) {
    const std::filesystem::path out = workingFolder / ".stdout";
    const std::filesystem::path err = workingFolder / ".stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        if (fileSizeLimit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ExecInChild(program, arguments, workingFolder, ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                    ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    }
    ProgramResult result;
    int status = 0;
    rusage usage{};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        result.peakRssKiB = usage.ru_maxrss;
    }
    result.out = Slurp(out);
    result.err = Slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

// A program started with its stdout on a pipe, for tests that act on what
// it prints while it runs. The pipe holds a single page: once the test stops
// reading, the program stalls on its output soon after, so the test knows it
// cannot have run far ahead. stderr goes to a file in the working folder.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& workingFolder)
        : err_(workingFolder / ".stderr") {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        if (::fcntl(ends[0], F_SETPIPE_SZ, int(::sysconf(_SC_PAGESIZE))) < 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ExecInChild(program, arguments, workingFolder, ends[1],
                        ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        }
        ::close(ends[1]);
        out_ = ends[0];
    }
    ~RunningProgram() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        std::filesystem::remove(err_);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // False when the one-page pipe or the process could not be had.
    bool Started() const { return child_ > 0 && out_ >= 0; }

    // The next line of stdout without its newline; nullopt once stdout ends.
    std::optional<std::string> ReadLine() {
        std::string line;
        char c;
        while (::read(out_, &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return std::nullopt;
    }

    void Signal(int signal) const { ::kill(child_, signal); }

    // Reads the rest of stdout, waits for the program to end and returns that rest.
    ProgramResult Finish() {
        ProgramResult result;
        char buffer[4096];
        for (ssize_t got; (got = ::read(out_, buffer, sizeof buffer)) > 0;) result.out.append(buffer, std::size_t(got));
        int status = 0;
        if (::waitpid(child_, &status, 0) == child_ && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        child_ = -1;
        result.err = Slurp(err_);
        return result;
    }

private:
    std::filesystem::path err_;
    pid_t child_ = -1;
    int out_ = -1;
};

}  // namespace ruvelo::testing
