// The key node of an envelope, shared by the key storage (sim/envelope.cpp) and the curves
// (sim/envelope_curves.cpp): time, value and shape, the links to its neighbours in time order
// and a live flag in 48 bytes; tension, continuity, bias and the curve parameters in a record of
// their own that only a key with one of them not zero has.
#pragma once

#include <array>
#include <memory>

#include "sim/envelope.h"

namespace sim {

// The attributes of a key besides time, value and shape.
struct KeyExtra {
    double tension;
    double continuity;
    double bias;
    std::array<double, 4> params;
};

struct Envelope::Node {
    double time = 0.0;
    double value = 0.0;
    Node* prev = nullptr;
    Node* next = nullptr;
    std::unique_ptr<KeyExtra> extra;  // null while every one of them is zero (by the bits)
    int32_t shape = 0;
    bool live = false;  // a key of the envelope now (false: never used, or removed)
};

namespace curves {

// The value between two neighbouring keys k0 and k1 (k0->time < time < k1->time), in the shape
// of k1 (see sim/envelope.h).
double evaluateSpan(const Envelope::Node* k0, const Envelope::Node* k1, double time);

}  // namespace curves

}  // namespace sim
