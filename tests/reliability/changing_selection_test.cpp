// A host that hands out a new selection list in its interface record while a command runs
// (when the command looks up a service, or while the dialog is open) and keeps the old list
// readable. The new list is shorter, empty or null, and ends at an unreadable page, so that a
// read past it faults. Every command, and every keying mode through the dialog, must work on
// the selection it began with: the scene ends exactly as on a host whose list stays put.
#include <cstring>
#include <optional>

#include "tests/reliability/guarded_block.h"
#include "tests/reliability/reliability_fixture.h"

namespace reliability {
namespace {

// When the record's list is handed out anew: at the lookup of one service, or during the
// dialog's modal run (before any step is applied); none: a host whose list stays put.
enum class Moment { None, ContextMenuLookup, PanelLookup, ProductInfoLookup, ModalRun };

enum class NewList { Shorter, Empty, Null };

const char* serviceOf(Moment moment) {
    switch (moment) {
        case Moment::ContextMenuLookup:
            return FENNRAKE_SERVICE_MENUS;
        case Moment::PanelLookup:
            return FENNRAKE_SERVICE_PANELS;
        case Moment::ProductInfoLookup:
            return FENNRAKE_SERVICE_PRODUCT;
        default:
            return nullptr;
    }
}

// Interposes on the module's service lookup: "LW Interface Info 3" is a copy of the host's
// record, brought up to date at each lookup, whose list becomes `list` from the chosen moment
// on. Every other service is the host's.
class ChangingSelection {
  public:
    ChangingSelection(sim::Host& host, Moment moment, NewList kind, ItemId firstSelected)
        : realLookup_(host.globalLookup()), moment_(moment), block_(2 * sizeof(ItemId)) {
        host.makeCurrent();
        auto* entries = static_cast<ItemId*>(block_.data());
        if (entries != nullptr) {
            // The list's last entry, its closing 0, is the block's last: index 2 of the
            // shorter list and index 1 of the empty one lie in the unreadable page.
            entries[0] = kind == NewList::Shorter ? firstSelected : 0;
            entries[1] = 0;
        }
        switch (kind) {
            case NewList::Shorter:
                list_ = entries;
                break;
            case NewList::Empty:
                list_ = entries + 1;
                break;
            case NewList::Null:
                list_ = nullptr;
                break;
        }
        active = this;
    }
    ~ChangingSelection() { active = nullptr; }
    ChangingSelection(const ChangingSelection&) = delete;
    ChangingSelection& operator=(const ChangingSelection&) = delete;

    bool ready() const { return block_.data() != nullptr; }
    // Hands out the new list now.
    void change() {
        changed_ = true;
        record_.selectedItems = list_;
    }

    int32_t run(const sim::Module& module, const char* command, sim::Host& host) const {
        return runWithLookup(module, command, host, &lookupEntry);
    }

  private:
    static void* lookupEntry(const char* service, int32_t use) {
        ChangingSelection& self = *active;
        void* answer = self.realLookup_(service, use);
        const char* trigger = serviceOf(self.moment_);
        if (service != nullptr && trigger != nullptr && std::strcmp(service, trigger) == 0) {
            self.change();
        }
        if (service != nullptr && std::strcmp(service, FENNRAKE_SERVICE_INTERFACE) == 0 &&
            answer != nullptr) {
            self.record_ = *static_cast<const HostInterfaceState*>(answer);
            if (self.changed_) {
                self.record_.selectedItems = self.list_;
            }
            return &self.record_;
        }
        return answer;
    }

    static inline ChangingSelection* active = nullptr;
    GlobalLookup realLookup_;
    Moment moment_;
    GuardedBlock block_;
    const ItemId* list_ = nullptr;
    bool changed_ = false;
    HostInterfaceState record_{};
};

// The keying command's dialog: in "1: Set Value", where the item popup is not ghosted, the
// popup moved to the third item (its values shown, so the popup's event reads the selection)
// and back to the last, then the mode confirmed.
std::vector<DialogStep> dialogSteps(int mode) {
    std::vector<DialogStep> steps = {DialogStep::choose("mode", 0), DialogStep::choose("item", 2),
                                     DialogStep::choose("item", 3)};
    for (const DialogStep& step : confirmModeSteps(mode)) {
        steps.push_back(step);
    }
    return steps;
}

struct RunResult {
    Snapshot scene;
    std::vector<std::string> commands;
    size_t itemPopupEntries = 0;
};

// One run of a command (mode >= 0: the keying command in that mode) on the rig, with the list
// handed out anew at `moment`.
RunResult runOnce(sim::Module& module, const char* command, int mode, Moment moment, NewList kind) {
    sim::Scene scene;
    buildRig(scene);
    sim::Host host(scene);
    sim::PanelHost panels(host);
    ChangingSelection selection(host, moment, kind, scene.selection.front());
    EXPECT_TRUE(selection.ready());
    if (mode >= 0) {
        panels.setDriver([&selection, mode, moment](sim::PanelHost& p) {
            if (moment == Moment::ModalRun) {
                selection.change();
            }
            for (const DialogStep& step : dialogSteps(mode)) {
                EXPECT_TRUE(p.apply(step));
            }
        });
    }
    RunResult result;
    EXPECT_EQ(selection.run(module, command, host), 0);
    EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    EXPECT_EQ(panels.livePanels(), 0);
    EXPECT_EQ(panels.liveMenus(), 0);
    if (mode >= 0 && panels.lastPanel().has_value()) {
        if (const sim::ControlState* popup = panels.lastPanel()->popup("item")) {
            result.itemPopupEntries = popup->items.size();
        }
    }
    result.scene = snapshotOf(scene);
    result.commands = host.commandTexts();
    return result;
}

TEST(ChangingSelection, EveryCommandWorksOnTheSelectionItBeganWith) {
    sim::Module& module = loadedModule(sim::defaultModulePath());
    struct Run {
        const char* command;
        int mode;
    };
    std::vector<Run> runs;
    for (size_t i = 1; i < std::size(kCommandNames); ++i) {
        runs.push_back({kCommandNames[i], -1});
    }
    for (int mode = 0; mode < 12; ++mode) {
        runs.push_back({"Tallimorph", mode});
    }
    const Moment moments[] = {Moment::ContextMenuLookup, Moment::PanelLookup,
                              Moment::ProductInfoLookup, Moment::ModalRun};
    const std::pair<NewList, const char*> lists[] = {
        {NewList::Shorter, "shorter"}, {NewList::Empty, "empty"}, {NewList::Null, "null"}};
    for (const Run& run : runs) {
        const RunResult expected =
            runOnce(module, run.command, run.mode, Moment::None, NewList::Shorter);
        for (Moment moment : moments) {
            for (const auto& [kind, kindName] : lists) {
                SCOPED_TRACE(std::string(run.command) + " mode " + std::to_string(run.mode) +
                             ", list " + kindName + " at moment " +
                             std::to_string(static_cast<int>(moment)));
                const RunResult got = runOnce(module, run.command, run.mode, moment, kind);
                EXPECT_TRUE(got.scene == expected.scene);
                EXPECT_EQ(got.commands, expected.commands);
                if (run.mode >= 0) {
                    EXPECT_EQ(got.itemPopupEntries, 4u);
                }
            }
        }
    }
}

}  // namespace
}  // namespace reliability
