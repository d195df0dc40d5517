// The sentences of the file classes, the same on every system.
#include "io/memory_file.h"
#include "io/regular_file.h"

namespace ruvelo {

std::string RegularFile::Message() const {
    switch (status_) {
    case Status::Open: return "Open";
    case Status::NotRegular: return "Not a regular file";
    case Status::CannotOpen:
    case Status::Folder: break;
    }
    // CannotOpen and Folder leave the switch to arrive here, where the system's text for error_ is
    // the whole message.
    return error_.message();
}

// Ok and TooLarge return complete sentences. The other two leave a stem in text, and the bracketed
// reason follows only if there is one: a failed chunk allocation carries none.
std::string MemoryFileResult::Message() const {
    std::string text;
    switch (status) {
    case Status::Ok: return "Done";
    case Status::TooLarge:
        return "Larger than " + largestWhat + " (more than " + std::to_string(largest) + " bytes)";
    case Status::OutOfMemory: text = "Not enough memory to hold the input"; break;
    case Status::ReadFailed: text = "Could not read the input"; break;
    }
    if (error) text += " (" + error.message() + ")";
    return text;
}

}  // namespace ruvelo
