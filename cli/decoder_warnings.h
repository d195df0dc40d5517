// Decoder warnings: what Qt's image readers say about a damaged picture, reported against that picture.
#pragma once

#include <functional>
#include <string>

namespace ruvelo::cli {

// Routes Qt's messages through this file's handler; once, at start-up.
void InstallDecoderWarningHandler();

// While an object lives, the Qt messages of its thread (a reader's "Corrupt
// JPEG data: ...") go to `report` instead of bare to stderr, where in a
// batch nothing would say which picture they are about.
class DecoderWarnings {
public:
    explicit DecoderWarnings(std::function<void(const std::string&)> report);
    ~DecoderWarnings();
    DecoderWarnings(const DecoderWarnings&) = delete;
    DecoderWarnings& operator=(const DecoderWarnings&) = delete;

private:
    std::function<void(const std::string&)> report_;
    const std::function<void(const std::string&)>* previous_;
};

}  // namespace ruvelo::cli
