/*
 * Looks up an id's text and translates it anew on each call, so a translator installed before the
 * call takes effect; an unknown id gives a null string.
 */
#include "app/platform/command_ids.h"

#include <QCoreApplication>

namespace ruvelo::app {

QString LoadString(int id) {
    switch (id) {
    case IDS_ABOUTBOX: return QCoreApplication::translate("Strings", "&About Ruvelo...");
    case ID_ABOUT: return QCoreApplication::translate("Strings", "About\nAbout");
    case ID_FILE_OPEN: return QCoreApplication::translate("Strings", "Open picture\nOpen picture");
    case ID_FILE_SAVE: return QCoreApplication::translate("Strings", "Generate XQI file\nGenerate XQI file");
    default: return {};
    }
}

}  // namespace ruvelo::app
