// The allocation seam's blocks: aligned to 16 and writable over their whole size, and, under
// AddressSanitizer, exactly as large as asked, so that writing one byte past the end of an
// odd-sized block is reported. Built twice: against the release seam and the fault-injection
// seam, whose blocks carry a size header in front (an underrun into it is reported too).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "module/memory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FENNRAKE_TEST_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define FENNRAKE_TEST_ASAN 1
#endif

namespace {

using fennrake::allocateBlock;
using fennrake::releaseBlock;

// Odd sizes and sizes one above a multiple of 16, where rounding up would hide an overrun.
constexpr size_t kSizes[] = {1, 7, 15, 17, 31, 33, 1001};

TEST(MemoryBlock, AlignedAndWritableOverTheirWholeSize) {
    for (size_t size : kSizes) {
        SCOPED_TRACE(size);
        auto* block = static_cast<unsigned char*>(allocateBlock(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        std::memset(block, 0xA5, size);
        releaseBlock(block);
    }
}

#if defined(FENNRAKE_TEST_ASAN)
// One write through a volatile pointer, so that the compiler keeps it.
void writeByte(unsigned char* block, size_t index) {
    volatile unsigned char* at = block + index;
    *at = 0x5A;
}

TEST(MemoryBlockDeathTest, OneBytePastTheEndIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (size_t size : kSizes) {
        SCOPED_TRACE(size);
        auto* block = static_cast<unsigned char*>(allocateBlock(size));
        ASSERT_NE(block, nullptr);
        EXPECT_DEATH(writeByte(block, size), "heap-buffer-overflow");
        writeByte(block, size - 1);  // the last byte is the block's own
        releaseBlock(block);
    }
}

TEST(MemoryBlockDeathTest, OneByteBeforeTheStartIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto* block = static_cast<unsigned char*>(allocateBlock(17));
    ASSERT_NE(block, nullptr);
    EXPECT_DEATH(writeByte(block - 1, 0), "AddressSanitizer");
    releaseBlock(block);
}
#else
TEST(MemoryBlockDeathTest, OneBytePastTheEndIsReported) {
    GTEST_SKIP() << "only AddressSanitizer builds can see an overrun";
}
#endif

}  // namespace
