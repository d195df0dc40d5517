// Idle hook: calls back each time the event loop has run out of events and is about to wait.
#pragma once

#include <QObject>
#include <functional>

namespace ruvelo::app {

class IdleHook : public QObject {
public:
    explicit IdleHook(std::function<void()> onIdle, QObject* parent = nullptr);

private:
    std::function<void()> m_onIdle;
};

}  // namespace ruvelo::app
