// "LW Interface Info 3": the record of the current time, the selection list, the preview
// range and the dynamic-update setting, refreshed from the scene at every lookup and after
// every accepted command.
#include "sim/host/selection_list.h"
#include "sim/services/services.h"

namespace sim {

void InterfaceInfoService::refresh(const Scene& scene, const SelectionList& selection) {
    record.currentTime = scene.currentTime;
    record.selectedItems = selection.data();
    record.previewFirstFrame = scene.previewFirstFrame;
    record.previewLastFrame = scene.previewLastFrame;
    record.dynamicUpdate = scene.dynamicUpdate;
}

}  // namespace sim
