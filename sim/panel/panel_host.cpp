// PanelHost: registers the panel and menu tables with the host, checks the handles the module
// passes back, and answers what tests read of panels, menus and the last modal run.
#include <algorithm>

#include "sim/host.h"
#include "sim/panel/panel_host_parts.h"
#include "sim/scene.h"

namespace sim {

namespace {

// Constructing a PanelHost fills its service tables, registers them with the host and makes its
// Impl the current one, which the free functions behind the tables look up here. Hosts form a
// chain through `previous`, so nested ones have to be destroyed in reverse order of construction.
// Handles are the addresses of records the Impl owns; the checks search for them there and record
// a violation when one is null, unknown or destroyed. The setters prepare the next modal run, and
// the getters read what the Impl holds about panels, menus and runs.
PanelHost::Impl* current = nullptr;

}  // namespace

PanelHost::Impl* currentPanelHost() {
    return current;
}

}  // namespace sim

#if !defined(_WIN32)
// The desktop the Linux module centres its dialog on: the scene of the current panel host.
// (On Windows the module asks the system itself.) It stands in this file so that every program
// that makes a PanelHost links it in.
extern "C" __attribute__((visibility("default"))) int32_t fennrakeHostDesktopSize(int32_t* width,
                                                                                  int32_t* height) {
    sim::PanelHost::Impl* host = sim::currentPanelHost();
    // Both pointers are tested before either is written, so a result of 0 leaves width and height
    // untouched.
    if (host == nullptr || width == nullptr || height == nullptr) {
        return 0;
    }
    *width = host->host.scene().desktopWidth;
    *height = host->host.scene().desktopHeight;
    return 1;
}
#endif

namespace sim {

// ---- Handle checks -------------------------------------------------------------------------

PanelHost::Impl::Impl(PanelHost& panelHost) : owner(panelHost), host(panelHost.host()) {}

void PanelHost::Impl::violation(const std::string& what) {
    host.recordViolation(what);
}

namespace {

// The live record among `records` behind a handle; otherwise a violation and null.
template <typename Record, typename Handle, typename IsLive>
Record* checkedRecord(PanelHost::Impl& host, std::vector<std::unique_ptr<Record>>& records,
                      Handle handle, const char* operation, const char* what, IsLive isLive) {
    if (handle == nullptr) {
        host.violation(std::string(operation) + ": null " + what);
        return nullptr;
    }
    for (auto& record : records) {
        // Only addresses are compared; the handle itself is not dereferenced, so a foreign pointer
        // ends as "unknown" instead of being read.
        if (reinterpret_cast<Handle>(record.get()) == handle) {
            // A destroyed record that is still in the list gets its own message, which tells use
            // after destruction from a handle that was not found.
            if (!isLive(*record)) {
                host.violation(std::string(operation) + ": destroyed " + what);
                return nullptr;
            }
            // The pointer stays valid when the list grows, because the vector moves its
            // unique_ptrs and not the records.
            return record.get();
        }
    }
    host.violation(std::string(operation) + ": unknown " + what);
    return nullptr;
}

}  // namespace

PanelRecord* PanelHost::Impl::checkedPanel(PanelHandle handle, const char* operation) {
    // A panel keeps its live flag inside its state and a menu directly in its record, hence the
    // lambda each caller passes.
    return checkedRecord(*this, panels, handle, operation, "panel",
                         [](const PanelRecord& record) { return record.state.live; });
}

MenuRecord* PanelHost::Impl::checkedMenu(MenuHandle handle, const char* operation) {
    return checkedRecord(*this, menus, handle, operation, "menu",
                         [](const MenuRecord& record) { return record.live; });
}

ControlObject* PanelHost::Impl::checkedControl(ControlRecord* record, const char* operation) {
    if (record == nullptr) {
        violation(std::string(operation) + ": null control");
        return nullptr;
    }
    // Membership has to be settled before the cast below, since a pointer that was not handed out
    // must not be read as a ControlObject.
    if (controls.count(record) == 0) {
        violation(std::string(operation) + ": unknown control");
        return nullptr;
    }
    // The record is the first member of ControlObject, at offset 0, so both share one address.
    auto* object = reinterpret_cast<ControlObject*>(record);
    // The set holds every control ever handed out, including those of destroyed panels, so being
    // in it does not show that the panel still lives.
    if (!object->panel->state.live) {
        violation(std::string(operation) + ": control of a destroyed panel");
        return nullptr;
    }
    return object;
}

// ---- PanelHost -----------------------------------------------------------------------------

PanelHost::PanelHost(Host& host) : host_(host), impl_(std::make_unique<Impl>(*this)) {
    // The tables are filled before their addresses go to the host, so a service is not registered
    // with empty entries. They sit in the heap-allocated Impl and keep their addresses as long as
    // it exists.
    fillPanelServices(impl_->panelTable);
    fillMenuServices(impl_->menuTable);
    host_.addService(FENNRAKE_SERVICE_PANELS, &impl_->panelTable);
    host_.addService(FENNRAKE_SERVICE_MENUS, &impl_->menuTable);
    // The old current host must be saved before the next line replaces it, as the destructor
    // restores it from here.
    impl_->previous = current;
    current = impl_.get();
}

PanelHost::~PanelHost() {
    // With A made first and B second, ending B makes A current again. A host that is not current
    // leaves the pointer as it is.
    if (current == impl_.get()) {
        current = impl_->previous;
    }
}

void PanelHost::setScript(const DialogScript& script) {
    impl_->script = script;
    // Script and driver exclude each other: setting one clears the other, so the last call decides
    // what drives the next run.
    impl_->driver = nullptr;
}

void PanelHost::setSteps(std::vector<DialogStep> steps) {
    DialogScript script;
    script.steps = std::move(steps);
    // Going through setScript also clears a driver set earlier.
    setScript(script);
}

void PanelHost::setDriver(std::function<void(PanelHost&)> driver) {
    impl_->driver = std::move(driver);
    impl_->script.reset();
}

void PanelHost::setFailPanelCreation(bool fail) {
    impl_->failPanelCreation = fail;
}

void PanelHost::setMenuChooser(std::function<int32_t(const MenuDeployment&)> chooser) {
    // An empty function removes the chooser; deployMenu then answers with the choice of the
    // current menu step.
    impl_->menuChooser = std::move(chooser);
}

bool PanelHost::runOpen() const {
    // The run's panel can still be set once the run is marked as ended, so both are tested.
    return impl_->run.panel != nullptr && !impl_->run.ended;
}

const PanelState* PanelHost::panel() const {
    // The panel of the run comes first, then the newest one created, whether live or not; null
    // means that no panel was made.
    if (impl_->run.panel != nullptr) {
        return &impl_->run.panel->state;
    }
    return impl_->panels.empty() ? nullptr : &impl_->panels.back()->state;
}

const std::optional<PanelState>& PanelHost::lastPanel() const {
    return impl_->lastPanel;
}

std::optional<int32_t> PanelHost::lastRunResult() const {
    return impl_->lastRunResult;
}

const std::vector<int32_t>& PanelHost::keyResults() const {
    return impl_->keyResults;
}

const std::vector<MenuDeployment>& PanelHost::menuDeployments() const {
    return impl_->menuDeployments;
}

const std::vector<std::string>& PanelHost::scriptNotes() const {
    return impl_->notes;
}

const std::optional<std::string>& PanelHost::scriptError() const {
    return impl_->scriptError;
}

int32_t PanelHost::lastRunFlags() const {
    return impl_->lastRunFlags;
}

const std::vector<MenuDescriptor>& PanelHost::menuDescriptors() const {
    return impl_->menuDescriptors;
}

const std::string& PanelHost::lastRendering() const {
    return impl_->lastRendering;
}

int PanelHost::livePanels() const {
    const auto& panels = impl_->panels;
    return static_cast<int>(
        std::count_if(panels.begin(), panels.end(), [](const auto& p) { return p->state.live; }));
}

int PanelHost::liveControls() const {
    int live = 0;
    for (const auto& p : impl_->panels) {
        // Controls of destroyed panels are left out: with 3 controls on a destroyed panel and 5 on
        // a live one, the result is 5.
        if (p->state.live) {
            live += static_cast<int>(p->state.controls.size());
        }
    }
    return live;
}

int PanelHost::liveMenus() const {
    const auto& menus = impl_->menus;
    return static_cast<int>(
        std::count_if(menus.begin(), menus.end(), [](const auto& m) { return m->live; }));
}

int PanelHost::panelsCreated() const {
    return static_cast<int>(impl_->panels.size());
}

int PanelHost::menusCreated() const {
    // destroyMenu clears the live flag and leaves the record in the list, so this count does not
    // fall: after three creations and one destruction it is 3, while liveMenus() gives 2.
    return static_cast<int>(impl_->menus.size());
}

}  // namespace sim
