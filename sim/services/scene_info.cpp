// "LW Scene Info 3": the record of the frame rate, refreshed with the interface record.
#include "sim/services/services.h"

namespace sim {

void SceneInfoService::refresh(const Scene& scene) {
    record.frameRate = scene.frameRate;
}

}  // namespace sim
