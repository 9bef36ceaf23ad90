// Test builds of the module (Fennrake-faults.p) export functions that let a test make the
// k-th allocation fail, alone or with every one after it, and let a benchmark read the most
// memory the module held at once. Release builds have none of them.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define FENNRAKE_FAULT_EXPORT __declspec(dllexport)
#else
#define FENNRAKE_FAULT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// k = 0 turns failures off. Resets the allocation count, and the peak to the bytes held now.
FENNRAKE_FAULT_EXPORT void fennrakeSetAllocationFailure(int64_t k, int32_t fromThereOn);
// Allocations made since the last call of fennrakeSetAllocationFailure.
FENNRAKE_FAULT_EXPORT int64_t fennrakeAllocationCount(void);
// The most bytes the module held in its blocks at once since the last call of
// fennrakeSetAllocationFailure (requested sizes, without the allocator's own overhead).
FENNRAKE_FAULT_EXPORT int64_t fennrakeAllocationPeakBytes(void);
}
