// The reset and limit commands end to end: the built Fennrake.p loaded from disk and run on
// the substitute host exactly as Layout runs it.
#pragma once

namespace bench {

void registerCommandBenchmarks();

}  // namespace bench
