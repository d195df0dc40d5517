#include "load_error_text.h"

#include <cstring>

namespace ruvelo::app {

QString FormatLoadError(std::int32_t code, const LoadErrorSources& sources) {
    if (sources.errorDescription) {
        const QString description = sources.errorDescription();
        if (!description.isEmpty()) return description;
    }
    if (sources.systemText) {
        if (std::optional<QString> text = sources.systemText(code)) {
            // One line end comes off; a lone line feed stays as it is.
            if (text->size() >= 2 && text->endsWith(QLatin1Char('\n'))) {
                text->chop(1);
                if (text->endsWith(QLatin1Char('\r'))) text->chop(1);
            }
            return *text;
        }
    }
    const auto unsignedCode = static_cast<std::uint32_t>(code);
    if (unsignedCode >= 0x80040201u && unsignedCode <= 0x8004FFFFu) {
        return QStringLiteral("IDispatch error #%1").arg(unsignedCode - 0x80040200u);
    }
    return QStringLiteral("Unknown error 0x%1").arg(QString::number(unsignedCode, 16).toUpper());
}

std::int32_t FailureCodeFromErrno(int error) {
    return static_cast<std::int32_t>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}

std::optional<QString> SystemErrorText(std::int32_t code) {
    const auto unsignedCode = static_cast<std::uint32_t>(code);
    if ((unsignedCode & 0xFFFF0000u) != 0x80070000u) return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(int(unsignedCode & 0xFFFFu)));
}

}  // namespace ruvelo::app
