// "Product Info": an integer answered in place of a table, (3 << 16) | (build << 4) | 9. The
// 12-bit build sits in bits 4 to 15 with other bits set around it, so that a module reading
// the build without shifting and masking ((info >> 4) & 0xFFF) is caught.
#include "sim/services/services.h"

namespace sim {

namespace {

constexpr uintptr_t kProductCode = 0x3u << 16;
constexpr uintptr_t kProductRevision = 0x9u;

}  // namespace

void* productInfo(const Scene& scene) {
    const auto build = static_cast<uintptr_t>(scene.build) & 0xFFFu;
    return reinterpret_cast<void*>(kProductCode | (build << 4) | kProductRevision);
}

}  // namespace sim
