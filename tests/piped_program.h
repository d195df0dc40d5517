// Piped program: runs a built program with its standard input and output on pipes, or on a file or terminal.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/run_program.h"

namespace ruvelo::testing {

// Where the program's standard input comes from and its standard output goes.
struct Plumbing {
    std::string input;          // fed through a pipe, unless inputFd is set
    int inputFd = -1;           // a file or terminal to read instead
    int outputFd = -1;          // a terminal to write to instead of the pipe the test reads
    bool outputClosed = false;  // stdout a pipe whose reader has already gone
    bool outputAbsent = false;  // no stdout at all: descriptor 1 closed
};

// `out` of the result is what came through the stdout pipe; stderr goes
// through a file in the working folder, as RunProgram's does.
inline ProgramResult RunPiped(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& workingFolder, const Plumbing& plumbing) {
    ProgramResult result;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (plumbing.inputFd < 0 && ::pipe2(in, O_CLOEXEC) != 0) return result;
    if (plumbing.outputFd < 0 && !plumbing.outputAbsent && ::pipe2(out, O_CLOEXEC) != 0) return result;
    // Closed before the program starts, so that its first write finds no reader.
    if (plumbing.outputClosed) {
        ::close(out[0]);
        out[0] = -1;
    }
    const std::filesystem::path err = workingFolder / ".stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        ExecInChild(program, arguments, workingFolder, plumbing.outputFd >= 0 ? plumbing.outputFd : out[1],
                    ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                    plumbing.inputFd >= 0 ? plumbing.inputFd : in[0]);
    }
    for (int* end : {&in[0], &out[1]}) {
        if (*end >= 0) ::close(*end);
    }
    // The program may stop reading early: the feeder then sees EPIPE, not SIGPIPE.
    std::thread feeder([&] {
        if (in[1] < 0) return;
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const char* next = plumbing.input.data();
        for (std::size_t left = plumbing.input.size(); left > 0;) {
            const ssize_t written = ::write(in[1], next, left);
            if (written <= 0) break;
            next += written;
            left -= std::size_t(written);
        }
        ::close(in[1]);
    });
    if (out[0] >= 0) {
        char buffer[65536];
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
            result.out.append(buffer, std::size_t(got));
        }
        ::close(out[0]);
    }
    feeder.join();
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.err = Slurp(err);
    std::filesystem::remove(err);
    return result;
}

}  // namespace ruvelo::testing
