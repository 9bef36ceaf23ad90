// Curve evaluation of the substitute host's envelopes: the value between two keys in the shape
// of the later one (see sim/envelope.h for the shapes).
#include <cmath>
#include <limits>
#include <optional>

#include "sim/envelope_node.h"

namespace sim::curves {

namespace {

// Iteration bound of the Bezier time solver: bisection halves the bracket each step, so 200
// steps reach the resolution of a double for any finite span.
constexpr int kBezierSolverSteps = 200;

struct HermiteSpan {
    double v0;
    double v1;
    double m0;  // outgoing tangent of the first key, value per unit of the span parameter
    double m1;  // incoming tangent of the second key, same unit
};

double hermite(const HermiteSpan& s, double u) {
    const double u2 = u * u;
    const double u3 = u2 * u;
    const double h00 = 2.0 * u3 - 3.0 * u2 + 1.0;
    const double h10 = u3 - 2.0 * u2 + u;
    const double h01 = -2.0 * u3 + 3.0 * u2;
    const double h11 = u3 - u2;
    return h00 * s.v0 + h10 * s.m0 + h01 * s.v1 + h11 * s.m1;
}

double cubicBezier(double p0, double p1, double p2, double p3, double s) {
    const double r = 1.0 - s;
    return r * r * r * p0 + 3.0 * r * r * s * p1 + 3.0 * r * s * s * p2 + s * s * s * p3;
}

double cubicBezierSlope(double p0, double p1, double p2, double p3, double s) {
    const double r = 1.0 - s;
    return 3.0 * (r * r * (p1 - p0) + 2.0 * r * s * (p2 - p1) + s * s * (p3 - p2));
}

using Node = Envelope::Node;

// Kochanek-Bartels tangent of `key` for the span that starts (outgoing) or ends (incoming) at
// it, in value per second. `before` and `after` are its neighbours (null at an end).
// The classic formula gives a tangent per unit of a uniformly parameterised span; weighting
// the two neighbouring chords by their own durations turns it into a slope per second that
// stays continuous across the key when continuity is 0, whatever the keys' spacing.
double tcbSlope(const KeyData& key, const KeyData* before, const KeyData* after, bool outgoing) {
    const double t = key.tension;
    const double c = key.continuity;
    const double b = key.bias;
    const double dIn = before != nullptr ? key.time - before->time : 0.0;
    const double dOut = after != nullptr ? after->time - key.time : 0.0;
    // Chord slopes (value per second) of the spans before and after the key.
    const double sIn = before != nullptr ? (key.value - before->value) / dIn : 0.0;
    const double sOut = after != nullptr ? (after->value - key.value) / dOut : 0.0;
    double wIn;
    double wOut;
    if (outgoing) {
        wIn = (1.0 - t) * (1.0 + c) * (1.0 + b) / 2.0;
        wOut = (1.0 - t) * (1.0 - c) * (1.0 - b) / 2.0;
    } else {
        wIn = (1.0 - t) * (1.0 - c) * (1.0 + b) / 2.0;
        wOut = (1.0 - t) * (1.0 + c) * (1.0 - b) / 2.0;
    }
    // Per-span-parameter tangent with chords scaled to the span the tangent serves:
    //   m = wIn * (v_k - v_prev) * (2 d / (dIn + dOut)) + wOut * (v_next - v_k) * (...)
    // and as a slope per second (divide by d): 2 (wIn sIn dIn + wOut sOut dOut) / (dIn + dOut).
    return 2.0 * (wIn * sIn * dIn + wOut * sOut * dOut) / (dIn + dOut);
}

double evaluateTcb(const Node* k0, const Node* k1, double u) {
    const KeyData a = Envelope::data(k0);
    const KeyData b = Envelope::data(k1);
    const double d = b.time - a.time;
    const std::optional<KeyData> prevKey =
        k0->prev != nullptr ? std::optional(Envelope::data(k0->prev)) : std::nullopt;
    const std::optional<KeyData> nextKey =
        k1->next != nullptr ? std::optional(Envelope::data(k1->next)) : std::nullopt;
    const KeyData* aPrev = prevKey ? &*prevKey : nullptr;
    const KeyData* bNext = nextKey ? &*nextKey : nullptr;
    const double chord = b.value - a.value;
    double m0 = aPrev != nullptr ? tcbSlope(a, aPrev, &b, true) * d : 0.0;
    double m1 = bNext != nullptr ? tcbSlope(b, &a, bNext, false) * d : 0.0;
    // An end key without its outer neighbour takes the tangent that leaves the curve without
    // curvature there (second derivative 0), scaled by its tension like an inner tangent.
    if (aPrev == nullptr && bNext == nullptr) {
        m0 = chord * (1.0 - a.tension);
        m1 = chord * (1.0 - b.tension);
    } else if (aPrev == nullptr) {
        m0 = (3.0 * chord - m1) / 2.0 * (1.0 - a.tension);
    } else if (bNext == nullptr) {
        m1 = (3.0 * chord - m0) / 2.0 * (1.0 - b.tension);
    }
    return hermite({a.value, b.value, m0, m1}, u);
}

// Handle offsets of one Bezier span end, in time and value.
struct Handle {
    double dt;
    double dv;
};

// Keeps a handle's time offset within [0, span] (outgoing, sign +1) or [-span, 0] (incoming,
// sign -1), shortening it along its own direction so that its slope is kept.
Handle clampHandle(Handle h, double span, double sign) {
    if (!std::isfinite(h.dt) || !std::isfinite(h.dv))
        return {0.0, 0.0};
    if (h.dt * sign < 0.0)
        return {0.0, h.dv};  // pointing out of the span: vertical handle
    const double length = std::fabs(h.dt);
    if (length > span) {
        const double k = span / length;
        return {h.dt * k, h.dv * k};
    }
    return h;
}

double evaluateBezier(const KeyData& a, const KeyData& b, double time) {
    const double span = b.time - a.time;
    Handle out = clampHandle({a.params[2], a.params[3]}, span, 1.0);
    Handle in = clampHandle({b.params[0], b.params[1]}, span, -1.0);
    // Handles that cross in time would make the curve run backwards: shorten both in
    // proportion so that they meet at most.
    const double reach = out.dt - in.dt;
    if (reach > span) {
        const double k = span / reach;
        out = {out.dt * k, out.dv * k};
        in = {in.dt * k, in.dv * k};
    }
    const double x0 = a.time;
    const double x1 = a.time + out.dt;
    const double x2 = b.time + in.dt;
    const double x3 = b.time;
    // x(s) is non-decreasing (x0 <= x1 <= x2 <= x3): solve x(s) = time by Newton steps kept
    // inside a shrinking bisection bracket.
    double lo = 0.0;
    double hi = 1.0;
    double s = (time - x0) / span;
    for (int step = 0; step < kBezierSolverSteps; ++step) {
        const double x = cubicBezier(x0, x1, x2, x3, s);
        const double error = x - time;
        if (error == 0.0)
            break;
        if (error < 0.0) {
            lo = s;
        } else {
            hi = s;
        }
        if (hi - lo <= std::numeric_limits<double>::epsilon())
            break;
        const double slope = cubicBezierSlope(x0, x1, x2, x3, s);
        double nextS = slope > 0.0 ? s - error / slope : lo;
        if (!(nextS > lo && nextS < hi))
            nextS = (lo + hi) / 2.0;
        s = nextS;
    }
    return cubicBezier(a.value, a.value + out.dv, b.value + in.dv, b.value, s);
}

}  // namespace

double evaluateSpan(const Node* k0, const Node* k1, double time) {
    const KeyData a = Envelope::data(k0);
    const KeyData b = Envelope::data(k1);
    const double span = b.time - a.time;
    if (!std::isfinite(span) || span <= 0.0)
        return a.value;
    const double u = (time - a.time) / span;
    switch (static_cast<Shape>(b.shape)) {
        case Shape::Stepped:
            return a.value;
        case Shape::Linear:
            return a.value + (b.value - a.value) * u;
        case Shape::Hermite:
            return hermite({a.value, b.value, a.params[3] * span, b.params[2] * span}, u);
        case Shape::Bezier:
            return evaluateBezier(a, b, time);
        case Shape::Tcb:
        default:  // unknown shapes are treated as TCB, the default shape
            return evaluateTcb(k0, k1, u);
    }
}

}  // namespace sim::curves
