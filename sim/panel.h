// The substitute host's panel and context-menu services ("LWPanelServices" and
// "ContextMenuServices"): a headless panel toolkit that keeps every control a module adds
// (kind, descriptor, label, position, value, ghosted state, event function, focus), and a
// modal run that is driven by a dialog script instead of a user.
//
// Where each part lives (sim/panel/):
//   panel_host.cpp            PanelHost: registers the tables, handle checks, what tests read
//   panel_services.cpp        "LWPanelServices": panels, their attributes, addControl
//   control_services.cpp      the draw, get and set entries of every control
//   menu_services.cpp         "ContextMenuServices": menus and their deployment
//   dialog_runner.cpp         the modal run: applying script steps to the panel
//   dialog_script_parser.cpp  the dialog-script language: its description and its parser
//   dialog_steps.cpp          the step builders (DialogStep::type, ...)
//   panel_state.cpp           ControlState and PanelState, finding controls by address
//   label_decoding.cpp        Shift-JIS and UTF-8 labels as text
//   panel_svg.cpp             the panel drawn as SVG
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/host_contract.h"
#include "sim/panel/dialog_script.h"
#include "sim/panel/label_decoding.h"
#include "sim/panel/panel_state.h"

namespace sim {

class Host;

class PanelHost {
  public:
    // Registers "LWPanelServices" and "ContextMenuServices" with the host. The panel host that
    // was constructed last serves the tables (and answers the module's desktop-size question
    // from its host's scene) until it is destroyed.
    explicit PanelHost(Host& host);
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    Host& host() { return host_; }

    // What the next modal run does. Each run takes the script (or driver) set before it and
    // clears it, so a run with nothing set is cancelled at once.
    void setScript(const DialogScript& script);
    void setSteps(std::vector<DialogStep> steps);
    // Runs inside the modal loop instead of a script; it drives the panel through apply() and
    // reads it through panel(). Returning without confirm counts as cancel.
    void setDriver(std::function<void(PanelHost&)> driver);
    // Makes createPanel fail (give null) for the next runs.
    void setFailPanelCreation(bool fail);

    // For an interactive driver: asks for the entry of each menu a menu step deploys, with the
    // labels the module gave, while the module's mouse function waits in the deployment (as a
    // user's choice on a real host). Its answer (-1: dismissed) replaces the step's entry.
    // Kept across runs until replaced; an empty function restores the step's own entry.
    void setMenuChooser(std::function<int32_t(const MenuDeployment&)> chooser);
    // True while a modal run is going on and has not been ended (by a step, a key or the
    // module closing the panel).
    bool runOpen() const;

    // Applies one step to the panel of the modal run; false when no run is going on, the run
    // has ended, or the step could not be applied (noted in scriptNotes()).
    bool apply(const DialogStep& step);

    // The panel of the modal run (or the last one made); null when there is none.
    const PanelState* panel() const;
    // The panel as it stood when the last run ended (kept after the module destroyed it).
    const std::optional<PanelState>& lastPanel() const;
    // The result of the last modal run: 1 confirmed, 0 cancelled; nullopt when none ran.
    std::optional<int32_t> lastRunResult() const;
    // What the key function returned for each key step of the last run, in order.
    const std::vector<int32_t>& keyResults() const;
    // Every menu deployment of the last run.
    const std::vector<MenuDeployment>& menuDeployments() const;
    // Steps that could not be applied, e.g. "line 4: 'Shift' is ghosted (disabled) at this
    // point; step ignored".
    const std::vector<std::string>& scriptNotes() const;
    // The error of the last run's script, which then ended as cancelled: "line 4: 'Shift' is
    // ghosted (disabled) at this point", a step after the dialog closed, or the script's end
    // with the dialog still open. nullopt when the script was carried out (or a driver ran).
    const std::optional<std::string>& scriptError() const;
    // The flags passed to the last runModal.
    int32_t lastRunFlags() const;
    // Menu descriptors the module created (style, width), in order.
    const std::vector<MenuDescriptor>& menuDescriptors() const;

    // Objects the module created and has not destroyed yet.
    int livePanels() const;
    int liveControls() const;
    int liveMenus() const;
    int panelsCreated() const;
    int menusCreated() const;

    // The panel drawn as SVG: every control at its position with its label and value, ghosted
    // ones greyed, Japanese labels decoded from Shift-JIS or UTF-8.
    static std::string renderSvg(const PanelState& panel);
    // The rendering made when the last run was confirmed ("" when none was).
    const std::string& lastRendering() const;

    // Everything the panel host keeps (sim/panel/panel_host_parts.h); the C entry points
    // reach it through the current panel host.
    struct Impl;

  private:
    Host& host_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
