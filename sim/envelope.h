// One animation envelope of the substitute host: keys kept in time order, evaluated between
// keys the way an animation host does it.
//
// Storage: a doubly linked list of key nodes (stable addresses: a node is a KeyHandle) indexed
// by an ordered map from time to node, so that keyAt and addKey are O(log n) and next/prev are
// O(1). Key times are matched exactly.
//
// Curves: the span between two keys takes the shape of the key at its end. Before the first
// key and after the last key the envelope holds the value of that key. Curve parameters:
//   Hermite  params[2], params[3]: incoming and outgoing slope (value per second);
//            params[0], params[1] are carried but not used for evaluation.
//   Bezier   params[0], params[1]: time and value offsets of the incoming handle;
//            params[2], params[3]: time and value offsets of the outgoing handle.
//   TCB      tension, continuity and bias (Kochanek-Bartels tangents).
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

    static KeyData& data(Node* node);
    static const KeyData& data(const Node* node);
    // Moves a key to another time, keeping the order (used by writeKeyParam of the time).
    // A key already at the new time is replaced. Returns the node at the new time.
    Node* moveKey(Node* node, double newTime);

    size_t size() const;
    bool empty() const { return size() == 0; }
    double evaluate(double time) const;

    std::vector<KeyData> keys() const;
    void setKeys(const std::vector<KeyData>& keys);
    void clear();

    // Envelope property 3 as readEnvelopeProperty reports it; 0 makes value edits skip it.
    int32_t keyable = 1;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
