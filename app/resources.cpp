#include "app/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitRuveloResources() { Q_INIT_RESOURCE(ruvelo); }

namespace ruvelo::app {

void EnsureResources() {
    // The resources live in a static library; nothing else would pull them in.
    static const bool initialized = (InitRuveloResources(), true);
    (void)initialized;
}

}  // namespace ruvelo::app
