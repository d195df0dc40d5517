/*
 * Asks each source in turn and stops at the first that yields text; a callback left empty is
 * skipped, and a code nobody describes is turned into a message by number.
 */
#include "app/load_error_text.h"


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
    // The number is the distance from 0x80040200, so 0x80040201 gives #1, while 0x80040200 itself
    // falls through to the hexadecimal form.
    if (unsignedCode >= 0x80040201u && unsignedCode <= 0x8004FFFFu) {
        return QStringLiteral("IDispatch error #%1").arg(unsignedCode - 0x80040200u);
    }
    return QStringLiteral("Unknown error 0x%1").arg(QString::number(unsignedCode, 16).toUpper());
}

}  // namespace ruvelo::app
