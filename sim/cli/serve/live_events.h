// What the live page sends and sees: a browser event turned into one line of the dialog-script
// language (checked against the panel as it stands, so that nothing malformed or aimed at a
// missing or ghosted control reaches the module), and the panel as JSON for the page to draw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/panel.h"

namespace fennrake_host::live {

// A browser event made into a script step: the line as the recorded script holds it and the
// step that line parses to (the same parser `run --dialog` uses, so a replay applies exactly
// this step).
struct ScriptedEvent {
    std::string line;
    sim::DialogStep step;
};

// The refusal of an event: an HTTP status (400 malformed, 409 not possible now) and a message
// for the page.
struct EventRefusal {
    int status = 400;
    std::string message;
};

// Turns a control or key event ({"type": "edit"|"value"|"click"|"toggle"|"choose"|"check"|
// "key"|"confirm"|"cancel", ...}) into a script step for the panel as it stands. Menu events
// are made with menuLine once the chosen entry is known. On refusal gives nullopt and fills
// `refusal`.
std::optional<ScriptedEvent> scriptEvent(const nlohmann::json& event, const sim::PanelState& panel,
                                         EventRefusal& refusal);

// Checks a menu press ({"type": "menu", "x": X, "y": Y}) against the panel's size; the
// position in panel pixels on success.
bool menuPosition(const nlohmann::json& event, const sim::PanelState& panel, int32_t& x, int32_t& y,
                  EventRefusal& refusal);

// The script line of a menu press and the entry chosen (-1: dismissed).
std::string menuLine(int32_t x, int32_t y, int32_t entry);

// A step as one line of script text (the script printer's), when that line parses back to the
// same step.
std::optional<std::string> stepLine(const sim::DialogStep& step);

// The panel for the page: title, size, focus and every control with its kind, label (as
// UTF-8), position, size, value, entries and ghosting, and the script name it is known by.
nlohmann::json panelJson(const sim::PanelState& panel);

// The entries of a context menu as the page shows them: the text after the formatting prefix,
// and whether the entry is a separator.
nlohmann::json menuJson(const sim::MenuDeployment& deployment);

}  // namespace fennrake_host::live
