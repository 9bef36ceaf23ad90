// The limits readers and the angle rounding, called directly with the substitute host's tables.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "limits/limits_reader.h"
#include "sim/host.h"
#include "sim/scene.h"

namespace {

using fennrake::quantizeAngles;

// Results are compared as bits because == on doubles takes -0.0 and 0.0 as equal and NaN as
// unequal to itself, and the cases below depend on both distinctions.
uint64_t bitsOf(double value) {
    return std::bit_cast<uint64_t>(value);
}

// Inverse of bitsOf. Adding 1 to the bits of a positive finite double gives the next larger
// double, which is how the threshold test gets its input just above 2^-52.
double fromBits(uint64_t bits) {
    return std::bit_cast<double>(bits);
}

struct RoundingCase {
    const char* what;
    double input;
    uint64_t expectedBits;
};

TEST(QuantizeAngles, GivesTheWorkedBitPatterns) {
    // The largest magnitude that comes back unchanged; the next double above it is already
    // rounded, as the threshold test shows.
    const double tiny = 0x1p-52;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RoundingCase cases[] = {
        {"one radian", 1.0, 0x3FF0000015016CC9u},
        {"the double nearest pi/2", std::numbers::pi / 2, 0x3FF921FB7802BA5Du},
        {"minus one radian", -1.0, 0x3FF0000015016CC9u | 0x8000000000000000u},
        {"pi/3 lands back on itself", std::numbers::pi / 3, bitsOf(std::numbers::pi / 3)},
        {"half a radian", 0.5, 0x3FE0000015016CC9u},
        {"positive zero", 0.0, bitsOf(0.0)},
        {"negative zero", -0.0, bitsOf(-0.0)},
        {"2^-52 is kept", tiny, bitsOf(tiny)},
        {"-2^-52 is kept", -tiny, bitsOf(-tiny)},
        {"below 2^-52 is kept", 1e-20, bitsOf(1e-20)},
        {"NaN is kept", nan, bitsOf(nan)},
    };
    for (const RoundingCase& c : cases) {
        // Each case in every position of the triple: all three are rounded, each on its own.
        for (int position = 0; position < 3; ++position) {
            // The neighbours hold 1.0 because rounding visibly changes it, to about 1.000000078. A
            // slot that was skipped would still have the bits of exactly 1.0.
            double v[3] = {1.0, 1.0, 1.0};
            v[position] = c.input;
            quantizeAngles(v);
            EXPECT_EQ(bitsOf(v[position]), c.expectedBits) << c.what << " at " << position;
            for (int other = 0; other < 3; ++other) {
                if (other != position) {
                    EXPECT_EQ(bitsOf(v[other]), 0x3FF0000015016CC9u) << c.what;
                }
            }
        }
    }
}

TEST(QuantizeAngles, JustAboveTheThresholdIsRounded) {
    double v[3] = {fromBits(bitsOf(0x1p-52) + 1), 2.0, -3.0};
    // quantizeAngles works in place, so the inputs have to be copied before the call.
    const double before[3] = {v[0], v[1], v[2]};
    quantizeAngles(v);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(bitsOf(v[i]), bitsOf(before[i])) << i;
        // Always a float number of degrees times pi/180: within a relative 2^-21.
        EXPECT_NEAR(v[i], before[i], std::fabs(before[i]) * 0x1p-21) << i;
    }
}

// The substitute host's item table, from a scene.
class LimitsReaderTest : public ::testing::Test {
  protected:
    LimitsReaderTest() : host(scene) {}

    // The host is made current before its lookup is used. The cast is unchecked: the service name
    // and the table type must belong together.
    const HostItems* items() {
        host.makeCurrent();
        return static_cast<const HostItems*>(host.globalLookup()(FENNRAKE_SERVICE_ITEMS, 0));
    }

    void TearDown() override { EXPECT_TRUE(host.violations().empty()); }

    // Declared before host, which is constructed from it; members are built in this order and
    // destroyed in reverse, so the scene outlives the host.
    sim::Scene scene;
    sim::Host host;
};

// A value none of the limits below uses. Minimum slots get it positive and maximum slots negative,
// so a write to the wrong array also shows.
constexpr double kUntouched = 123.25;

// 1447 is the first build that gets the full reader; 1446 and the value 0 both get the rotation
// reader.
TEST_F(LimitsReaderTest, SelectsTheReaderByBuild) {
    EXPECT_EQ(fennrake::selectLimitsReader(0), &fennrake::readRotationLimits);
    EXPECT_EQ(fennrake::selectLimitsReader(1446), &fennrake::readRotationLimits);
    EXPECT_EQ(fennrake::selectLimitsReader(1447), &fennrake::readAllLimits);
    EXPECT_EQ(fennrake::selectLimitsReader(2018), &fennrake::readAllLimits);
}

// Slots run position 0-2, rotation 3-5, scale 6-8, and mask bit s stands for slot s. Rotation axes
// 0 and 2 are enabled, giving 8 + 32 = 40. Axis 1 is disabled, so bit 4 stays clear, yet its two
// values are still delivered. The enabled position and scale limits add neither bits nor values.
TEST_F(LimitsReaderTest, RotationReaderFillsOnlyRotationSlots) {
    sim::Item& item = scene.addObject("Arm");
    item.limits[sim::Position][0] = {true, -4.0, 4.0};
    item.limits[sim::Rotation][0] = {true, -1.0, 1.0};
    item.limits[sim::Rotation][1] = {false, 0.0, std::numbers::pi / 2};
    item.limits[sim::Rotation][2] = {true, -0.0, 0.0};
    item.limits[sim::Scale][2] = {true, 0.5, 2.0};

    double min[9];
    double max[9];
    for (int s = 0; s < 9; ++s) {
        min[s] = kUntouched;
        max[s] = -kUntouched;
    }
    EXPECT_EQ(fennrake::readRotationLimits(items(), item.id, min, max), 40u);
    for (int s : {0, 1, 2, 6, 7, 8}) {
        EXPECT_EQ(min[s], kUntouched) << s;
        EXPECT_EQ(max[s], -kUntouched) << s;
    }
    EXPECT_EQ(bitsOf(min[3]), 0xBFF0000015016CC9u);
    EXPECT_EQ(bitsOf(max[3]), 0x3FF0000015016CC9u);
    EXPECT_EQ(bitsOf(min[4]), bitsOf(0.0));
    EXPECT_EQ(bitsOf(max[4]), 0x3FF921FB7802BA5Du);
    EXPECT_EQ(bitsOf(min[5]), bitsOf(-0.0));
    EXPECT_EQ(bitsOf(max[5]), bitsOf(0.0));
}

// The enabled limits are position axis 0, rotation axis 1 and scale axis 2, that is slots 0, 4 and
// 8: 0x001 + 0x010 + 0x100 = 0x111. The disabled limits in slots 2 and 6 still have their values
// read.
TEST_F(LimitsReaderTest, AllLimitsReaderCombinesTheThreeMasks) {
    sim::Item& item = scene.addObject("Leg");
    item.limits[sim::Position][0] = {true, -0.5, 1.5};
    item.limits[sim::Position][2] = {false, 3.0, 4.0};
    item.limits[sim::Rotation][1] = {true, 1.0, 2.0};
    item.limits[sim::Scale][0] = {false, 0.25, 0.75};
    item.limits[sim::Scale][2] = {true, 0.5, 3.0};

    // Left without initial values: this reader has to write all nine slots, including those of
    // limits the test never set, which are expected as 0.0.
    double min[9];
    double max[9];
    EXPECT_EQ(fennrake::readAllLimits(items(), item.id, min, max), 0x111u);
    // Position and scale as the host holds them; rotations rounded.
    const double expectedMin[9] = {-0.5, 0.0, 3.0, 0.0, 1.000000078251832, 0.0, 0.25, 0.0, 0.5};
    double expectedMax[9] = {1.5, 0.0, 4.0, 0.0, 2.0, 0.0, 0.75, 0.0, 3.0};
    // The expected maximum for 2.0 radians is taken from quantizeAngles itself. It rounds three
    // values at a time, so the other two are padding.
    double rounded[3] = {2.0, 0.0, 0.0};
    quantizeAngles(rounded);
    expectedMax[4] = rounded[0];
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(bitsOf(min[s]), bitsOf(expectedMin[s])) << s;
        EXPECT_EQ(bitsOf(max[s]), bitsOf(expectedMax[s])) << s;
    }
}

TEST_F(LimitsReaderTest, ArraysMayBeLeftOut) {
    sim::Item& item = scene.addObject("Neck");
    item.limits[sim::Position][1] = {true, -1.0, 1.0};
    item.limits[sim::Rotation][0] = {true, -2.0, 2.0};
    item.limits[sim::Rotation][2] = {true, -3.0, 3.0};
    item.limits[sim::Scale][1] = {true, 1.0, 2.0};

    for (fennrake::LimitsReader reader :
         {&fennrake::readRotationLimits, &fennrake::readAllLimits}) {
        // Zeroed because the rotation reader leaves the position and scale slots alone; they must
        // hold known, equal values for the comparison below.
        double min[9] = {};
        double max[9] = {};
        const uint32_t full = reader(items(), item.id, min, max);
        EXPECT_EQ(reader(items(), item.id, nullptr, nullptr), full);

        // With one array left out the other is filled exactly as before.
        double minOnly[9] = {};
        double maxOnly[9] = {};
        EXPECT_EQ(reader(items(), item.id, minOnly, nullptr), full);
        EXPECT_EQ(reader(items(), item.id, nullptr, maxOnly), full);
        for (int s = 0; s < 9; ++s) {
            EXPECT_EQ(bitsOf(minOnly[s]), bitsOf(min[s])) << s;
            EXPECT_EQ(bitsOf(maxOnly[s]), bitsOf(max[s])) << s;
        }
    }
    // The loop only compares each reader with itself, so the masks are fixed here: rotation slots
    // 3 and 5 give 0x28, position slot 1 and scale slot 7 give 0x82.
    EXPECT_EQ(fennrake::readRotationLimits(items(), item.id, nullptr, nullptr), 0x28u);
    EXPECT_EQ(fennrake::readAllLimits(items(), item.id, nullptr, nullptr), 0x82u | 0x28u);
}

}  // namespace
