#include "module/memory.h"

#include <cstdlib>

#if defined(FENNRAKE_ALLOCATION_FAULTS)
#include "module/fault_seam.h"
#endif

#if defined(_WIN32)
#include <malloc.h>
#endif

#if defined(FENNRAKE_SANITIZED)
// ASAN_POISON_MEMORY_REGION and its counterpart; both do nothing without AddressSanitizer.
#include <sanitizer/asan_interface.h>
#endif

namespace fennrake {

#if defined(FENNRAKE_ALLOCATION_FAULTS)
namespace {
// Test builds only: the allocation count and the failure plan set through the exported seam.
int64_t allocationCount = 0;
int64_t failAt = 0;  // 0: never fail
int32_t failFromThereOn = 0;

// Test builds only: the bytes the module holds now and the most it held since the last reset.
// Each block carries its requested size in a 16-byte header in front of it (16 keeps the
// block itself aligned to 16).
constexpr size_t kSizeHeader = 16;
int64_t bytesHeld = 0;
int64_t peakBytesHeld = 0;

bool shouldFail() {
    ++allocationCount;
    if (failAt == 0) {
        return false;
    }
    return failFromThereOn != 0 ? allocationCount >= failAt : allocationCount == failAt;
}

// Under AddressSanitizer the header is off limits to the module while the block is held: an
// underrun into it is reported instead of corrupting the byte count.
void lockHeader([[maybe_unused]] unsigned char* base) {
#if defined(FENNRAKE_SANITIZED)
    ASAN_POISON_MEMORY_REGION(base, kSizeHeader);
#endif
}

void unlockHeader([[maybe_unused]] unsigned char* base) {
#if defined(FENNRAKE_SANITIZED)
    ASAN_UNPOISON_MEMORY_REGION(base, kSizeHeader);
#endif
}

void countTaken(size_t bytes) {
    bytesHeld += static_cast<int64_t>(bytes);
    if (bytesHeld > peakBytesHeld) {
        peakBytesHeld = bytesHeld;
    }
}
}  // namespace
#endif

namespace {
// A raw 16-byte aligned block from the platform's allocator, null on failure.
void* takeAligned(size_t bytes) {
#if defined(_WIN32)
    return _aligned_malloc(bytes, 16);
#elif defined(FENNRAKE_SANITIZED)
    // Exactly the bytes asked for, so that the sanitizers see an overrun of even one byte
    // (aligned_alloc would need the size rounded up to a multiple of 16; posix_memalign not).
    void* block = nullptr;
    return posix_memalign(&block, 16, bytes) == 0 ? block : nullptr;
#else
    // malloc on 64-bit Linux already aligns to 16; aligned_alloc needs a multiple of 16.
    const size_t rounded = (bytes + 15u) & ~static_cast<size_t>(15u);
    return rounded < bytes ? nullptr : std::aligned_alloc(16, rounded);
#endif
}

void giveBackAligned(void* block) {
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}
}  // namespace

void* allocateBlock(size_t bytes) {
#if defined(FENNRAKE_ALLOCATION_FAULTS)
    if (shouldFail() || bytes > SIZE_MAX - kSizeHeader) {
        return nullptr;
    }
    unsigned char* base = static_cast<unsigned char*>(takeAligned(bytes + kSizeHeader));
    if (base == nullptr) {
        return nullptr;
    }
    *reinterpret_cast<size_t*>(base) = bytes;
    lockHeader(base);
    countTaken(bytes);
    return base + kSizeHeader;
#else
    return takeAligned(bytes);
#endif
}

void releaseBlock(void* block) {
#if defined(FENNRAKE_ALLOCATION_FAULTS)
    if (block == nullptr) {
        return;
    }
    unsigned char* base = static_cast<unsigned char*>(block) - kSizeHeader;
    unlockHeader(base);
    bytesHeld -= static_cast<int64_t>(*reinterpret_cast<const size_t*>(base));
    giveBackAligned(base);
#else
    giveBackAligned(block);
#endif
}

}  // namespace fennrake

#if defined(FENNRAKE_ALLOCATION_FAULTS)
extern "C" FENNRAKE_FAULT_EXPORT void fennrakeSetAllocationFailure(int64_t k, int32_t fromThereOn) {
    fennrake::allocationCount = 0;
    fennrake::failAt = k;
    fennrake::failFromThereOn = fromThereOn;
    fennrake::peakBytesHeld = fennrake::bytesHeld;
}

extern "C" FENNRAKE_FAULT_EXPORT int64_t fennrakeAllocationCount(void) {
    return fennrake::allocationCount;
}

extern "C" FENNRAKE_FAULT_EXPORT int64_t fennrakeAllocationPeakBytes(void) {
    return fennrake::peakBytesHeld;
}
#endif
