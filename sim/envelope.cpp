// Key storage and curve evaluation of the substitute host's envelopes.
#include "sim/envelope.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

namespace {

// The attributes of a key besides time, value and shape.
struct KeyExtra {
    double tension;
    double continuity;
    double bias;
    std::array<double, 4> params;
};

}  // namespace

struct Envelope::Node {
    double time = 0.0;
    double value = 0.0;
    Node* prev = nullptr;
    Node* next = nullptr;
    std::unique_ptr<KeyExtra> extra;  // null while every one of them is zero (by the bits)
    int32_t shape = 0;
    bool live = false;  // a key of the envelope now (false: never used, or removed)
};

namespace {

// Removed nodes are kept (not freed, not reused) until this many more keys have been removed
// from the same envelope, so that a stale key handle does not alias a new key of this
// envelope at once and `contains` can report it as stale.
constexpr size_t kQuarantinedNodes = 1024;

// Key nodes live in blocks that never move and are freed only with the envelope; a block
// holds twice the nodes of the one before it, from kFirstBlockNodes up to kMaxBlockNodes.
constexpr size_t kFirstBlockNodes = 4;
constexpr size_t kMaxBlockNodes = 4096;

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

}  // namespace

// The keys of an envelope by time: runs of at most kChunkEntries node entries, each
// run sorted and the runs in time order, with the last time of every run beside them for the
// search. Finding a time is a binary search over the runs' last times (contiguous) and one
// inside a run (reading the times from the nodes, which sit together in their blocks); adding or
// removing an entry moves at most one run's entries (a run splits in two when it overflows and goes
// when it empties), so every operation is O(log n) plus a bounded move, whatever the number of
// keys. Times are compared with <, so -0 and +0 are one time, and the index never holds NaN.
class TimeIndex {
  public:
    // The node at exactly `time`, or null.
    Envelope::Node* find(double time) const {
        const size_t c = runFor(time);
        if (c == runs_.size())
            return nullptr;
        const Run& run = runs_[c];
        const auto it = lowerBound(run, time);
        return it != run.end() && !(time < it->time()) ? it->node : nullptr;
    }

    // The node of the first entry later than `time`, or null.
    Envelope::Node* firstAfter(double time) const {
        auto c = static_cast<size_t>(std::upper_bound(lastTimes_.begin(), lastTimes_.end(), time) -
                                     lastTimes_.begin());
        if (c == runs_.size())
            return nullptr;
        const Run& run = runs_[c];
        return std::upper_bound(run.begin(), run.end(), time,
                                [](double t, const Entry& e) { return t < e.time(); })
            ->node;
    }

    // Adds an entry at `time`, which must be absent. Returns the node of the entry after it,
    // or null when it is the last.
    Envelope::Node* insert(double time, Envelope::Node* node) {
        if (runs_.empty()) {
            runs_.emplace_back();  // grows with its keys: most envelopes hold a few
            runs_.back().reserve(std::min(firstRunRoom_, kChunkEntries + 1));
            lastTimes_.push_back(time);
        }
        // A time after every run's last goes at the end of the last run.
        const size_t c = std::min(runFor(time), runs_.size() - 1);
        Run& run = runs_[c];
        const auto at = run.insert(lowerBound(run, time), Entry{node});
        const auto position = static_cast<size_t>(at - run.begin());
        Envelope::Node* after = position + 1 < run.size() ? run[position + 1].node
                                : c + 1 < runs_.size()    ? runs_[c + 1].front().node
                                                          : nullptr;
        lastTimes_[c] = run.back().time();
        if (run.size() > kChunkEntries)
            split(c);
        ++size_;
        return after;
    }

    // Removes the entry at `time`, when there is one.
    void erase(double time) {
        const size_t c = runFor(time);
        if (c == runs_.size())
            return;
        Run& run = runs_[c];
        const auto it = lowerBound(run, time);
        if (it == run.end() || time < it->time())
            return;
        run.erase(it);
        --size_;
        if (run.empty()) {
            runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(c));
            lastTimes_.erase(lastTimes_.begin() + static_cast<std::ptrdiff_t>(c));
        } else {
            lastTimes_[c] = run.back().time();
        }
    }

    size_t size() const { return size_; }
    // Room for this many entries in the first run, when it is made.
    void reserveFirstRun(size_t entries) { firstRunRoom_ = entries; }

  private:
    // The time of an entry is its node's: an entry is the node's address alone (8 bytes), at
    // the cost of reading the node in the search within a run.
    struct Entry {
        Envelope::Node* node;
        double time() const { return node->time; }
    };
    using Run = std::vector<Entry>;
    // 64 entries of 8 bytes: a run is half a kilobyte, moved in a few cache lines.
    static constexpr size_t kChunkEntries = 64;

    static Run::const_iterator lowerBound(const Run& run, double time) {
        return std::lower_bound(run.begin(), run.end(), time,
                                [](const Entry& e, double t) { return e.time() < t; });
    }
    static Run::iterator lowerBound(Run& run, double time) {
        return std::lower_bound(run.begin(), run.end(), time,
                                [](const Entry& e, double t) { return e.time() < t; });
    }

    // The first run whose last time is not before `time` (runs_.size() when there is none).
    size_t runFor(double time) const {
        return static_cast<size_t>(std::lower_bound(lastTimes_.begin(), lastTimes_.end(), time) -
                                   lastTimes_.begin());
    }

    // Moves the upper half of an overflowing run into a new run after it.
    void split(size_t c) {
        Run upper;
        upper.reserve(kChunkEntries + 1);
        const auto half = static_cast<std::ptrdiff_t>(runs_[c].size() / 2);
        upper.assign(runs_[c].begin() + half, runs_[c].end());
        runs_[c].erase(runs_[c].begin() + half, runs_[c].end());
        lastTimes_[c] = runs_[c].back().time();
        const double upperLast = upper.back().time();
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(upper));
        lastTimes_.insert(lastTimes_.begin() + static_cast<std::ptrdiff_t>(c) + 1, upperLast);
    }

    std::vector<Run> runs_;
    std::vector<double> lastTimes_;  // runs_[c].back().time(), for every c
    size_t size_ = 0;
    size_t firstRunRoom_ = 0;
};

struct Envelope::Impl {
    struct Block {
        std::unique_ptr<Node[]> nodes;
        size_t size;  // nodes in the block
    };
    struct BlockRange {
        uintptr_t start;
        size_t size;  // nodes
    };

    TimeIndex index;
    std::vector<Block> blocks;  // every node ever made, live or dead
    // The blocks by start address, to tell whether a pointer is one of this envelope's nodes
    // without reading through it.
    std::vector<BlockRange> blocksByAddress;
    size_t usedInLastBlock = 0;
    size_t reserved = 0;  // nodes the next new block should hold (0: the doubling rule)
    // Removed nodes, oldest first from deadFirst on (a queue in one vector, made only when a
    // key is first removed: most envelopes never lose a key).
    std::vector<Node*> dead;
    size_t deadFirst = 0;
    Node* head = nullptr;
    Node* tail = nullptr;

    Node* makeNode() {
        if (dead.size() - deadFirst > kQuarantinedNodes) {
            Node* node = dead[deadFirst++];
            if (deadFirst > kQuarantinedNodes) {  // drop the taken half: amortised O(1)
                dead.erase(dead.begin(), dead.begin() + static_cast<std::ptrdiff_t>(deadFirst));
                deadFirst = 0;
            }
            *node = Node{};
            return node;
        }
        if (blocks.empty() || usedInLastBlock == blocks.back().size) {
            const size_t doubling = blocks.empty()
                                        ? kFirstBlockNodes
                                        : std::min(2 * blocks.back().size, kMaxBlockNodes);
            const size_t size = reserved > 0 ? std::min(reserved, kMaxBlockNodes) : doubling;
            reserved = 0;
            blocks.push_back({std::make_unique<Node[]>(size), size});
            const BlockRange range{reinterpret_cast<uintptr_t>(blocks.back().nodes.get()), size};
            blocksByAddress.insert(
                std::upper_bound(blocksByAddress.begin(), blocksByAddress.end(), range.start,
                                 [](uintptr_t a, const BlockRange& b) { return a < b.start; }),
                range);
            usedInLastBlock = 0;
        }
        return &blocks.back().nodes[usedInLastBlock++];
    }

    // Whether the address is that of a node in one of this envelope's blocks (live or not).
    bool owns(const Node* node) const {
        const auto address = reinterpret_cast<uintptr_t>(node);
        auto it = std::upper_bound(blocksByAddress.begin(), blocksByAddress.end(), address,
                                   [](uintptr_t a, const BlockRange& b) { return a < b.start; });
        if (it == blocksByAddress.begin())
            return false;
        --it;
        const uintptr_t offset = address - it->start;
        return offset < it->size * sizeof(Node) && offset % sizeof(Node) == 0;
    }

    // Links a fresh node in before `after` (or at the end for null).
    void linkBefore(Node* node, Node* after) {
        node->next = after;
        node->prev = after != nullptr ? after->prev : tail;
        if (node->prev != nullptr) {
            node->prev->next = node;
        } else {
            head = node;
        }
        if (after != nullptr) {
            after->prev = node;
        } else {
            tail = node;
        }
    }

    void unlink(Node* node) {
        if (node->prev != nullptr) {
            node->prev->next = node->next;
        } else {
            head = node->next;
        }
        if (node->next != nullptr) {
            node->next->prev = node->prev;
        } else {
            tail = node->prev;
        }
        node->prev = nullptr;
        node->next = nullptr;
    }

    // Inserts a node at its time (which must be absent from the index).
    void insert(Node* node) {
        linkBefore(node, index.insert(node->time, node));
        node->live = true;
    }

    void retire(Node* node) {
        index.erase(node->time);
        unlink(node);
        node->live = false;
        dead.push_back(node);
    }
};

// The key storage is made with the first key: most channels of a scene never hold one.
Envelope::Envelope() = default;
Envelope::~Envelope() = default;
Envelope::Envelope(Envelope&& other) noexcept
    : keyable(other.keyable), impl_(std::move(other.impl_)) {}
Envelope& Envelope::operator=(Envelope&& other) noexcept {
    impl_ = std::move(other.impl_);
    keyable = other.keyable;
    return *this;
}

Envelope::Node* Envelope::addKey(double time, double value) {
    KeyData key;
    key.time = time;
    key.value = value;
    if (!impl_)
        impl_ = std::make_unique<Impl>();
    if (Node* existing = keyAt(time)) {
        existing->value = value;
        return existing;
    }
    return addKey(key);
}

Envelope::Node* Envelope::addKey(const KeyData& key) {
    if (std::isnan(key.time))
        return nullptr;  // a NaN time has no place in the order
    if (!impl_)
        impl_ = std::make_unique<Impl>();
    if (Node* existing = keyAt(key.time)) {
        setData(existing, key);
        return existing;
    }
    Node* node = impl_->makeNode();
    node->time = key.time;
    setData(node, key);
    impl_->insert(node);
    return node;
}

bool Envelope::removeKey(Node* node) {
    if (!contains(node))
        return false;
    impl_->retire(node);
    return true;
}

Envelope::Node* Envelope::keyAt(double time) const {
    if (!impl_ || std::isnan(time))
        return nullptr;
    return impl_->index.find(time);
}

Envelope::Node* Envelope::first() const {
    return impl_ ? impl_->head : nullptr;
}
Envelope::Node* Envelope::last() const {
    return impl_ ? impl_->tail : nullptr;
}
Envelope::Node* Envelope::next(const Node* node) {
    return node != nullptr ? node->next : nullptr;
}
Envelope::Node* Envelope::previous(const Node* node) {
    return node != nullptr ? node->prev : nullptr;
}

bool Envelope::contains(const Node* node) const {
    return node != nullptr && impl_ && impl_->owns(node) && node->live;
}

KeyData Envelope::data(const Node* node) {
    KeyData key;
    key.time = node->time;
    key.value = node->value;
    key.shape = node->shape;
    if (node->extra) {
        key.tension = node->extra->tension;
        key.continuity = node->extra->continuity;
        key.bias = node->extra->bias;
        key.params = node->extra->params;
    }
    return key;
}

void Envelope::setData(Node* node, const KeyData& key) {
    node->value = key.value;
    node->shape = key.shape;
    const std::array<double, 7> rest = {key.tension,   key.continuity, key.bias,     key.params[0],
                                        key.params[1], key.params[2],  key.params[3]};
    const bool none = std::all_of(rest.begin(), rest.end(),
                                  [](double v) { return std::bit_cast<uint64_t>(v) == 0; });
    if (none) {
        node->extra.reset();
        return;
    }
    if (!node->extra) {
        node->extra = std::make_unique<KeyExtra>();
    }
    *node->extra = {key.tension, key.continuity, key.bias, key.params};
}

Envelope::Node* Envelope::moveKey(Node* node, double newTime) {
    if (!contains(node) || std::isnan(newTime))
        return nullptr;
    if (node->time == newTime)
        return node;
    if (Node* occupant = keyAt(newTime))
        impl_->retire(occupant);
    impl_->index.erase(node->time);
    impl_->unlink(node);
    node->live = false;
    node->time = newTime;
    impl_->insert(node);
    return node;
}

size_t Envelope::size() const {
    return impl_ ? impl_->index.size() : 0;
}

std::vector<KeyData> Envelope::keys() const {
    std::vector<KeyData> out;
    out.reserve(size());
    for (const Node* n = first(); n != nullptr; n = n->next)
        out.push_back(data(n));
    return out;
}

void Envelope::reserve(size_t keys) {
    if (!impl_)
        impl_ = std::make_unique<Impl>();
    const size_t room =
        impl_->blocks.empty() ? 0 : impl_->blocks.back().size - impl_->usedInLastBlock;
    impl_->reserved = keys > size() + room ? keys - size() - room : 0;
    impl_->index.reserveFirstRun(keys);
}

void Envelope::setKeys(const std::vector<KeyData>& keys) {
    clear();
    reserve(keys.size());
    for (const KeyData& key : keys)
        addKey(key);
}

void Envelope::clear() {
    while (Node* n = first())
        removeKey(n);
}

namespace {

using Node = Envelope::Node;

struct KeyView {
    double time;
    double value;
};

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

}  // namespace

double Envelope::evaluate(double time) const {
    const Node* head = first();
    if (head == nullptr)
        return 0.0;
    if (std::isnan(time))
        return std::numeric_limits<double>::quiet_NaN();
    if (time <= head->time)
        return head->value;
    const Node* tail = last();
    if (time >= tail->time)
        return tail->value;
    const Node* k1 = impl_->index.firstAfter(time);  // the first key after `time`; exists here
    const Node* k0 = k1->prev;
    if (k0->time == time)
        return k0->value;
    return evaluateSpan(k0, k1, time);
}

}  // namespace sim
