// The activation functions of the eleven commands, in server-table order. Each follows the
// host's activation contract: the version and the server data are ignored; the result is 0
// (the command ran to its end) or 2 (a host service it needs is missing).
#pragma once

#include "module/host_contract.h"

namespace fennrake {

int32_t activateTallimorph(int32_t version, GlobalLookup globalLookup, void* commandRecord,
                           void* serverData);
int32_t activateResetPosition(int32_t version, GlobalLookup globalLookup, void* commandRecord,
                              void* serverData);
int32_t activateResetRotation(int32_t version, GlobalLookup globalLookup, void* commandRecord,
                              void* serverData);
int32_t activateResetScale(int32_t version, GlobalLookup globalLookup, void* commandRecord,
                           void* serverData);
int32_t activateResetHeadingBank(int32_t version, GlobalLookup globalLookup, void* commandRecord,
                                 void* serverData);
int32_t activateResetInitialPosition(int32_t version, GlobalLookup globalLookup,
                                     void* commandRecord, void* serverData);
int32_t activateResetInitialRotation(int32_t version, GlobalLookup globalLookup,
                                     void* commandRecord, void* serverData);
int32_t activateResetInitialScale(int32_t version, GlobalLookup globalLookup, void* commandRecord,
                                  void* serverData);
int32_t activateLimitsCopy(int32_t version, GlobalLookup globalLookup, void* commandRecord,
                           void* serverData);
int32_t activateLimitsPair(int32_t version, GlobalLookup globalLookup, void* commandRecord,
                           void* serverData);
int32_t activateLimitsPairFind(int32_t version, GlobalLookup globalLookup, void* commandRecord,
                               void* serverData);

}  // namespace fennrake
