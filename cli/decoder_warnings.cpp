/*
 * Diverts Qt's messages on a thread to the callback of the innermost live object there. Handle is
 * one process-wide function, and the thread-local pointer it reads keeps each thread's callback
 * apart; a thread without one falls through to the earlier handler.
 */
#include "decoder_warnings.h"

#include <QString>
#include <QtGlobal>
#include <string_view>

namespace ruvelo::cli {
namespace {

thread_local const std::function<void(const std::string&)>* currentReport = nullptr;
QtMessageHandler defaultHandler = nullptr;

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A fatal message takes the default route even while a callback is set, because Qt ends the
    // program after it.
    if (currentReport == nullptr || type == QtFatalMsg) {
        if (defaultHandler) defaultHandler(type, context, message);
        return;
    }
    std::string text = message.toStdString();
    // libpng names itself in every message; the line already says which file.
    constexpr std::string_view kLibpng = "libpng warning: ";
    if (text.starts_with(kLibpng)) text.erase(0, kLibpng.size());
    (*currentReport)(text);
}

}  // namespace

void InstallDecoderWarningHandler() { defaultHandler = qInstallMessageHandler(Handle); }

DecoderWarnings::DecoderWarnings(std::function<void(const std::string&)> report)
    : report_(std::move(report)), previous_(currentReport) {
    currentReport = &report_;
}

DecoderWarnings::~DecoderWarnings() { currentReport = previous_; }

}  // namespace ruvelo::cli
