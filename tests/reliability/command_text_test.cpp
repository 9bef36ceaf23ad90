// Command texts are built only from fixed codes, hex item ids and formatted numbers: an item
// whose name looks like a command (quotes, separators, line breaks) changes no text sent to
// Layout. Every command runs once on plainly named items and once on the same items renamed;
// the texts must be byte for byte the same and each must match the one grammar Layout is sent.
#include <regex>

#include "tests/reliability/reliability_fixture.h"

namespace reliability {
namespace {

// Renames the rig's items, keeping the mirror pairs: base + "_L" / base + "_R" + tail.
void renameRig(sim::Scene& scene, const std::string& tail) {
    const char* bases[] = {"Arm", "Leg", "Arm", "Leg"};
    const char* sides[] = {"_L", "_R", "_R", "_L"};
    for (size_t i = 0; i < 4; ++i) {
        sim::Item& item = scene.items()[i];
        item.name = std::string(bases[i]) + tail + sides[i];
    }
}

std::vector<std::string> commandsOf(const char* command, int mode, const std::string* tail) {
    sim::Scene scene;
    buildRig(scene);
    if (tail != nullptr) {
        renameRig(scene, *tail);
    }
    sim::Host host(scene);
    sim::PanelHost panels(host);
    if (mode >= 0) {
        panels.setSteps(confirmModeSteps(mode));
    }
    EXPECT_EQ(loadedModule(sim::defaultModulePath()).run(command, host), 0);
    EXPECT_TRUE(host.violations().empty());
    return host.commandTexts();
}

TEST(CommandTexts, ItemNamesNeverReachACommand) {
    const std::regex grammar(
        "Refresh|DynamicUpdate [0-9]|(SelectItem|AddToSelection) [0-9A-F]{8}|"
        "Limit(X|Y|Z|H|P|B|SX|SY|SZ)|(X|Y|Z|H|P|B|SX|SY|SZ)Limits -?[0-9.e+-]+ -?[0-9.e+-]+");
    // Each hostile name still ends in the side letter, so the mirror lookup pairs them.
    const std::vector<std::string> tails = {"\"; Quit; \"", "\nQuit\n", " SelectItem 10000001",
                                            "%s%n%x", "\\\"'`$(Quit)"};
    for (const char* command : kCommandNames) {
        const bool keying = std::string(command) == "Tallimorph";
        for (int mode = keying ? 0 : -1; mode < (keying ? 12 : 0); ++mode) {
            SCOPED_TRACE(std::string(command) + " mode " + std::to_string(mode));
            const std::vector<std::string> plain = commandsOf(command, mode, nullptr);
            for (const std::string& text : plain) {
                EXPECT_TRUE(std::regex_match(text, grammar)) << text;
            }
            for (const std::string& tail : tails) {
                EXPECT_EQ(commandsOf(command, mode, &tail), plain) << "name tail " << tail;
            }
        }
    }
}

// The renamed pairs are still found: the test above sees the FindPair texts, not an empty run.
TEST(CommandTexts, HostileNamesStillPair) {
    const std::string tail = "\"; Quit; \"";
    const std::vector<std::string> texts = commandsOf("Limits_PairFind", -1, &tail);
    EXPECT_GT(texts.size(), 4u) << "no partner was found, so no limit was sent";
}

}  // namespace
}  // namespace reliability
