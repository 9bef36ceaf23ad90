// Pieces of the limit commands called directly: the hex form of item ids, and the naming
// convention "Limits_PairFind" takes from the keying settings at the moment it runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keying/settings.h"
#include "limits/limit_commands.h"
#include "module/commands.h"
#include "sim/host.h"
#include "sim/scene.h"

namespace {

std::string selectItem(ItemId item) {
    char text[32];
    std::snprintf(text, sizeof text, "SelectItem %08X", static_cast<unsigned>(item));
    return text;
}

TEST(FormatItemHex, GivesEightUpperCaseDigitsOfTheLow32Bits) {
    const struct {
        ItemId item;
        const char* expected;
    } cases[] = {
        {0x1000000Au, "1000000A"}, {0x40AB00CDu, "40AB00CD"},
        {0x00000ABCu, "00000ABC"}, {0u, "00000000"},
        {0xFFFFFFFFu, "FFFFFFFF"}, {static_cast<ItemId>(0xFFFFFFFF1000000Bull), "1000000B"},
    };
    for (const auto& c : cases) {
        char out[9] = "########";
        fennrake::formatItemHex(c.item, out);
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(PairFindNaming, UsesTheConventionOfTheKeyingSettings) {
    const fennrake::KeyingSettings saved = fennrake::keyingSettings();
    struct Case {
        int32_t naming;
        const char* partner;
    };
    const Case cases[] = {{0, "Arm_R"}, {1, "Arm-R"}, {2, "Arm R"}};
    for (const Case& c : cases) {
        sim::Scene scene;
        sim::Host host(scene);
        // Each left name is the one the convention reads as a left side.
        for (const char* name : {"Arm_L", "Arm_R", "Arm-L", "Arm-R", "Arm L", "Arm R"}) {
            scene.addObject(name);
        }
        const char* left = c.naming == 0 ? "Arm_L" : c.naming == 1 ? "Arm-L" : "Arm L";
        scene.select({left, "Arm_R"});
        fennrake::keyingSettings().flags =
            (saved.flags & ~fennrake::kFlagNamingMask) |
            (static_cast<uint32_t>(c.naming) << fennrake::kFlagNamingShift);
        host.makeCurrent();
        EXPECT_EQ(
            fennrake::activateLimitsPairFind(0, host.globalLookup(), host.commandRecord(), nullptr),
            0);
        std::vector<std::string> selects;
        for (const std::string& text : host.commandTexts()) {
            if (text.rfind("SelectItem ", 0) == 0) {
                selects.push_back(text);
            }
        }
        // The partner of the first item, then (for "str_L:R" only) that of "Arm_R", then the
        // selection restore.
        std::vector<std::string> expected = {selectItem(scene.byName(c.partner).id)};
        if (c.naming == 0) {
            expected.push_back(selectItem(scene.byName("Arm_L").id));
        }
        expected.push_back(selectItem(scene.byName("Arm_R").id));
        EXPECT_EQ(selects, expected) << "naming " << c.naming;
        EXPECT_TRUE(host.violations().empty());
    }
    fennrake::keyingSettings() = saved;
}

}  // namespace
