// Command ids and the string table: what the toolbar sends and the texts loaded by number.
#pragma once

#include <QString>

namespace ruvelo::app {

inline constexpr int ID_FILE_OPEN = 57601;  // Open picture
inline constexpr int ID_FILE_SAVE = 57603;  // Generate XQI file
inline constexpr int ID_ABOUT = 32771;
inline constexpr int IDS_ABOUTBOX = 101;

// The string with this id, or an empty string when there is none. Command
// strings have the form "prompt\ntooltip".
QString LoadString(int id);

}  // namespace ruvelo::app
