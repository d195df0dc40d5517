#include "app/platform/idle_hook.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace ruvelo::app {

IdleHook::IdleHook(std::function<void()> onIdle, QObject* parent) : QObject(parent), m_onIdle(std::move(onIdle)) {
    // aboutToBlock is the moment the queue has become empty: the updates then
    // run once per burst of input, not for every event.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { m_onIdle(); });
    }
}

}  // namespace ruvelo::app
