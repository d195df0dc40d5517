// Program start: the command line as UTF-8 and the standard streams made ready, for a command-line program.
#pragma once

#include <string>
#include <vector>

namespace ruvelo {

// The arguments after the program's name, as UTF-8 (names as PathFromText
// takes them). On Windows they are read from the wide command line rather
// than `argv`, which holds only what the code page can spell, and wildcards
// in a name (*.jpg) are expanded as a POSIX shell would; standard input
// and output are set to binary, so a pipe carries the bytes as they are, and
// the console shows UTF-8. On POSIX a standard descriptor the program was
// started without is held by /dev/null, opened for reading only, so that no
// file opened later takes its number: a stream for a closed standard output
// then fails to be written (EBADF) instead of landing in a picture's copy or
// a temporary file.
std::vector<std::string> StartProgram(int argc, char** argv);

}  // namespace ruvelo
