// Resources: makes the icons and button images linked from the dialog library reachable under ":/".
#pragma once

namespace ruvelo::app {

// Safe to call any number of times.
void EnsureResources();

}  // namespace ruvelo::app
