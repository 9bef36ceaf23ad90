// The dialog runner: the modal run of a panel, driven by a dialog script (or a driver) in
// place of a user. Each step is applied to the panel as a user's action would be: the
// control's value is changed, then its event function is called; keys go to the panel's key
// function and menu steps to its mouse function. A step that cannot be carried out as written
// (a missing or ghosted control, an entry not in the list, a menu that does not open) does
// nothing and is noted. A script is carried out strictly: its first such step, a step after
// the dialog closed, or an end with the dialog still open is the script's error, and the run
// ends as cancelled. A driver is told by apply()'s result and goes on as it likes.
#include "sim/panel/panel_host_parts.h"

namespace sim {

namespace {

std::string place(const DialogStep& step) {
    return step.line > 0 ? "line " + std::to_string(step.line) : "step";
}

// A step that could not be carried out: noted, and kept as the step's failure.
void note(PanelHost::Impl& host, const DialogStep& step, const std::string& what) {
    host.notes.push_back(place(step) + ": " + what + "; step ignored");
    host.stepFailure = what;
}

// Ends the run as cancelled with the script's error.
void scriptFails(PanelHost::Impl& host, const std::string& error) {
    host.scriptError = error;
    host.run.ended = true;
    host.run.confirmed = false;
}

// Applies a script's steps, strictly: the first that fails ends the run with the error.
void runScript(PanelHost::Impl& host, const std::vector<DialogStep>& steps) {
    const DialogStep* closedBy = nullptr;
    for (const DialogStep& step : steps) {
        if (closedBy != nullptr) {
            return scriptFails(host, place(step) + ": the dialog has already closed (at " +
                                         place(*closedBy) + "); no step may follow");
        }
        host.stepFailure.clear();
        if (!host.owner.apply(step) || !host.stepFailure.empty()) {
            return scriptFails(host,
                               place(step) + ": " +
                                   (host.stepFailure.empty() ? "the step cannot be carried out"
                                                             : host.stepFailure));
        }
        if (host.run.ended) {
            closedBy = &step;
        }
    }
    if (closedBy == nullptr) {
        scriptFails(host, steps.empty()
                              ? std::string("the script has no steps: it ends without confirm or "
                                            "cancel")
                              : "the script ends without confirm or cancel: the dialog is still "
                                "open after " +
                                    place(steps.back()));
    }
}

// Runs what was set for this run: the driver, or the script's steps.
void runSteps(PanelHost::Impl& host) {
    std::function<void(PanelHost&)> driver = std::move(host.driver);
    host.driver = nullptr;
    std::vector<DialogStep> steps;
    const bool scripted = host.script.has_value();
    if (scripted) {
        steps = std::move(host.script->steps);
    }
    host.script.reset();
    if (driver) {
        driver(host.owner);
    } else if (scripted) {
        runScript(host, steps);
    }
}

std::string describe(const ControlAddress& address) {
    using Kind = ControlAddress::Kind;
    switch (address.kind) {
        case Kind::Value:
            return "value field " + std::to_string(address.index);
        case Kind::Group:
            return "group '" + address.name + "' " + std::to_string(address.index);
        case Kind::Toggle:
            return "toggle '" + address.name + "' " + std::to_string(address.index);
        case Kind::Popup:
            return address.name.empty() ? (address.index == 0 ? "mode popup" : "item popup")
                                        : "'" + address.name + "'";
        case Kind::CheckBox:
            return "check box (" + address.name + ")";
        default:
            return "'" + address.name + "'";
    }
}

// The entry a choose step names: the entry whose whole label is the text, else the one entry
// whose label starts with it; with [N], the entry at 0-based index N. A text that fits two
// entries (two whole labels, two starts, or [N] beside a label that starts "[N]") is refused
// with both named.
int32_t popupEntry(const ControlState& popup, const DialogStep& step, std::string* problem) {
    const int32_t count = static_cast<int32_t>(popup.items.size());
    const auto entryText = [&](int32_t i) {
        return "[" + std::to_string(i) + "] \"" + popup.items[static_cast<size_t>(i)] + "\"";
    };
    std::vector<int32_t> whole;
    std::vector<int32_t> starts;
    for (int32_t i = 0; i < count; ++i) {
        const std::string& label = popup.items[static_cast<size_t>(i)];
        if (label == step.text) {
            whole.push_back(i);
        } else if (label.rfind(step.text, 0) == 0) {
            starts.push_back(i);
        }
    }
    std::vector<int32_t> fits = whole.empty() ? starts : whole;
    if (step.index >= 0) {
        if (step.index >= count && fits.empty()) {
            *problem = "entry [" + std::to_string(step.index) + "] is not in a list of " +
                       std::to_string(count);
            return -1;
        }
        if (step.index < count) {
            fits.insert(fits.begin(), step.index);
        }
    }
    if (fits.size() > 1) {
        *problem = "'" + step.text + "' fits more than one entry: " + entryText(fits[0]) + " and " +
                   entryText(fits[1]) + (fits.size() > 2 ? " (and more)" : "") +
                   "; write more of the label, or the index as [N]";
        return -1;
    }
    if (fits.empty()) {
        *problem = "no entry '" + step.text + "' (the entries:";
        for (int32_t i = 0; i < count; ++i) {
            *problem += (i > 0 ? ", \"" : " \"") + popup.items[static_cast<size_t>(i)] + "\"";
        }
        *problem += ")";
        return -1;
    }
    return fits.front();
}

// Applies a step that presses a key, opens a menu, confirms or cancels; false for any other.
bool applyPanelStep(PanelHost::Impl& host, PanelRecord& record, const DialogStep& step) {
    using Kind = DialogStep::Kind;
    ModalRun& run = host.run;
    PanelState& panelState = record.state;
    const auto handle = reinterpret_cast<PanelHandle>(&record);
    switch (step.kind) {
        case Kind::Confirm:
            run.ended = true;
            run.confirmed = true;
            return true;
        case Kind::Cancel:
            run.ended = true;
            run.confirmed = false;
            return true;
        case Kind::Key: {
            int32_t used = 0;
            panelState.modifiers = step.modifier ? FENNRAKE_MODIFIER_STEP : 0;
            if (panelState.key != nullptr) {
                used = panelState.key(handle, panelState.userData, step.key, 0);
            }
            panelState.modifiers = 0;
            host.keyResults.push_back(used);
            // Keys the panel's owner does not use: Enter is the panel's OK, Escape its Cancel.
            if (used == 0 && !run.ended && (step.key == 13 || step.key == 27)) {
                run.ended = true;
                run.confirmed = step.key == 13;
            }
            return true;
        }
        case Kind::Menu: {
            run.menuChoice = step.index;
            run.menuStepActive = true;
            if (panelState.mouse != nullptr) {
                panelState.mouse(handle, panelState.userData, step.event, step.x, step.y);
            }
            // A deployment takes the choice; a press that opened no menu left it standing.
            const bool opened = !run.menuStepActive;
            run.menuStepActive = false;
            if (!opened && step.index >= 0) {
                note(host, step,
                     "no menu opens at " + std::to_string(step.x) + "," + std::to_string(step.y) +
                         " to choose entry " + std::to_string(step.index) + " from");
                return false;
            }
            return true;
        }
        default:
            return false;
    }
}

bool isPanelStep(DialogStep::Kind kind) {
    using Kind = DialogStep::Kind;
    return kind == Kind::Confirm || kind == Kind::Cancel || kind == Kind::Key || kind == Kind::Menu;
}

// Applies a step aimed at a control: changes its value, then calls its event function.
bool applyControlStep(PanelHost::Impl& host, PanelRecord& record, const DialogStep& step) {
    using Kind = DialogStep::Kind;
    PanelState& panelState = record.state;
    ControlState* state = findControl(panelState, step.control);
    if (state == nullptr) {
        note(host, step, "no control " + describe(step.control));
        return false;
    }
    if (state->ghosted) {
        note(host, step, describe(step.control) + " is ghosted (disabled) at this point");
        return false;
    }
    const size_t index = static_cast<size_t>(state->order);
    switch (step.kind) {
        case Kind::Type:
            state->text = step.text;
            break;
        case Kind::Value:
            state->number = step.number;
            break;
        case Kind::Toggle:
            state->integer = state->integer != 0 ? 0 : 1;
            break;
        case Kind::Set:
            if ((state->integer != 0) == step.on) {
                return true;  // already so: nothing to click
            }
            state->integer = step.on ? 1 : 0;
            break;
        case Kind::Check:
            state->integer = step.on ? 1 : 0;
            break;
        case Kind::Choose: {
            std::string problem;
            const int32_t entry = popupEntry(*state, step, &problem);
            if (entry < 0) {
                note(host, step, describe(step.control) + ": " + problem);
                return false;
            }
            state->integer = entry;
            break;
        }
        default:  // Click, Group: buttons hold no value
            break;
    }
    // The event function may add nothing to the panel, but read the state afresh anyway.
    const ControlEventFunction event = panelState.controls[index].event;
    void* data = panelState.controls[index].eventData;
    if (event != nullptr) {
        event(&record.objects[index].record, data);
    }
    return true;
}

}  // namespace

int32_t runDialog(PanelHost::Impl& host, PanelRecord& record, int32_t flags) {
    ModalRun& run = host.run;
    host.lastRunFlags = flags;
    host.keyResults.clear();
    host.menuDeployments.clear();
    host.notes.clear();
    host.scriptError.reset();
    host.stepFailure.clear();
    host.lastRendering.clear();
    run.panel = &record;
    run.ended = false;
    run.confirmed = false;
    if (record.state.open != nullptr) {
        record.state.open(reinterpret_cast<PanelHandle>(&record), record.state.userData);
    }
    runSteps(host);
    const bool confirmed = run.ended && run.confirmed;
    host.lastPanel = record.state;
    if (confirmed) {
        host.lastRendering = PanelHost::renderSvg(record.state);
    }
    host.lastRunResult = confirmed ? 1 : 0;
    run.panel = nullptr;
    run.ended = false;
    return confirmed ? 1 : 0;
}

bool PanelHost::apply(const DialogStep& step) {
    ModalRun& run = impl_->run;
    if (run.panel == nullptr || run.ended) {
        return false;
    }
    if (isPanelStep(step.kind)) {
        return applyPanelStep(*impl_, *run.panel, step);
    }
    if (step.kind == DialogStep::Kind::Set && step.control.kind == ControlAddress::Kind::Group) {
        // A group's three toggles, one by one.
        for (int slot = 3 * step.control.index; slot < 3 * step.control.index + 3; ++slot) {
            DialogStep one = DialogStep::set(step.control.name[0], slot, step.on);
            one.line = step.line;
            if (!applyControlStep(*impl_, *run.panel, one)) {
                return false;
            }
        }
        return true;
    }
    return applyControlStep(*impl_, *run.panel, step);
}

}  // namespace sim
