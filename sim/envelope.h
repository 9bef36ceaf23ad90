// One animation envelope of the substitute host: keys kept in time order, evaluated between
// keys the way an animation host does it.
//
// Storage: a doubly linked list of key nodes (stable addresses: a node is a KeyHandle); past a
// few keys indexed by time in sorted runs of contiguous entries, so that keyAt and addKey are
// O(log n) and next/prev are O(1). Key times are matched exactly. The nodes come from blocks of
// the envelope's own (doubling in size, freed with the envelope; the first in one allocation
// with the envelope's header), and each carries a live flag, so `contains` finds the block by
// address and reads the flag, without a set of live nodes. A node holds a key's time, value and
// shape; tension, continuity, bias and the curve parameters live in a record of their own that
// only a key with one of them not zero has (most keys have none), so a plain key takes 48 bytes
// and its index entry 8; an envelope of two keys takes 120 bytes in all.
//
// Curves: the span between two keys takes the shape of the key at its end. Before the first
// key and after the last key the envelope holds the value of that key; with no key it reads 0.
// At a key's own time the value is the key's value exactly.
//   Stepped  holds the first key's value until the end key's time.
//   Linear   straight line between the two keys.
//   TCB      cubic Hermite span whose tangents are Kochanek-Bartels tangents: the first key's
//            outgoing tangent from its tension, continuity and bias, the end key's incoming
//            tangent from its own. The chords to the neighbouring keys are weighted by their
//            durations, so that with continuity 0 the slope (value per second) is the same on
//            both sides of a key however unevenly the keys are spaced. A key with no outer
//            neighbour (first or last key) takes the tangent that gives the curve no curvature
//            at that end, scaled by (1 - tension); two TCB keys alone make a straight line.
//   Hermite  params[3] of the first key is its outgoing slope, params[2] of the end key its
//            incoming slope (value per second); params[0], params[1] are carried but not used.
//   Bezier   a cubic in (time, value) with control points (t0 + k0.params[2], v0 + k0.params[3])
//            and (t1 + k1.params[0], v1 + k1.params[1]). A handle is shortened along its own
//            direction until its time lies inside the span, a handle pointing out of the span
//            becomes vertical (no time offset), and handles that would cross in time are both
//            shortened in proportion until they meet, so that time never runs backwards. The
//            curve's parameter for a time is found by Newton steps inside a bisection bracket.
//            Non-finite handle offsets count as no handle.
//   Shape codes not listed above are evaluated as TCB.
// Non-finite input never crashes or loops: a NaN time is refused by addKey and moveKey and
// evaluates to NaN; a span of infinite length holds its first key's value.
//
// Key handles: a removed node is not freed or reused until 1024 further keys have been removed
// from the same envelope, so `contains` reports a recently removed handle as stale instead of
// mistaking it for a new key. A pointer that is no node of this envelope (another envelope's
// key, or memory the host freed) is recognised by address alone and never read. Change a key's time
// only with moveKey (the index is by time).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

namespace sim {

enum class Shape : int32_t { Tcb = 0, Hermite = 1, Linear = 3, Stepped = 4, Bezier = 5 };

// Every attribute of one key.
struct KeyData {
    double time = 0.0;
    double value = 0.0;
    int32_t shape = 0;
    double tension = 0.0;
    double continuity = 0.0;
    double bias = 0.0;
    std::array<double, 4> params{};

    bool operator==(const KeyData&) const = default;
};

class Envelope {
  public:
    struct Node;

    Envelope();
    ~Envelope();
    Envelope(Envelope&&) noexcept;
    Envelope& operator=(Envelope&&) noexcept;
    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;

    // Adds a key with default attributes (TCB, 0/0/0). A key already at exactly that time
    // keeps its node and attributes and takes the new value.
    Node* addKey(double time, double value);
    // Adds or replaces a key with all of its attributes.
    Node* addKey(const KeyData& key);
    // False (and nothing changed) when the node is not a live key of this envelope.
    bool removeKey(Node* node);
    Node* keyAt(double time) const;
    Node* first() const;
    Node* last() const;
    static Node* next(const Node* node);
    static Node* previous(const Node* node);
    // O(1): whether the node is a live key of this envelope.
    bool contains(const Node* node) const;

    // Every attribute of a key.
    static KeyData data(const Node* node);
    // Sets every attribute of a key but its time, which only moveKey changes (the index is by
    // time); key.time is not read.
    static void setData(Node* node, const KeyData& key);
    // Moves a key to another time, keeping the order (used by writeKeyParam of the time).
    // A key already at the new time is replaced. Returns the node at the new time.
    Node* moveKey(Node* node, double newTime);

    size_t size() const;
    bool empty() const { return size() == 0; }
    double evaluate(double time) const;

    std::vector<KeyData> keys() const;
    void setKeys(const std::vector<KeyData>& keys);
    // Room for this many keys in all: the next block of key nodes holds the ones still missing
    // (at most a block's most), so an envelope filled to a known size wastes no nodes.
    void reserve(size_t keys);
    void clear();

    // Envelope property 3 as readEnvelopeProperty reports it; 0 makes value edits skip it.
    int32_t keyable = 1;

  private:
    struct Impl;
    struct ImplDeleter {
        void operator()(Impl* impl) const;
    };
    std::unique_ptr<Impl, ImplDeleter> impl_;
};

}  // namespace sim
