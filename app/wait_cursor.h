// Wait cursor: the busy cursor over the application while an object of this class lives.
#pragma once

#include <QGuiApplication>

namespace ruvelo::app {

class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace ruvelo::app
