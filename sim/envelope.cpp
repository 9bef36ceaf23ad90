// Key storage of the substitute host's envelopes: key nodes in blocks that never move, linked in
// time order. An envelope's storage is one allocation made with its first key (most channels of
// a scene never hold one): a header and the first block of nodes, sized for the keys reserved
// (a channel read from a file) or for a few. Up to kScanKeys keys, a time is found by walking
// the list from its end (keys mostly arrive in time order, each after the last); past that, a
// time index (sim/envelope_index.h) is made. More blocks, the index and the queue of removed
// nodes live in a part of their own, made only when an envelope grows past its first block, holds
// more keys or loses one. A channel of two keys takes 120 bytes in all.
#include "sim/envelope.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "sim/envelope_index.h"
#include "sim/envelope_node.h"

namespace sim {

namespace {

// Removed nodes are kept (not freed, not reused) until this many more keys have been removed
// from the same envelope, so that a stale key handle does not alias a new key of this
// envelope at once and `contains` can report it as stale.
constexpr size_t kQuarantinedNodes = 1024;

// Key nodes live in blocks that never move and are freed only with the envelope; a block
// holds twice the nodes of the one before it, from kFirstBlockNodes up to kMaxBlockNodes.
constexpr size_t kFirstBlockNodes = 4;
constexpr size_t kMaxBlockNodes = 4096;

// An envelope of at most this many keys has no time index: a search walks its list.
constexpr size_t kScanKeys = 8;

using Node = Envelope::Node;

// The part of an envelope's storage beyond its first block.
struct Growth {
    struct Block {
        std::unique_ptr<Node[]> nodes;
        size_t size;  // nodes in the block
    };
    struct BlockRange {
        uintptr_t start;
        size_t size;  // nodes
    };

    Node* tail = nullptr;  // the last key (without this part, found from the first)
    size_t reserved = 0;   // nodes the next new block should hold (0: the doubling rule)
    TimeIndex index;
    bool indexed = false;       // the index holds every key (made once, kept)
    std::vector<Block> blocks;  // the blocks after the first, every node ever made in them
    // The same by start address, to tell whether a pointer is one of them without reading it.
    std::vector<BlockRange> blocksByAddress;
    size_t usedInLastBlock = 0;
    // Removed nodes, oldest first from deadFirst on (a queue in one vector).
    std::vector<Node*> dead;
    size_t deadFirst = 0;

    bool owns(uintptr_t address) const {
        auto it = std::upper_bound(blocksByAddress.begin(), blocksByAddress.end(), address,
                                   [](uintptr_t a, const BlockRange& b) { return a < b.start; });
        if (it == blocksByAddress.begin())
            return false;
        --it;
        const uintptr_t offset = address - it->start;
        return offset < it->size * sizeof(Node) && offset % sizeof(Node) == 0;
    }

    Node* newBlock(size_t size) {
        blocks.push_back({std::make_unique<Node[]>(size), size});
        const BlockRange range{reinterpret_cast<uintptr_t>(blocks.back().nodes.get()), size};
        blocksByAddress.insert(
            std::upper_bound(blocksByAddress.begin(), blocksByAddress.end(), range.start,
                             [](uintptr_t a, const BlockRange& b) { return a < b.start; }),
            range);
        usedInLastBlock = 1;
        return &blocks.back().nodes[0];
    }
};

}  // namespace

// The header of an envelope's storage (24 bytes); its first block of nodes follows it in the
// same allocation. Without the growth part, the first block holds at most kScanKeys nodes, so
// every walk of the list is short.
struct Envelope::Impl {
    Node* head = nullptr;
    std::unique_ptr<Growth> growth;
    uint32_t size = 0;  // live keys
    uint16_t firstBlockNodes = 0;
    uint16_t usedInFirstBlock = 0;

    // Where the first block begins: after the header, aligned for a node.
    static constexpr size_t nodesOffset() {
        return (sizeof(Impl) + alignof(Node) - 1) / alignof(Node) * alignof(Node);
    }

    static Impl* make(size_t nodes) {
        nodes = std::clamp<size_t>(nodes, 1, kMaxBlockNodes);
        void* memory = ::operator new(nodesOffset() + nodes * sizeof(Node));
        Impl* impl = new (memory) Impl();
        impl->firstBlockNodes = static_cast<uint16_t>(nodes);
        Node* block = impl->firstBlock();
        for (size_t i = 0; i < nodes; ++i)
            new (block + i) Node();
        return impl;
    }

    static void destroy(Impl* impl) {
        Node* block = impl->firstBlock();
        for (size_t i = 0; i < impl->firstBlockNodes; ++i)
            block[i].~Node();
        impl->~Impl();
        ::operator delete(impl);
    }

    Node* firstBlock() {
        return std::launder(reinterpret_cast<Node*>(reinterpret_cast<char*>(this) + nodesOffset()));
    }
    const Node* firstBlock() const { return const_cast<Impl*>(this)->firstBlock(); }

    Growth& grown() {
        if (!growth) {
            Node* last = tail();
            growth = std::make_unique<Growth>();
            growth->tail = last;
        }
        return *growth;
    }

    Node* tail() const {
        if (growth)
            return growth->tail;
        Node* node = head;
        while (node != nullptr && node->next != nullptr)
            node = node->next;
        return node;
    }
    void setTail(Node* node) {
        if (growth)
            growth->tail = node;
    }
    bool indexed() const { return growth && growth->indexed; }

    // Free nodes left in the block new nodes come from now.
    size_t room() const {
        if (growth && !growth->blocks.empty())
            return growth->blocks.back().size - growth->usedInLastBlock;
        return firstBlockNodes - usedInFirstBlock;
    }

    Node* makeNode() {
        if (growth && growth->dead.size() - growth->deadFirst > kQuarantinedNodes) {
            Growth& g = *growth;
            Node* node = g.dead[g.deadFirst++];
            if (g.deadFirst > kQuarantinedNodes) {  // drop the taken half: amortised O(1)
                g.dead.erase(g.dead.begin(),
                             g.dead.begin() + static_cast<std::ptrdiff_t>(g.deadFirst));
                g.deadFirst = 0;
            }
            *node = Node{};
            return node;
        }
        if (usedInFirstBlock < firstBlockNodes)
            return &firstBlock()[usedInFirstBlock++];
        Growth& g = grown();
        if (!g.blocks.empty() && g.usedInLastBlock < g.blocks.back().size)
            return &g.blocks.back().nodes[g.usedInLastBlock++];
        const size_t before = g.blocks.empty() ? firstBlockNodes : g.blocks.back().size;
        const size_t size = g.reserved > 0 ? std::min(g.reserved, kMaxBlockNodes)
                                           : std::min(2 * before, kMaxBlockNodes);
        g.reserved = 0;
        return g.newBlock(size);
    }

    // Whether the address is that of a node in one of this envelope's blocks (live or not).
    bool owns(const Node* node) const {
        const auto address = reinterpret_cast<uintptr_t>(node);
        const auto first = reinterpret_cast<uintptr_t>(firstBlock());
        const uintptr_t offset = address - first;
        if (address >= first && offset < firstBlockNodes * sizeof(Node))
            return offset % sizeof(Node) == 0;
        return growth && growth->owns(address);
    }

    // The key at exactly `time`, or null.
    Node* find(double time) const {
        if (indexed())
            return growth->index.find(time);
        Node* node = head;
        while (node != nullptr && node->time < time)
            node = node->next;
        return node != nullptr && !(time < node->time) ? node : nullptr;
    }

    // The first key later than `time`, which must lie between the first key and the last.
    Node* firstAfter(double time) const {
        if (indexed())
            return growth->index.firstAfter(time);
        Node* node = head;
        while (!(time < node->time))
            node = node->next;
        return node;
    }

    // Makes the time index of every key, with room in its first run for `keys` entries.
    void makeIndex(size_t keys) {
        Growth& g = grown();
        if (g.indexed)
            return;
        g.index.reserveFirstRun(keys);
        g.index.build(head, size);
        g.indexed = true;
    }

    // Links a fresh node in before `after` (or at the end for null).
    void linkBefore(Node* node, Node* after) {
        node->next = after;
        node->prev = after != nullptr ? after->prev : tail();
        if (node->prev != nullptr) {
            node->prev->next = node;
        } else {
            head = node;
        }
        if (after != nullptr) {
            after->prev = node;
        } else {
            setTail(node);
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
            setTail(node->prev);
        }
        node->prev = nullptr;
        node->next = nullptr;
    }

    // Inserts a node at its time (which must be absent).
    void insert(Node* node) {
        Node* after = nullptr;
        if (indexed()) {
            after = growth->index.insert(node->time, node);
        } else {
            after = head;
            while (after != nullptr && !(node->time < after->time))
                after = after->next;
        }
        linkBefore(node, after);
        node->live = true;
        ++size;
        if (!indexed() && size > kScanKeys)
            makeIndex(size);
    }

    // Adds a node later than every key at the end.
    void append(Node* node) {
        if (indexed())
            growth->index.append(node->time, node);
        linkBefore(node, nullptr);
        node->live = true;
        ++size;
        if (!indexed() && size > kScanKeys)
            makeIndex(size);
    }

    // Takes a live node out of the order (it stays in its block, not live).
    void detach(Node* node) {
        if (indexed())
            growth->index.erase(node->time);
        unlink(node);
        node->live = false;
        --size;
    }

    void retire(Node* node) {
        detach(node);
        grown().dead.push_back(node);
    }
};

void Envelope::ImplDeleter::operator()(Impl* impl) const {
    Impl::destroy(impl);
}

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
        impl_.reset(Impl::make(kFirstBlockNodes));
    // Keys mostly come in time order (a file, a copy): one after the last needs no search.
    const Node* last = impl_->tail();
    const bool after = last == nullptr || last->time < key.time;
    if (!after) {
        if (Node* existing = keyAt(key.time)) {
            setData(existing, key);
            return existing;
        }
    }
    Node* node = impl_->makeNode();
    node->time = key.time;
    setData(node, key);
    if (after) {
        impl_->append(node);
    } else {
        impl_->insert(node);
    }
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
    return impl_->find(time);
}

Envelope::Node* Envelope::first() const {
    return impl_ ? impl_->head : nullptr;
}
Envelope::Node* Envelope::last() const {
    return impl_ ? impl_->tail() : nullptr;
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
    impl_->detach(node);
    node->time = newTime;
    impl_->insert(node);
    return node;
}

size_t Envelope::size() const {
    return impl_ ? impl_->size : 0;
}

std::vector<KeyData> Envelope::keys() const {
    std::vector<KeyData> out;
    out.reserve(size());
    for (const Node* n = first(); n != nullptr; n = n->next)
        out.push_back(data(n));
    return out;
}

void Envelope::reserve(size_t keys) {
    if (!impl_) {
        impl_.reset(Impl::make(keys > 0 ? keys : kFirstBlockNodes));
    } else {
        const size_t room = impl_->room();
        const size_t missing = keys > size() + room ? keys - size() - room : 0;
        if (missing > 0 || impl_->growth)
            impl_->grown().reserved = missing;
    }
    if (keys > kScanKeys)
        impl_->makeIndex(keys);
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
    const Node* k1 = impl_->firstAfter(time);  // the first key after `time`; exists here
    const Node* k0 = k1->prev;
    if (k0->time == time)
        return k0->value;
    return curves::evaluateSpan(k0, k1, time);
}

}  // namespace sim
