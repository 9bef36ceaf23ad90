#include "limits/limits_reader.h"

#include <bit>
#include <cmath>

#include "module/host.h"

namespace fennrake {

namespace {

// The rounding constants, given by their bit patterns so that no decimal literal can round
// them differently on another compiler.
// g: the angle is enlarged by 1 + g before it is narrowed (close to, but not, 2^-22 / pi).
constexpr double kEnlargement = std::bit_cast<double>(uint64_t{0x3E745F3087B9F806});
// pi in single precision (3.14159274).
constexpr float kPiSingle = std::bit_cast<float>(uint32_t{0x40490FDB});
// The double nearest pi / 180.
constexpr double kRadiansPerDegree = std::bit_cast<double>(uint64_t{0x3F91DF46A2529D39});
// Angles of at most this magnitude (2^-52) are kept as they are: zeros of both signs stay
// exactly zero and tiny values are not pushed through single precision.
constexpr double kKeepBelow = 0x1p-52;

constexpr int32_t kTransformCodes[3] = {TransformPosition, TransformRotation, TransformScale};

double quantizeAngle(double value) {
    // Written so that NaN (for which every comparison is false) is kept as well.
    if (!(std::fabs(value) > kKeepBelow)) {
        return value;
    }
    // Each step is rounded to its own precision: the module is built without contraction, so
    // the product is rounded before the sum, and the float steps are plain float operations.
    const double product = value * kEnlargement;
    const double enlarged = product + value;
    float degrees = static_cast<float>(enlarged);
    degrees = degrees * 180.0f;
    degrees = degrees / kPiSingle;
    return static_cast<double>(degrees) * kRadiansPerDegree;
}

}  // namespace

void quantizeAngles(double* v) {
    for (int i = 0; i < 3; ++i) {
        v[i] = quantizeAngle(v[i]);
    }
}

uint32_t readRotationLimits(const HostItems* items, ItemId item, double* min, double* max) {
    if (items == nullptr || items->readItemLimits == nullptr) {
        return 0;
    }
    // The host always writes both triples; a left-out array is replaced by scratch space whose
    // contents are thrown away (one area serves for both when both are left out).
    double scratch[3] = {};
    double* minRotation = min != nullptr ? min + 3 : scratch;
    double* maxRotation = max != nullptr ? max + 3 : scratch;
    const int32_t mask = items->readItemLimits(item, TransformRotation, minRotation, maxRotation);
    if (min != nullptr) {
        quantizeAngles(min + 3);
    }
    if (max != nullptr) {
        quantizeAngles(max + 3);
    }
    return static_cast<uint32_t>(mask) << 3;
}

uint32_t readAllLimits(const HostItems* items, ItemId item, double* min, double* max) {
    if (items == nullptr || items->readItemLimits == nullptr) {
        return 0;
    }
    double scratch[9] = {};
    double* minSlots = min != nullptr ? min : scratch;
    double* maxSlots = max != nullptr ? max : scratch;
    uint32_t masks[3];
    for (int triple = 0; triple < 3; ++triple) {
        masks[triple] = static_cast<uint32_t>(items->readItemLimits(
            item, kTransformCodes[triple], minSlots + 3 * triple, maxSlots + 3 * triple));
    }
    // Only rotations are rounded; position and scale limits are used as the host gives them.
    if (min != nullptr) {
        quantizeAngles(min + 3);
    }
    if (max != nullptr) {
        quantizeAngles(max + 3);
    }
    return (masks[2] << 6) | (masks[1] << 3) | masks[0];
}

LimitsReader selectLimitsReader(int32_t hostBuild) {
    return hostBuild < kBuildAllLimits ? readRotationLimits : readAllLimits;
}

}  // namespace fennrake
