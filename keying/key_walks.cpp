// Finding, counting, collecting and removing the keys of an envelope around a time range: the
// walks over the host's key list.
#include <cmath>
#include <utility>

#include "keying/primitives.h"

namespace fennrake {

namespace {

double keyTime(const HostEnvelopes* envelopes, EnvelopeHandle envelope, KeyHandle key) {
    double time = 0.0;
    envelopes->readKeyParam(envelope, key, KeyParamTime, &time);
    return time;
}

// Every walk over keys ends where the host's answer does not move on, as where its keys run
// out: a host whose keyAfter answers a key with itself, or with an earlier one (a cycle), would
// otherwise keep a walk going for ever. The walks that read each key's time anyway stop at a
// key that is not later than the one before it (a comparison of two times already read); the
// walk that reads no time compares handles only (countKeysBetween). A host that behaves never
// gives such an answer, so none of this costs it a call.

// The neighbour the host gives of a temporary key; null when it gives the key itself.
KeyHandle neighbourOfTemporary(const HostEnvelopes* envelopes, EnvelopeHandle envelope,
                               KeyHandle temporary, bool after) {
    KeyHandle neighbour = after ? envelopes->keyAfter(envelope, temporary)
                                : envelopes->keyBefore(envelope, temporary);
    return neighbour == temporary ? nullptr : neighbour;
}

// Walks the keys from the envelope's first while each is later than the one before, and gives
// the first key for which stopAt(key, time) is true; null when the keys run out first.
template <typename StopAt>
KeyHandle firstKeyInOrder(const HostEnvelopes* envelopes, EnvelopeHandle envelope, StopAt stopAt) {
    bool started = false;
    double previous = 0.0;
    for (KeyHandle key = envelopes->keyAfter(envelope, nullptr); key != nullptr;
         key = envelopes->keyAfter(envelope, key)) {
        const double t = keyTime(envelopes, envelope, key);
        if (started && !(t > previous)) {
            return nullptr;  // the host's walk does not move on
        }
        if (stopAt(key, t)) {
            return key;
        }
        started = true;
        previous = t;
    }
    return nullptr;
}

// The neighbour of a time that has no key, found through a temporary key there. When the host
// cannot add one, the keys are walked instead.
KeyHandle neighbourOfFreeTime(const HostEnvelopes* envelopes, EnvelopeHandle envelope, double time,
                              bool after) {
    KeyHandle temporary = envelopes->addKey(envelope, time, 0.0);
    if (temporary != nullptr) {
        KeyHandle neighbour = neighbourOfTemporary(envelopes, envelope, temporary, after);
        envelopes->removeKey(envelope, temporary);
        return neighbour;
    }
    if (after) {
        return firstKeyInOrder(envelopes, envelope,
                               [time](KeyHandle, double t) { return t > time; });
    }
    KeyHandle found = nullptr;
    firstKeyInOrder(envelopes, envelope, [time, &found](KeyHandle key, double t) {
        if (t < time) {
            found = key;
        }
        return false;
    });
    return found;
}

// The first key, walking from the first key of the envelope, that lies after the time or up to
// kKeyTimeTolerance before it. Reads only: no key is added or removed on the way.
KeyHandle walkToKeyAtOrAfter(const HostEnvelopes* envelopes, EnvelopeHandle envelope, double time) {
    return firstKeyInOrder(envelopes, envelope, [time](KeyHandle, double t) {
        return t > time || std::fabs(t - time) <= kKeyTimeTolerance;
    });
}

// The keys from `first` to `last`, both included, counted by keyAfter when the host's walk
// moves on at every step. The answers are compared with a marked key that moves to the walk's
// place after 1, 2, 4, ... steps: a walk that comes back to the mark runs in a cycle (or on
// one key) and is counted again by the keys' times, up to the first that is not later than
// the one before it.
int64_t countKeysBetween(const HostEnvelopes* envelopes, EnvelopeHandle envelope, KeyHandle first,
                         KeyHandle last) {
    int64_t count = 1;
    KeyHandle mark = first;
    int64_t stride = 1;
    int64_t sinceMark = 0;
    for (KeyHandle key = first; key != last;) {
        key = envelopes->keyAfter(envelope, key);
        if (key == nullptr) {
            break;  // the host lost the last key: keep the ones that are there
        }
        if (key == mark) {
            count = 1;
            double previous = keyTime(envelopes, envelope, first);
            for (KeyHandle at = first; at != last;) {
                at = envelopes->keyAfter(envelope, at);
                if (at == nullptr) {
                    break;
                }
                const double t = keyTime(envelopes, envelope, at);
                if (!(t > previous)) {
                    break;
                }
                previous = t;
                ++count;
            }
            return count;
        }
        ++count;
        if (++sinceMark == stride) {
            mark = key;
            stride *= 2;
            sinceMark = 0;
        }
    }
    return count;
}

// The same key for a time that has no key, found through one temporary key in O(log n): the
// key after the temporary one, or the earliest of the keys up to kKeyTimeTolerance before it.
KeyHandle firstKeyAroundFreeTime(const HostEnvelopes* envelopes, EnvelopeHandle envelope,
                                 double time) {
    KeyHandle temporary = envelopes->addKey(envelope, time, 0.0);
    if (temporary == nullptr) {
        return walkToKeyAtOrAfter(envelopes, envelope, time);  // the host could not add it
    }
    KeyHandle found = neighbourOfTemporary(envelopes, envelope, temporary, true);
    KeyHandle before = neighbourOfTemporary(envelopes, envelope, temporary, false);
    envelopes->removeKey(envelope, temporary);
    double later = time;  // each key found before must be earlier than the one after it
    while (before != nullptr) {
        const double t = keyTime(envelopes, envelope, before);
        if (!(t < later) || time - t > kKeyTimeTolerance) {
            break;
        }
        found = before;
        later = t;
        before = envelopes->keyBefore(envelope, before);
    }
    return found;
}

}  // namespace

KeyHandle keyAtOrAfter(const HostEnvelopes* envelopes, EnvelopeHandle envelope, double time) {
    if (envelope == nullptr || !std::isfinite(time)) {
        return nullptr;
    }
    if (KeyHandle exact = envelopes->keyAtTime(envelope, time); exact != nullptr) {
        return exact;
    }
    // A walk that only reads, so that the modes that change no key set (the added sequences,
    // and the removal of a range before it is filled) add and remove no key on the way.
    return walkToKeyAtOrAfter(envelopes, envelope, time);
}

void removeKeysInRange(const HostEnvelopes* envelopes, EnvelopeHandle envelope, TimeRange range) {
    if (!std::isfinite(range.from) || !std::isfinite(range.to)) {
        return;
    }
    KeyHandle key = keyAtOrAfter(envelopes, envelope, range.from);
    if (key == nullptr) {
        return;
    }
    double time = keyTime(envelopes, envelope, key);
    while (key != nullptr && !(time > range.to)) {
        // The next key and its time are read before this one goes, so that a next key that
        // is not later (the host's walk does not move on) ends the walk without handing the
        // host a key already removed.
        KeyHandle next = envelopes->keyAfter(envelope, key);
        double nextTime = 0.0;
        if (next != nullptr) {
            nextTime = keyTime(envelopes, envelope, next);
            if (next == key || !(nextTime > time)) {
                next = nullptr;
            }
        }
        envelopes->removeKey(envelope, key);
        key = next;
        time = nextTime;
    }
}

int64_t collectKeysInRange(const HostEnvelopes* envelopes, EnvelopeHandle envelope, TimeRange range,
                           OwnedArray<KeyHandle>& keys) {
    keys.reset();
    // A range whose ends are not finite numbers holds no key that could be found or moved.
    if (envelope == nullptr || !std::isfinite(range.from) || !std::isfinite(range.to)) {
        return 0;
    }
    // A key the host finds at an end counts as lying exactly there. Without one, the range
    // starts at the same key removeKeysInRange starts at (a key up to kKeyTimeTolerance before
    // `from` belongs to the range), so that a copy within one envelope never clears a key it
    // has not read.
    KeyHandle first = envelopes->keyAtTime(envelope, range.from);
    double firstTime = range.from;
    if (first == nullptr) {
        first = firstKeyAroundFreeTime(envelopes, envelope, range.from);
        if (first == nullptr) {
            return 0;
        }
        firstTime = keyTime(envelopes, envelope, first);
    }
    if (firstTime > range.to) {
        return 0;
    }
    KeyHandle last = envelopes->keyAtTime(envelope, range.to);
    double lastTime = range.to;
    if (last == nullptr) {
        last = neighbourOfFreeTime(envelopes, envelope, range.to, false);
        if (last == nullptr) {
            return 0;
        }
        lastTime = keyTime(envelopes, envelope, last);
    }
    if (firstTime > lastTime) {
        return 0;
    }
    const int64_t count = countKeysBetween(envelopes, envelope, first, last);
    OwnedArray<KeyHandle> list = OwnedArray<KeyHandle>::allocate(static_cast<size_t>(count) + 1);
    if (!list) {
        return KeyingOutOfMemory;
    }
    KeyHandle key = first;
    for (int64_t i = 0; i < count; ++i) {
        list[static_cast<size_t>(i)] = key;
        key = envelopes->keyAfter(envelope, key);
    }
    list[static_cast<size_t>(count)] = nullptr;
    keys = std::move(list);
    return count;
}

}  // namespace fennrake
