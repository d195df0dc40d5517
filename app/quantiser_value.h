// Quantiser value: the process-wide quantiser the dialog's Quality slider is bound to.
#pragma once

#include "encoder/quantiser.h"

namespace ruvelo::app {

// The dialog hands its value to each encode; the encoder never reads it.
inline int QuantiserValue = kDefaultQuantiser;

}  // namespace ruvelo::app
