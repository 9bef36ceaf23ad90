// Out of memory: with the k-th allocation of a run failing (alone, or with every one after
// it), the run ends with its documented result and every host object of the dialog is
// released; the dialog's own failure shows "memErr" / "panel".
#include "tests/dialog/dialog_fixture.h"

namespace dialogtest {
namespace {

using SetFailure = void (*)(int64_t, int32_t);
using Count = int64_t (*)();

TEST_F(DialogTest, AllocationFailuresReleaseEverything) {
    std::string error;
    auto module = sim::Module::load(sim::faultModulePath(), &error);
    ASSERT_TRUE(module) << error;
    auto setFailure = reinterpret_cast<SetFailure>(module->symbol("fennrakeSetAllocationFailure"));
    auto count = reinterpret_cast<Count>(module->symbol("fennrakeAllocationCount"));
    ASSERT_TRUE(setFailure && count);

    const std::vector<DialogStep> steps = {DialogStep::choose("mode", 0),
                                           DialogStep::toggle('A', sim::X), DialogStep::confirm()};
    setFailure(0, 0);
    run(steps, module.get());
    ASSERT_EQ(outcome().kind, Outcome::Kind::Accepted);
    const int64_t allocations = count();
    ASSERT_GE(allocations, 2);  // at least the dialog's name list and its text

    int dialogFailures = 0;
    for (int32_t fromThereOn : {0, 1}) {
        for (int64_t k = 1; k <= allocations + 1; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + (fromThereOn ? " and on" : " alone"));
            const int panelsBefore = panels.panelsCreated();
            const int menusBefore = panels.menusCreated();
            setFailure(k, fromThereOn);
            run(steps, module.get());
            setFailure(0, 0);
            EXPECT_EQ(result, 0);
            const auto& messages = host.messages();
            const bool dialogFailed = messages.size() == 1 &&
                                      messages[0].kind == sim::Message::Kind::Error &&
                                      messages[0].text == "memErr" && messages[0].second == "panel";
            if (dialogFailed) {
                ++dialogFailures;
                // Stopped before the menu and the controls: only the panel was made, and freed.
                EXPECT_EQ(panels.panelsCreated(), panelsBefore + 1);
                EXPECT_EQ(panels.menusCreated(), menusBefore);
                EXPECT_TRUE(host.commandTexts().empty());
            }
            expectCleanHost();
        }
    }
    // The name list and its text fail once each, alone and with all after them.
    EXPECT_GE(dialogFailures, 3);
}

}  // namespace
}  // namespace dialogtest
