#include "io/program_start.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "io/command_line.h"

namespace ruvelo {
namespace {

std::string Utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string utf8(std::size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();  // the terminating zero
    return utf8;
}

// * and ? against a whole name, without regard to case, as Windows compares names.
bool Matches(const wchar_t* pattern, const wchar_t* name) {
    if (*pattern == L'\0') return *name == L'\0';
    if (*pattern == L'*') return Matches(pattern + 1, name) || (*name != L'\0' && Matches(pattern, name + 1));
    if (*name == L'\0') return false;
    const bool same = *pattern == L'?' || ::CompareStringOrdinal(pattern, 1, name, 1, TRUE) == CSTR_EQUAL;
    return same && Matches(pattern + 1, name + 1);
}

// Windows leaves wildcards to the program: "*.jpg" becomes the names it
// matches in its folder, in name order, as a shell does on POSIX. An argument
// that matches nothing, or names a file as it is, is kept.
void AddExpanded(const wchar_t* argument, std::vector<std::string>& arguments) {
    const std::wstring pattern = argument;
    const std::size_t lastSeparator = pattern.find_last_of(L"\\/:");
    const std::size_t nameStart = lastSeparator == std::wstring::npos ? 0 : lastSeparator + 1;
    if (pattern.find_first_of(L"*?", nameStart) == std::wstring::npos ||
        ::GetFileAttributesW(pattern.c_str()) != INVALID_FILE_ATTRIBUTES) {
        arguments.push_back(Utf8(argument));
        return;
    }
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // The search also matches a name's short form (*.jpg finds photo.jpeg by PHOTO~1.JPG), and hidden files.
            const std::wstring name = found.cFileName;
            if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) &&
                Matches(pattern.c_str() + nameStart, name.c_str())) {
                names.push_back(name);
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    if (names.empty()) {
        arguments.push_back(Utf8(argument));
        return;
    }
    std::sort(names.begin(), names.end());
    const std::wstring folder = pattern.substr(0, nameStart);
    for (const std::wstring& name : names) arguments.push_back(Utf8((folder + name).c_str()));
}

}  // namespace

std::vector<std::string> StartProgram(int, char**) {
    // Without binary mode the C library would turn every 0A written into 0D 0A, and stop reading at a 1A.
    ::_setmode(_fileno(stdin), _O_BINARY);
    ::_setmode(_fileno(stdout), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments;
    // Split here rather than by the shell's CommandLineToArgvW: that DLL and
    // the window and drawing ones it loads would cost every start.
    const std::vector<std::wstring> wide = SplitCommandLine(::GetCommandLineW());
    for (std::size_t i = 1; i < wide.size(); ++i) AddExpanded(wide[i].c_str(), arguments);
    return arguments;
}

}  // namespace ruvelo
