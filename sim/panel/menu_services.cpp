// "ContextMenuServices": menus the module creates, and their deployment over a panel. A
// deployment answers the entry the current menu step of the dialog runner chose (or, with a
// menu chooser set, the entry the chooser picks from the labels); outside a menu step, or for
// an entry the menu does not have, the menu is dismissed (-1).
#include "sim/panel/panel_host_parts.h"

namespace sim {

namespace {

MenuHandle createMenu(const MenuDescriptor* descriptor, void* userData) {
    PanelHost::Impl* host = currentPanelHost();
    if (host == nullptr) {
        return nullptr;
    }
    if (descriptor == nullptr) {
        host->violation("createMenu: null descriptor");
        return nullptr;
    }
    auto record = std::make_unique<MenuRecord>();
    record->descriptor = *descriptor;
    record->userData = userData;
    host->menuDescriptors.push_back(*descriptor);
    host->menus.push_back(std::move(record));
    return reinterpret_cast<MenuHandle>(host->menus.back().get());
}

int32_t deployMenu(MenuHandle handle, PanelHandle panelHandle, int32_t) {
    PanelHost::Impl* host = currentPanelHost();
    if (host == nullptr) {
        return -1;
    }
    MenuRecord* record = host->checkedMenu(handle, "deployMenu");
    PanelRecord* over = host->checkedPanel(panelHandle, "deployMenu");
    if (record == nullptr || over == nullptr) {
        return -1;
    }
    MenuDeployment deployment;
    ModalRun& run = host->run;
    deployment.count =
        record->descriptor.count != nullptr ? record->descriptor.count(record->userData) : 0;
    for (int32_t i = 0; i < deployment.count; ++i) {
        const char* name = record->descriptor.name != nullptr
                               ? record->descriptor.name(record->userData, i)
                               : nullptr;
        deployment.labels.emplace_back(name != nullptr ? name : "");
    }
    int32_t chosen = run.menuStepActive ? run.menuChoice : -1;
    if (run.menuStepActive && host->menuChooser) {
        deployment.chosen = -1;
        chosen = host->menuChooser(deployment);
    }
    if (chosen >= deployment.count || chosen < -1) {
        host->stepFailure = "menu entry " + std::to_string(chosen) + " is not in the menu of " +
                            std::to_string(deployment.count) + " entries that opened";
        host->notes.push_back(host->stepFailure + "; dismissed");
        chosen = -1;
    }
    // One press opens one menu.
    run.menuStepActive = false;
    deployment.chosen = chosen;
    host->menuDeployments.push_back(std::move(deployment));
    return chosen;
}

void destroyMenu(MenuHandle handle) {
    PanelHost::Impl* host = currentPanelHost();
    if (host == nullptr) {
        return;
    }
    if (MenuRecord* record = host->checkedMenu(handle, "destroyMenu")) {
        record->live = false;
    }
}

}  // namespace

void fillMenuServices(ContextMenuServices& table) {
    table.createMenu = &createMenu;
    table.deployMenu = &deployMenu;
    table.destroyMenu = &destroyMenu;
}

}  // namespace sim
