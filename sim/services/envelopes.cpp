// "Animation Envelopes": envelope values, and the keys of an envelope: adding, removing,
// finding (keyAtTime, keyAfter, keyBefore) and reading or writing their parameters.
//
// Envelope handles come from the handle registry; key handles are the envelope's own nodes,
// checked with Envelope::contains. A null, foreign or stale handle, a key parameter outside
// 0..9 or a null value pointer is recorded as a violation and answered with null or 0.
#include <cmath>
#include <cstring>

#include "sim/change_journal.h"
#include "sim/host/host_parts.h"

namespace sim {

namespace {

// Upper bound of the check in enterKeyParamCall. doubleField turns codes without a case of their
// own into an array index, so raising this lets larger indexes through.
constexpr int32_t kMaxKeyParam = 9;

// The registry entry names an item and a slot, and the pair picks the envelope. Null means the
// registry refused the handle, so callers only have to return their failure answer.
Envelope* envelopeOf(HostParts& parts, EnvelopeHandle handle, const char* operation) {
    Handle* h = parts.handles.checked(handle, Handle::Kind::Envelope, operation, "envelope handle");
    return h != nullptr ? &h->item()->envelope(h->slot) : nullptr;
}

// A key handle is the node's address itself, so contains has to accept it before anything reads
// through the pointer. A key that is live in another envelope is refused as well.
Envelope::Node* keyOf(HostParts& parts, const Envelope& envelope, KeyHandle handle,
                      const char* operation) {
    auto* node = reinterpret_cast<Envelope::Node*>(handle);
    if (node == nullptr) {
        parts.host.recordViolation(std::string(operation) + ": null key handle");
        return nullptr;
    }
    if (!envelope.contains(node)) {
        parts.host.recordViolation(std::string(operation) + ": stale or foreign key handle " +
                                   hexOf(reinterpret_cast<uintptr_t>(handle)));
        return nullptr;
    }
    return node;
}

// The reverse of the cast in keyOf. A null node becomes a null handle, so a null result passes
// through unchanged.
KeyHandle handleOf(Envelope::Node* node) {
    return reinterpret_cast<KeyHandle>(node);
}

// An entry point's start: the current host's parts (the call counted, in `counter` too), and
// the checked envelope.
Envelope* enterEnvelopeCall(HostParts*& parts, EnvelopeHandle handle, const char* operation,
                            uint64_t CallCounts::*counter = nullptr) {
    // parts is set before the envelope is looked up. A non-null envelope therefore implies a
    // non-null parts, which is why callers test only the envelope.
    parts = enterCall(counter);
    return parts != nullptr ? envelopeOf(*parts, handle, operation) : nullptr;
}

// The same for an entry point that writes: the channel is noted in the run's journal first.
Envelope* enterEnvelopeWrite(HostParts*& parts, EnvelopeHandle handle, const char* operation,
                             uint64_t CallCounts::*counter) {
    // The call is counted before the handle is checked, so a refused write still shows in the
    // counter.
    parts = enterCall(counter);
    if (parts == nullptr)
        return nullptr;
    Handle* h =
        parts->handles.checked(handle, Handle::Kind::Envelope, operation, "envelope handle");
    if (h == nullptr)
        return nullptr;
    // Noted before the envelope is handed out, so the journal hears of the channel ahead of the
    // change. A write refused later, such as addKey with a NaN time, has been noted all the same.
    if (parts->journal != nullptr)
        parts->journal->noteChannel(*h->item(), h->slot);
    return &h->item()->envelope(h->slot);
}

double envelopeValueAt(EnvelopeHandle handle, double time) {
    HostParts* parts = nullptr;
    Envelope* env = enterEnvelopeCall(parts, handle, "envelopeValueAt", &CallCounts::evaluations);
    // 0.0 also stands for a refused call, so the caller can't tell it from an envelope that is
    // really 0 at that time.
    return env != nullptr ? env->evaluate(time) : 0.0;
}

KeyHandle addKey(EnvelopeHandle handle, double time, double value) {
    HostParts* parts = nullptr;
    Envelope* env = enterEnvelopeWrite(parts, handle, "addKey", &CallCounts::keyAdds);
    if (env == nullptr)
        return nullptr;
    // NaN compares false with every time, so such a key could be neither ordered nor found by its
    // time. Only the time is tested here; the value is passed on as given.
    if (std::isnan(time)) {
        parts->host.recordViolation("addKey: time is not a number");
        return nullptr;
    }
    return handleOf(env->addKey(time, value));
}

int32_t removeKey(EnvelopeHandle handle, KeyHandle keyHandle) {
    HostParts* parts = nullptr;
    Envelope* env = enterEnvelopeWrite(parts, handle, "removeKey", &CallCounts::keyRemoves);
    if (env == nullptr)
        return 0;
    // Membership is settled first, so removeKey is handed only a node that belongs to this
    // envelope.
    Envelope::Node* node = keyOf(*parts, *env, keyHandle, "removeKey");
    if (node == nullptr)
        return 0;
    return env->removeKey(node) ? 1 : 0;
}

KeyHandle keyAtTime(EnvelopeHandle handle, double time) {
    HostParts* parts = nullptr;
    Envelope* env = enterEnvelopeCall(parts, handle, "keyAtTime", &CallCounts::keySearches);
    return env != nullptr ? handleOf(env->keyAt(time)) : nullptr;
}

// The first key for a null key handle.
KeyHandle keyAfter(EnvelopeHandle handle, KeyHandle keyHandle) {
    HostParts* parts = nullptr;
    Envelope* env = enterEnvelopeCall(parts, handle, "keyAfter", &CallCounts::keySearches);
    if (env == nullptr)
        return nullptr;
    // Tested before keyOf, which would record null as a violation. A walk starts with null and
    // passes each answer back in; it has to stop at a null answer, since passing that in starts
    // again at the first key.
    if (keyHandle == nullptr)
        return handleOf(env->first());
    Envelope::Node* node = keyOf(*parts, *env, keyHandle, "keyAfter");
    return node != nullptr ? handleOf(Envelope::next(node)) : nullptr;
}

KeyHandle keyBefore(EnvelopeHandle handle, KeyHandle keyHandle) {
    HostParts* parts = nullptr;
    Envelope* env = enterEnvelopeCall(parts, handle, "keyBefore", &CallCounts::keySearches);
    if (env == nullptr)
        return nullptr;
    // Unlike in keyAfter, null is no shorthand here: keyOf records it as a violation, and there is
    // no way to ask for the last key.
    Envelope::Node* node = keyOf(*parts, *env, keyHandle, "keyBefore");
    return node != nullptr ? handleOf(Envelope::previous(node)) : nullptr;
}

// The start of readKeyParam and writeKeyParam: the call counted, then the key, after checking
// the envelope, the key and the parameter.
Envelope::Node* enterKeyParamCall(HostParts*& parts, Envelope*& env, EnvelopeHandle handle,
                                  KeyHandle keyHandle, int32_t param, const void* value,
                                  const char* operation, uint64_t CallCounts::*counter,
                                  bool writes) {
    // A write notes its channel in the journal at this point, before the key, parameter and
    // pointer are checked. Each check below returns at once, so a call with several faults records
    // only the first.
    env = writes ? enterEnvelopeWrite(parts, handle, operation, counter)
                 : enterEnvelopeCall(parts, handle, operation, counter);
    if (env == nullptr)
        return nullptr;
    Envelope::Node* node = keyOf(*parts, *env, keyHandle, operation);
    if (node == nullptr)
        return nullptr;
    // Both ends are tested because the parameter is signed and doubleField does no range check of
    // its own.
    if (param < 0 || param > kMaxKeyParam) {
        parts->host.recordViolation(std::string(operation) + ": key parameter " +
                                    std::to_string(param));
        return nullptr;
    }
    // Only null can be detected. The caller must point at storage of the parameter's type: the
    // shape field's type for KeyParamShape, a double for the others.
    if (value == nullptr) {
        parts->host.recordViolation(std::string(operation) + ": null value pointer");
        return nullptr;
    }
    return node;
}

// Points into the caller's KeyData, so a write through it reaches the key only once setData stores
// that copy. KeyParamShape must be handled before the call, as it has no case here and would be
// taken for a curve parameter.
double* doubleField(KeyData& data, int32_t param) {
    switch (param) {
        case KeyParamValue:
            return &data.value;
        case KeyParamTime:
            return &data.time;
        case KeyParamTension:
            return &data.tension;
        case KeyParamContinuity:
            return &data.continuity;
        case KeyParamBias:
            return &data.bias;
        default:
            // The curve parameters are consecutive codes: KeyParamCurve0 gives params[0],
            // KeyParamCurve0 + 1 gives params[1].
            return &data.params[static_cast<size_t>(param - KeyParamCurve0)];
    }
}

// Misbehaving host: the channel of this (already checked) envelope reports NaN key times.
bool reportsNanKeyTimes(HostParts& parts, EnvelopeHandle handle) {
    // The result of find is used without a null test, so call this only after the same handle has
    // passed the checked lookup.
    const Handle* h = parts.handles.find(handle);
    return h->item()->channels[static_cast<size_t>(h->slot)].nanKeyTimes;
}

int32_t readKeyParam(EnvelopeHandle handle, KeyHandle keyHandle, int32_t param, void* value) {
    HostParts* parts = nullptr;
    Envelope* env = nullptr;
    Envelope::Node* node = enterKeyParamCall(parts, env, handle, keyHandle, param, value,
                                             "readKeyParam", &CallCounts::keyReads, false);
    if (node == nullptr)
        return 0;
    KeyData data = Envelope::data(node);
    // Comes first so that NaN replaces the stored time. The call still answers 1, so the module
    // sees a successful read and has to notice the NaN itself.
    if (param == KeyParamTime && reportsNanKeyTimes(*parts, handle)) {
        const double nan = std::nan("");
        std::memcpy(value, &nan, sizeof nan);
    } else if (param == KeyParamShape) {
        // Copied in the field's own size, not as a double. memcpy also spares the module's pointer
        // any alignment requirement.
        std::memcpy(value, &data.shape, sizeof data.shape);
    } else {
        std::memcpy(value, doubleField(data, param), sizeof(double));
    }
    return 1;
}

int32_t writeKeyParam(EnvelopeHandle handle, KeyHandle keyHandle, int32_t param,
                      const void* value) {
    HostParts* parts = nullptr;
    Envelope* env = nullptr;
    Envelope::Node* node = enterKeyParamCall(parts, env, handle, keyHandle, param, value,
                                             "writeKeyParam", &CallCounts::keyWrites, true);
    if (node == nullptr)
        return 0;
    // A working copy: one field is changed and the whole record is stored back, which keeps the
    // other parameters as they were.
    KeyData data = Envelope::data(node);
    if (param == KeyParamShape) {
        std::memcpy(&data.shape, value, sizeof data.shape);
        Envelope::setData(node, data);
        return 1;
    }
    double number = 0.0;
    std::memcpy(&number, value, sizeof number);
    // Time doesn't go through setData. It needs the envelope, whose moveKey places the key at its
    // new time and may answer null, reported as 0.
    if (param == KeyParamTime) {
        if (std::isnan(number)) {
            parts->host.recordViolation("writeKeyParam: time is not a number");
            return 0;
        }
        return env->moveKey(node, number) != nullptr ? 1 : 0;
    }
    *doubleField(data, param) = number;
    Envelope::setData(node, data);
    return 1;
}

// Only the keyable property is answered; the group may be null (the envelope alone names the
// channel), but a handle that is not a group is misuse.
int32_t readEnvelopeProperty(EnvelopeHandle handle, ChannelGroupHandle groupHandle,
                             int32_t property, int32_t* value) {
    HostParts* parts = nullptr;
    // No counter is passed, so this call adds to none of the specific counts the other entry
    // points name.
    Envelope* env = enterEnvelopeCall(parts, handle, "readEnvelopeProperty");
    if (env == nullptr)
        return 0;
    // Checked before the property code, so a wrong group handle is recorded even when the property
    // is one that isn't answered.
    if (groupHandle != nullptr &&
        parts->handles.checked(groupHandle, Handle::Kind::Group, "readEnvelopeProperty",
                               "channel group") == nullptr) {
        return 0;
    }
    if (value == nullptr) {
        parts->host.recordViolation("readEnvelopeProperty: null value pointer");
        return 0;
    }
    // Another property is not misuse: the answer is 0, no violation is recorded and *value stays
    // untouched.
    if (property != FENNRAKE_ENVELOPE_PROPERTY_KEYABLE)
        return 0;
    *value = env->keyable;
    return 1;
}

}  // namespace

// The table holds plain functions without a service pointer, so each finds the current host anew
// through enterCall when the module calls it.
EnvelopeService::EnvelopeService() {
    table.envelopeValueAt = &envelopeValueAt;
    table.addKey = &addKey;
    table.removeKey = &removeKey;
    table.keyAtTime = &keyAtTime;
    table.keyAfter = &keyAfter;
    table.keyBefore = &keyBefore;
    table.writeKeyParam = &writeKeyParam;
    table.readKeyParam = &readKeyParam;
    table.readEnvelopeProperty = &readEnvelopeProperty;
}

}  // namespace sim
