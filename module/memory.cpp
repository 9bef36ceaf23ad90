#include "module/memory.h"

#include <cstdlib>

#if defined(FENNRAKE_ALLOCATION_FAULTS)
#include "module/fault_seam.h"
#endif

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace fennrake {

#if defined(FENNRAKE_ALLOCATION_FAULTS)
namespace {
// Test builds only: the allocation count and the failure plan set through the exported seam.
int64_t allocationCount = 0;
int64_t failAt = 0;  // 0: never fail
int32_t failFromThereOn = 0;

bool shouldFail() {
    ++allocationCount;
    if (failAt == 0) {
        return false;
    }
    return failFromThereOn != 0 ? allocationCount >= failAt : allocationCount == failAt;
}
}  // namespace
#endif

void* allocateBlock(size_t bytes) {
#if defined(FENNRAKE_ALLOCATION_FAULTS)
    if (shouldFail()) {
        return nullptr;
    }
#endif
#if defined(_WIN32)
    return _aligned_malloc(bytes, 16);
#else
    // malloc on 64-bit Linux already aligns to 16; aligned_alloc needs a multiple of 16.
    const size_t rounded = (bytes + 15u) & ~static_cast<size_t>(15u);
    return rounded < bytes ? nullptr : std::aligned_alloc(16, rounded);
#endif
}

void releaseBlock(void* block) {
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}

}  // namespace fennrake

#if defined(FENNRAKE_ALLOCATION_FAULTS)
extern "C" FENNRAKE_FAULT_EXPORT void fennrakeSetAllocationFailure(int64_t k, int32_t fromThereOn) {
    fennrake::allocationCount = 0;
    fennrake::failAt = k;
    fennrake::failFromThereOn = fromThereOn;
}

extern "C" FENNRAKE_FAULT_EXPORT int64_t fennrakeAllocationCount(void) {
    return fennrake::allocationCount;
}
#endif
