// The reset and limit commands end to end: the built Fennrake.p loaded from disk and run on
// the substitute host exactly as Layout runs it.
#pragma once

#include "sim/host.h"

namespace bench {

void registerCommandBenchmarks();

// The substitute host gives the scene's items their handles on the first call that needs them;
// one such call before the clock starts keeps that one-time set-up out of the timed run.
void prepareHost(sim::Host& host, ItemId anyItem);

}  // namespace bench
