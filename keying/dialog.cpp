// Placeholder until the dialog lands: behaves as a cancelled dialog.
#include "keying/dialog.h"

namespace fennrake {

int32_t runKeyingDialog(GlobalLookup, KeyingContext&) {
    return KeyingCancelled;
}

}  // namespace fennrake
