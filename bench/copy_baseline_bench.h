// The reference for "3: Copy Sequence": the same host reads and writes done directly through
// the host tables, without the module's logic. Each iteration also runs the mode itself on a
// rig of its own, so that the two are compared under the same load.
#pragma once

namespace bench {

void registerCopyBaselineBenchmarks();

}  // namespace bench
