// The modal dialog of the keying command.
#pragma once

#include "keying/context.h"

namespace fennrake {

// Shows the dialog for the context, stores the confirmed choices in the keying settings,
// completes the context and validates it. Returns a KeyingResult; every host object of the run
// is released before it returns.
int32_t runKeyingDialog(GlobalLookup globalLookup, KeyingContext& context);

}  // namespace fennrake
