// The allocation seam's peak byte counter: the most bytes held at once since the last reset,
// counted in requested sizes, and given back on every release.
#include <gtest/gtest.h>

#include <cstdint>

#include "module/fault_seam.h"
#include "module/memory.h"

namespace {

using fennrake::OwnedArray;

TEST(PeakBytes, FollowsTheMostHeldAtOnceAndResets) {
    fennrakeSetAllocationFailure(0, 0);
    EXPECT_EQ(fennrakeAllocationPeakBytes(), 0);
    {
        OwnedArray<double> a = OwnedArray<double>::allocate(100);  // 800 bytes
        ASSERT_TRUE(a);
        {
            OwnedArray<int32_t> b = OwnedArray<int32_t>::allocate(50);  // 200 bytes
            ASSERT_TRUE(b);
            EXPECT_EQ(fennrakeAllocationPeakBytes(), 1000);
        }
        // b is released: a new block of the same size does not raise the peak.
        OwnedArray<int32_t> c = OwnedArray<int32_t>::allocate(50);
        ASSERT_TRUE(c);
        EXPECT_EQ(fennrakeAllocationPeakBytes(), 1000);

        // A reset starts the peak from what is held now (a and c), not from 0.
        fennrakeSetAllocationFailure(0, 0);
        EXPECT_EQ(fennrakeAllocationPeakBytes(), 1000);
    }
    fennrakeSetAllocationFailure(0, 0);
    EXPECT_EQ(fennrakeAllocationPeakBytes(), 0);  // everything was given back
}

TEST(PeakBytes, FailedAllocationsCountNothingAndBlocksStayAligned) {
    fennrakeSetAllocationFailure(2, 0);  // the second allocation fails
    OwnedArray<double> first = OwnedArray<double>::allocate(3);
    OwnedArray<double> failed = OwnedArray<double>::allocate(1000);
    OwnedArray<double> third = OwnedArray<double>::allocate(5);
    ASSERT_TRUE(first);
    EXPECT_FALSE(failed);
    ASSERT_TRUE(third);
    EXPECT_EQ(fennrakeAllocationPeakBytes(), 8 * (3 + 5));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first.data()) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(third.data()) % 16, 0u);
    fennrakeSetAllocationFailure(0, 0);
}

}  // namespace
