// Fuzzes the key primitives and the sequence modes on one envelope: arbitrary key times (whole
// frames, half frames, and times within and just outside the 2^-23 s tolerance of a frame),
// values, shapes and curve attributes, ranges, shifts and the reverse toggle. "^:Copy Sequence
// Own" and "8: Add Sequence" run through the substitute host's tables, and the envelope they
// leave is compared with a reference model of the rules written out here.
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "keying/context.h"
#include "keying/modes.h"
#include "keying/primitives.h"
#include "keying/settings.h"
#include "limits/limits_reader.h"
#include "module/host.h"
#include "sim/host.h"
#include "sim/scene.h"

namespace {

constexpr double kTolerance = 1.1920928955078125e-7;  // 2^-23 s

void check(bool condition) {
    if (!condition)
        std::abort();
}

bool carriesTcb(int32_t shape) {
    return shape != 5;
}
bool carriesParams(int32_t shape) {
    return shape == 1 || shape == 5;
}

// The whole frame a key time is copied from: the nearest frame when the time lies within the
// tolerance of it (frame x (1 / rate) x rate can land a hair below the frame), else truncated
// toward zero.
int64_t wholeFrame(double time, double rate) {
    const double frames = time * rate;
    const double nearest = std::round(frames);
    return static_cast<int64_t>(
        std::fabs(frames - nearest) <= kTolerance * std::fabs(rate) ? nearest : std::trunc(frames));
}

// The first key a range starting at `from` reaches: the key exactly there, else the first key
// after it or within the tolerance before it.
size_t firstReached(const std::vector<sim::KeyData>& keys, double from) {
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].time == from)
            return i;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].time > from || std::fabs(keys[i].time - from) <= kTolerance)
            return i;
    return keys.size();
}

std::vector<sim::KeyData> modelCopyOwn(std::vector<sim::KeyData> keys, double spf, double rate,
                                       int32_t a, int32_t b, int32_t shift, bool reverse) {
    const double from = a * spf, to = b * spf;
    const double destFrom = static_cast<double>(int64_t{a} + shift) * spf;
    const double destTo = static_cast<double>(int64_t{b} + shift) * spf;
    std::vector<sim::KeyData> records;
    // The range is read from the same key its clearing starts at.
    for (size_t i = firstReached(keys, from); i < keys.size(); ++i) {
        const sim::KeyData& key = keys[i];
        if (key.time > to)
            break;
        sim::KeyData r{};
        r.value = reverse ? -key.value : key.value;
        r.time =
            shift != 0 ? static_cast<double>(wholeFrame(key.time, rate) + shift) * spf : key.time;
        r.shape = key.shape;
        if (carriesTcb(key.shape)) {
            r.tension = key.tension, r.continuity = key.continuity, r.bias = key.bias;
        }
        if (carriesParams(key.shape))
            r.params = key.params;
        if (reverse && key.shape == 5)
            r.params[1] = -r.params[1], r.params[3] = -r.params[3];
        if (reverse && key.shape == 1)
            r.params[2] = -r.params[2], r.params[3] = -r.params[3];
        records.push_back(r);
    }
    // Nothing found: the envelope stays as it was.
    if (records.empty())
        return keys;
    std::map<double, sim::KeyData> out;
    const size_t start = firstReached(keys, destFrom);
    for (size_t i = 0; i < keys.size(); ++i) {
        const bool removed = i >= start && keys[i].time <= destTo &&
                             // removal stops at the first key past the end
                             [&] {
                                 for (size_t j = start; j <= i; ++j)
                                     if (keys[j].time > destTo)
                                         return false;
                                 return true;
                             }();
        if (!removed)
            out[keys[i].time] = keys[i];
    }
    for (const sim::KeyData& r : records) {
        auto it = out.find(r.time);
        sim::KeyData key{};
        if (it != out.end())
            key = it->second;  // an existing key keeps what is not written
        key.time = r.time;
        key.value = r.value;
        key.shape = r.shape;
        if (carriesTcb(r.shape))
            key.tension = r.tension, key.continuity = r.continuity, key.bias = r.bias;
        if (carriesParams(r.shape))
            key.params = r.params;
        out[r.time] = key;
    }
    std::vector<sim::KeyData> result;
    for (const auto& [time, key] : out)
        result.push_back(key);
    return result;
}

std::vector<sim::KeyData> modelAddSequence(std::vector<sim::KeyData> keys, double spf, int32_t a,
                                           int32_t b, double amount) {
    const double from = a * spf, to = b * spf;
    for (size_t i = firstReached(keys, from); i < keys.size(); ++i) {
        if (keys[i].time > to)
            break;
        keys[i].value = keys[i].value + amount;
        if (std::fabs(keys[i].time - to) <= kTolerance)
            break;
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const double rates[] = {24.0, 25.0, 30.0, 29.97, 60.0, 7.0};
    sim::Scene scene;
    scene.frameRate = rates[in.byte() % std::size(rates)];
    const double spf = 1.0 / scene.frameRate;
    sim::Item& item = scene.addObject("Item");
    scene.selection = {item.id};

    const double nudges[] = {0.0,
                             kTolerance / 2,
                             -kTolerance / 2,
                             kTolerance,
                             -kTolerance,
                             2 * kTolerance,
                             -2 * kTolerance,
                             0.5,
                             -0.3,
                             1e-6};
    const int32_t shapes[] = {0, 1, 2, 3, 4, 5, 9};
    std::vector<sim::KeyData> keys;
    for (size_t n = in.byte() % 24; n > 0; --n) {
        sim::KeyData key;
        const int32_t frame = in.small(-25, 25);
        const double nudge = nudges[in.byte() % std::size(nudges)];
        key.time = frame * spf + (std::fabs(nudge) >= 0.3 ? nudge * spf : nudge);
        key.value = in.small(-1000, 1000) / 8.0;
        key.shape = shapes[in.byte() % std::size(shapes)];
        key.tension = in.small(-8, 8) / 8.0;
        key.continuity = in.small(-8, 8) / 8.0;
        key.bias = in.small(-8, 8) / 8.0;
        for (double& p : key.params)
            p = in.small(-64, 64) / 16.0;
        keys.push_back(key);
    }
    item.envelope(sim::X).setKeys(keys);
    keys = item.envelope(sim::X).keys();  // as the host holds them: ordered, one per time

    const int32_t a = in.small(-22, 22);
    const int32_t b = a + in.small(1, 30);
    const bool addMode = (in.byte() & 1) != 0;
    const int32_t shift = addMode ? 0 : in.small(-30, 30);
    const bool reverse = (in.byte() & 1) != 0;
    const double amount = in.small(-100, 100) / 4.0;

    sim::Host host(scene);
    host.makeCurrent();
    const GlobalLookup lookup = host.globalLookup();
    fennrake::KeyingContext context{};
    context.messages = fennrake::lookupService<HostMessages>(lookup, FENNRAKE_SERVICE_MESSAGES);
    context.envelopes = fennrake::lookupService<HostEnvelopes>(lookup, FENNRAKE_SERVICE_ENVELOPES);
    context.channels = fennrake::lookupService<HostChannels>(lookup, FENNRAKE_SERVICE_CHANNELS);
    context.items = fennrake::lookupService<HostItems>(lookup, FENNRAKE_SERVICE_ITEMS);
    context.interfaceState =
        fennrake::lookupService<HostInterfaceState>(lookup, FENNRAKE_SERVICE_INTERFACE);
    context.objects = fennrake::lookupService<HostObjects>(lookup, FENNRAKE_SERVICE_OBJECTS);
    context.frameRate = scene.frameRate;
    context.secondsPerFrame = spf;
    context.getLimits = fennrake::selectLimitsReader(2018);
    context.selectedCount = 1;
    context.channelCount = 9;
    context.keyShape = 6;
    context.channelTarget[sim::X] = 1;
    context.channelReverse[sim::X] = reverse ? 1 : 0;
    context.values[sim::X] = amount;

    const int32_t none[9] = {};
    fennrake::KeyingSettings& settings = fennrake::keyingSettings();
    settings.startFrame = a;
    settings.endFrame = b;
    settings.frameShift = shift;
    const auto mode =
        addMode ? fennrake::KeyingMode::AddSequence : fennrake::KeyingMode::CopySequenceOwn;
    settings.flags =
        fennrake::packKeyingFlags(static_cast<int32_t>(mode), false, false, 0, none, none, 9);

    // The collected keys of the range are exactly those from `from` to `to`, both included,
    // where without a key exactly at `from` one within the tolerance before it counts too.
    {
        const EnvelopeHandle envelope = context.channels->envelopeOfChannel(
            context.channels->channelAfter(context.items->itemChannelGroup(item.id), nullptr));
        fennrake::OwnedArray<KeyHandle> list;
        const int64_t count =
            fennrake::collectKeysInRange(context.envelopes, envelope, {a * spf, b * spf}, list);
        int64_t expected = 0;
        for (size_t i = firstReached(keys, a * spf); i < keys.size() && keys[i].time <= b * spf;
             ++i)
            ++expected;
        check(count == expected);
        check(count == 0 ? !list : list[static_cast<size_t>(count)] == nullptr);
        check(item.envelope(sim::X).keys() == keys);  // the temporary keys are gone again
    }

    const fennrake::Selection selection = fennrake::readSelection(context.interfaceState);
    fennrake::runKeyingMode(context, selection);
    const std::vector<sim::KeyData> expected =
        addMode ? modelAddSequence(keys, spf, a, b, amount)
                : modelCopyOwn(keys, spf, scene.frameRate, a, b, shift, reverse);
    check(item.envelope(sim::X).keys() == expected);
    check(host.violations().empty());
    return 0;
}
