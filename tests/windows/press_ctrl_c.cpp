// press_ctrl_c FILE COMMAND-LINE: runs COMMAND-LINE on this program's
// console, presses Ctrl+C on the console (to every program on it) once FILE
// exists, and ends with the command's exit status. Needs a console: under
// Wine, one started on a terminal.
#include <windows.h>

#include <cstdio>

namespace {

// Ctrl+C is the command's: this program lives through it. A handler, unlike
// the flag that ignores Ctrl+C, is not inherited by the command.
BOOL WINAPI KeepRunning(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    ::SetConsoleCtrlHandler(KeepRunning, TRUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION command{};
    if (!::CreateProcessW(nullptr, argv[2], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &command)) {
        std::fprintf(stderr, "press_ctrl_c: cannot start the command (error %lu)\n", ::GetLastError());
        return 2;
    }
    for (int waited = 0; waited < 60000 && ::GetFileAttributesW(argv[1]) == INVALID_FILE_ATTRIBUTES; waited += 10) ::Sleep(10);
    if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        std::fprintf(stderr, "press_ctrl_c: no console to press Ctrl+C on (error %lu)\n", ::GetLastError());
        ::TerminateProcess(command.hProcess, 2);
    }
    ::WaitForSingleObject(command.hProcess, INFINITE);
    DWORD status = 2;
    ::GetExitCodeProcess(command.hProcess, &status);
    return int(status);
}
