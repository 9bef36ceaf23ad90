// A key up to 2^-23 s before a sequence range's first frame belongs to the range, for reading
// as for clearing: the sequence copies take it along, onto other items (moved to the range's
// first frame with a shift) and within one item, where it would otherwise be cleared without
// ever being read.
#include "tests/keying/keying_fixture.h"

namespace keying_test {
namespace {

class RangeStartTest : public KeyingFixture {};

TEST_F(RangeStartTest, AKeyAHairBeforeTheStartIsCopiedWithTheRange) {
    const double hair = -1e-7;  // seconds: inside the 2^-23 s tolerance before frame 0
    struct Row {
        const char* label;
        KeyingMode mode;
        std::vector<std::string> selection;
        bool includeSelf;
        const char* target;  // the item whose X keys are compared
        int32_t shift;
        // X keys of the target after the run: (frame, value); frame 1000 stands for `hair`.
        std::vector<std::pair<double, double>> expected;
    };
    constexpr double kHair = 1000.0;
    // Source Arm_L: X keys at the hair (1), 4 (2), 10 (3), 12 (4). Other items: -1 (40),
    // 5 (50), 20 (60). Range 0 to 10.
    const std::vector<std::pair<double, double>> otherShift0 = {
        {-1, 40}, {kHair, 1}, {4, 2}, {10, 3}, {20, 60}};
    const std::vector<std::pair<double, double>> otherShift2 = {
        {-1, 40}, {2, 1}, {6, 2}, {12, 3}, {20, 60}};
    const std::vector<std::pair<double, double>> ownShift0 = {{kHair, 1}, {4, 2}, {10, 3}, {12, 4}};
    const std::vector<std::pair<double, double>> ownShift2 = {{kHair, 1}, {2, 1}, {6, 2}, {12, 3}};
    const Row rows[] = {
        {"3: Copy Sequence onto Hip",
         KeyingMode::CopySequence,
         {"Hip", "Arm_L"},
         false,
         "Hip",
         0,
         otherShift0},
        {"3: Copy Sequence onto Hip",
         KeyingMode::CopySequence,
         {"Hip", "Arm_L"},
         false,
         "Hip",
         2,
         otherShift2},
        {"3: Copy Sequence onto itself",
         KeyingMode::CopySequence,
         {"Arm_L"},
         true,
         "Arm_L",
         0,
         ownShift0},
        {"3: Copy Sequence onto itself",
         KeyingMode::CopySequence,
         {"Arm_L"},
         true,
         "Arm_L",
         2,
         ownShift2},
        {"5: Copy Pair Sequence",
         KeyingMode::CopyPairSequence,
         {"Arm_R", "Arm_L"},
         false,
         "Arm_R",
         0,
         otherShift0},
        {"5: Copy Pair Sequence",
         KeyingMode::CopyPairSequence,
         {"Arm_R", "Arm_L"},
         false,
         "Arm_R",
         2,
         otherShift2},
        {"-:Copy FindPair Sequence",
         KeyingMode::CopyFindPairSequence,
         {"Arm_L"},
         false,
         "Arm_R",
         0,
         otherShift0},
        {"-:Copy FindPair Sequence",
         KeyingMode::CopyFindPairSequence,
         {"Arm_L"},
         false,
         "Arm_R",
         2,
         otherShift2},
        {"^:Copy Sequence Own",
         KeyingMode::CopySequenceOwn,
         {"Arm_L"},
         false,
         "Arm_L",
         0,
         ownShift0},
        {"^:Copy Sequence Own",
         KeyingMode::CopySequenceOwn,
         {"Arm_L"},
         false,
         "Arm_L",
         2,
         ownShift2},
    };
    for (const char* name : {"Hip", "Arm_L", "Arm_R"}) {
        scene.addObject(name);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.label) + ", shift " + std::to_string(row.shift));
        scene.byName("Arm_L").envelope(sim::X).setKeys(
            {{hair, 1.0}, {timeOf(4), 2.0}, {timeOf(10), 3.0}, {timeOf(12), 4.0}});
        for (const char* other : {"Hip", "Arm_R"}) {
            scene.byName(other).envelope(sim::X).setKeys(
                {{timeOf(-1), 40.0}, {timeOf(5), 50.0}, {timeOf(20), 60.0}});
        }
        scene.select(row.selection);
        useSettings({.mode = row.mode,
                     .startFrame = 0,
                     .endFrame = 10,
                     .frameShift = row.shift,
                     .includeSelf = row.includeSelf});
        prepare();
        target({sim::X});
        run();
        std::vector<std::pair<double, double>> expected;
        for (const auto& [frame, value] : row.expected) {
            expected.emplace_back(frame == kHair ? hair : timeOf(frame), value);
        }
        std::vector<std::pair<double, double>> got;
        for (const sim::KeyData& k : scene.byName(row.target).envelope(sim::X).keys()) {
            got.emplace_back(k.time, k.value);
        }
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace keying_test
