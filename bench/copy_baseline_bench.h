// The reference for "3: Copy Sequence": the same host reads and writes done directly through
// the host tables, without the module's logic.
#pragma once

namespace bench {

void registerCopyBaselineBenchmarks();

}  // namespace bench
