// The change report of a run: the one snapshot taken before the run, compared with the scene
// as it stands afterwards, and the journal of the host's first writes each report exactly what a
// comparison of two full snapshots reports, and give back every attribute of the keys they show
// (a -0 as -0).
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "module/host_contract.h"
#include "sim/change_journal.h"
#include "sim/cli/report.h"
#include "sim/host.h"

namespace {

using fennrake_host::compareSnapshots;
using fennrake_host::compareWithJournal;
using fennrake_host::compareWithScene;
using fennrake_host::Pairing;
using fennrake_host::SceneSnapshot;

// Two objects and a bone, with keys of every shape and attributes set on some of them.
sim::Scene reportScene() {
    // The order of the additions is relied on: Body becomes item 0, Arm item 1 and Other item 2,
    // and the tests below pick their targets by these indices. An item put in between would
    // silently redirect the edits.
    sim::Scene scene;
    sim::Item& body = scene.addObject("Body");
    body.envelope(sim::X).addKey(0.0, 1.0);
    // The continuity of -0.0 is deliberate test data: it equals 0.0 under ==, so only a comparison
    // of bits notices when a report has dropped its sign.
    body.envelope(sim::X).addKey({1.0, 2.0, 0, 0.5, -0.0, -0.25, {}});
    body.envelope(sim::H).addKey({0.0, 0.5, 1, 0.0, 0.0, 0.0, {0.0, 0.0, 1.5, -2.0}});
    body.envelope(sim::H).addKey({2.0, 0.75, 5, 0.0, 0.0, 0.0, {-0.5, 0.25, 0.5, 0.0}});
    sim::Item& arm = scene.addBone(body.id, "Arm");
    arm.envelope(sim::Y).addKey({0.5, -1.0, 3, 0.0, 0.0, 0.0, {}});
    arm.envelope(sim::SZ).addKey({0.0, 1.0, 4, 0.0, 0.0, 0.0, {}});
    scene.addObject("Other").envelope(sim::Z).addKey(3.0, 4.0);
    return scene;
}

sim::Envelope& envelopeOf(sim::Scene& scene, size_t item, int slot) {
    // An index past the last item is not checked here, so callers must keep to the items that
    // reportScene builds.
    return scene.items()[item].envelope(slot);
}

void editKey(sim::Envelope::Node* node, const std::function<void(sim::KeyData&)>& change) {
    // Works on a copy and stores it back into the same node, so the key keeps its identity while
    // one attribute differs. This reaches the attributes that addKey(time, value) has no argument
    // for.
    sim::KeyData key = sim::Envelope::data(node);
    change(key);
    sim::Envelope::setData(node, key);
}

std::string reportText(const fennrake_host::ChangeSet& changes) {
    // The same 30.0 goes into both texts of a comparison, so a difference between them can only
    // come from the change sets. One string covers the names, order and values at once.
    return fennrake_host::changesJson(changes, 30.0).dump();
}

TEST(ChangeReport, TheSceneAfterARunIsComparedAsASecondSnapshotWould) {
    // The expected counts stand beside each edit because equal reports alone prove little: two
    // comparisons that both missed a change would still agree.
    struct Case {
        const char* name;
        std::function<void(sim::Scene&)> edit;
        size_t keyChanges;
        size_t limitChanges;
    };
    // A key that differs before and after counts once, not as a removal and an addition. Writing
    // 3.0 at time 1.0, where Body's X already holds 2.0, is therefore one change, while a key
    // added on Arm and one removed from Other make two.
    const Case cases[] = {
        {"nothing changed", [](sim::Scene&) {}, 0, 0},
        {"a value", [](sim::Scene& s) { envelopeOf(s, 0, sim::X).addKey(1.0, 3.0); }, 1, 0},
        {"a key added and one removed",
         [](sim::Scene& s) {
             envelopeOf(s, 1, sim::Y).addKey(2.0, 1.0);
             envelopeOf(s, 2, sim::Z).removeKey(envelopeOf(s, 2, sim::Z).first());
         },
         2, 0},
        {"curve parameters",
         [](sim::Scene& s) {
             editKey(envelopeOf(s, 0, sim::H).last(), [](sim::KeyData& k) { k.params[1] = 0.0; });
         },
         1, 0},
        {"a shape and a bias",
         [](sim::Scene& s) {
             editKey(envelopeOf(s, 1, sim::SZ).first(), [](sim::KeyData& k) { k.shape = 3; });
             // Takes the bias of the key at time 1.0 from -0.25 to 0.0. Together with the shape of
             // Arm's SZ key going from 4 to 3, that gives the two changes expected.
             editKey(envelopeOf(s, 0, sim::X).last(), [](sim::KeyData& k) { k.bias = 0.0; });
         },
         2, 0},
        {"a limit",
         [](sim::Scene& s) {
             s.items()[1].limits[0][1] = {true, -1.0, 1.0};
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Scene scene = reportScene();
        // Must be taken before the edit, since both comparisons use it as their only record of the
        // old state.
        const SceneSnapshot before = SceneSnapshot::take(scene);
        c.edit(scene);
        const auto live = compareWithScene(before, scene);
        // The reference result: a full second snapshot, paired by id, of the very scene that the
        // live comparison has just read.
        const auto taken = compareSnapshots(before, SceneSnapshot::take(scene), Pairing::ById);
        EXPECT_EQ(reportText(live), reportText(taken));
        EXPECT_EQ(live.keys.size(), c.keyChanges);
        EXPECT_EQ(live.limits.size(), c.limitChanges);
        EXPECT_TRUE(live.itemsAdded.empty() && live.itemsRemoved.empty());
    }
}

TEST(ChangeReport, AKeyReportedShowsEveryAttributeItHadBeforeTheRun) {
    sim::Scene scene = reportScene();
    const SceneSnapshot before = SceneSnapshot::take(scene);
    // Copies of the keys, X first and then H, taken while the envelopes still hold them. The loop
    // at the end matches them to the report by index, so this order has to be the report's order
    // too.
    std::vector<sim::KeyData> original;
    for (const sim::Envelope* envelope :
         {&envelopeOf(scene, 0, sim::X), &envelopeOf(scene, 0, sim::H)}) {
        for (const sim::KeyData& key : envelope->keys()) {
            original.push_back(key);
        }
    }
    envelopeOf(scene, 0, sim::X).clear();
    envelopeOf(scene, 0, sim::H).clear();
    const auto changes = compareWithScene(before, scene);
    // Clearing removes two keys from X and two from H, so four changes are due. The assertion also
    // guards the indexing below.
    ASSERT_EQ(changes.keys.size(), original.size());
    auto bits = [](const sim::KeyData& key) {
        // Doubles are turned into their bit patterns because == would accept 0.0 for -0.0. A new
        // attribute of KeyData has to be added here, or its loss from the report goes unnoticed.
        std::vector<uint64_t> all = {
            std::bit_cast<uint64_t>(key.time),       std::bit_cast<uint64_t>(key.value),
            static_cast<uint64_t>(key.shape),        std::bit_cast<uint64_t>(key.tension),
            std::bit_cast<uint64_t>(key.continuity), std::bit_cast<uint64_t>(key.bias)};
        for (double param : key.params) {
            all.push_back(std::bit_cast<uint64_t>(param));
        }
        return all;
    };
    for (size_t i = 0; i < original.size(); ++i) {
        // Asserted rather than expected, because the optional is dereferenced two lines further
        // down. A cleared key has a state before and none after.
        ASSERT_TRUE(changes.keys[i].before.has_value());
        EXPECT_FALSE(changes.keys[i].after.has_value());
        EXPECT_EQ(bits(*changes.keys[i].before), bits(original[i])) << i;
    }
}

// What a module does through the host's tables: the envelope table and Layout commands.
struct HostCalls {
    // Both references must outlive this struct; the test keeps it in the same block as the host.
    sim::Scene& scene;
    sim::Host& host;
    const HostEnvelopes* envelopes;
    const HostItems* items;
    const HostChannels* channels;

    EnvelopeHandle envelope(size_t item, int slot) const {
        const ChannelGroupHandle group = items->itemChannelGroup(scene.items()[item].id);
        // Passing nullptr asks for the first channel of the group, and each further step moves one
        // on: slot 0 takes no steps, slot 2 takes two. This works only while the host lists
        // channels in slot order.
        ChannelHandle channel = channels->channelAfter(group, nullptr);
        for (int i = 0; i < slot; ++i) {
            channel = channels->channelAfter(group, channel);
        }
        return channels->envelopeOfChannel(channel);
    }
    void write(size_t item, int slot, double time, int32_t param, double value) const {
        // The key is looked up by its time on each call, so `time` must be where the key stands
        // now, not where it stood before an earlier write moved it. The value goes by address as a
        // double, which does not suit the shape parameter.
        const EnvelopeHandle e = envelope(item, slot);
        envelopes->writeKeyParam(e, envelopes->keyAtTime(e, time), param, &value);
    }
    void send(const char* text) const {
        CommandRecord* record = host.commandRecord();
        record->runCommand(record->hostData, text);
    }
};

TEST(ChangeReport, TheJournalOfTheHostsWritesReportsWhatTwoSnapshotsWould) {
    struct Case {
        const char* name;
        std::function<void(const HostCalls&)> run;
        size_t keyChanges;
        size_t limitChanges;
    };
    const Case cases[] = {
        {"nothing written", [](const HostCalls&) {}, 0, 0},
        {"a key added, one removed, one given a new value",
         [](const HostCalls& h) {
             h.envelopes->addKey(h.envelope(1, sim::Y), 2.0, 1.0);
             const EnvelopeHandle z = h.envelope(2, sim::Z);
             h.envelopes->removeKey(z, h.envelopes->keyAtTime(z, 3.0));
             h.envelopes->addKey(h.envelope(0, sim::X), 1.0, 5.0);
         },
         3, 0},
        {"a key moved onto another, a shape, a tension and a curve parameter",
         [](const HostCalls& h) {
             // Moves the key at 1.0 onto the one at 0.0, which counts as two changes: one key is
             // gone and the other has new attributes. The shape, the tension and the curve
             // parameter add one each, making five.
             h.write(0, sim::X, 1.0, KeyParamTime, 0.0);
             // The shape is passed as the address of an int32_t, so these writes call
             // writeKeyParam directly instead of going through write().
             int32_t linear = 3;
             const EnvelopeHandle sz = h.envelope(1, sim::SZ);
             h.envelopes->writeKeyParam(sz, h.envelopes->keyAtTime(sz, 0.0), KeyParamShape,
                                        &linear);
             h.write(0, sim::H, 0.0, KeyParamTension, 0.25);
             h.write(0, sim::H, 2.0, KeyParamCurve1, 0.0);
         },
         5, 0},
        {"written and put back as it was",
         [](const HostCalls& h) {
             h.write(0, sim::X, 0.0, KeyParamValue, 7.0);
             h.write(0, sim::X, 0.0, KeyParamValue, 1.0);
             const EnvelopeHandle y = h.envelope(1, sim::Y);
             // The key is really removed and added anew, so its handle may differ, yet no change
             // is expected: keys are judged by their attributes. Since addKey takes only time and
             // value, the shape 3 has to be written back as well.
             h.envelopes->removeKey(y, h.envelopes->keyAtTime(y, 0.5));
             KeyHandle again = h.envelopes->addKey(y, 0.5, -1.0);
             int32_t linear = 3;
             h.envelopes->writeKeyParam(y, again, KeyParamShape, &linear);
         },
         0, 0},
        {"a write the host refuses",
         [](const HostCalls& h) {
             const EnvelopeHandle x = h.envelope(0, sim::X);
             // The handle is kept past the removal of its key. A new key then takes the same time
             // and value, so if the write of 9.0 got through the old handle to it, the count would
             // be one instead of zero.
             KeyHandle stale = h.envelopes->keyAtTime(x, 0.0);
             h.envelopes->removeKey(x, stale);
             h.envelopes->addKey(x, 0.0, 1.0);
             double value = 9.0;
             h.envelopes->writeKeyParam(x, stale, KeyParamValue, &value);
         },
         0, 0},
        {"limits of the selection, and a key of a bone whose name another item has",
         [](const HostCalls& h) {
             // Two commands on the two selected items, Body and Other, give the four limit
             // changes. The key goes to Arm, which is not selected, and brings in the name that
             // needs its owner.
             h.send("HLimits -10 20");
             h.send("LimitX");
             h.envelopes->addKey(h.envelope(1, sim::X), 4.0, 0.5);
         },
         1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Scene scene = reportScene();
        // A second bone named "Arm", under another object: reported as OWNER/NAME.
        scene.addBone(scene.items()[2].id, "Arm");
        scene.selection = {scene.items()[0].id, scene.items()[2].id};
        const SceneSnapshot before = SceneSnapshot::take(scene);
        // Declared outside the block so that it outlives the host that writes to it and can still
        // be read once the host is gone.
        sim::ChangeJournal journal(scene);
        {
            sim::Host host(scene);
            host.makeCurrent();
            const GlobalLookup lookup = host.globalLookup();
            const HostCalls calls{
                scene, host,
                static_cast<const HostEnvelopes*>(lookup(FENNRAKE_SERVICE_ENVELOPES, 0)),
                static_cast<const HostItems*>(lookup(FENNRAKE_SERVICE_ITEMS, 0)),
                static_cast<const HostChannels*>(lookup(FENNRAKE_SERVICE_CHANNELS, 0))};
            // Has to come before the case runs, because a write made earlier would be missing from
            // the journal.
            host.keepChangesIn(&journal);
            c.run(calls);
        }
        // The snapshot `before` is not passed here: what the scene held earlier must come from the
        // journal alone.
        const auto journaled = compareWithJournal(journal, scene);
        const auto taken = compareSnapshots(before, SceneSnapshot::take(scene), Pairing::ById);
        EXPECT_EQ(reportText(journaled), reportText(taken));
        EXPECT_EQ(journaled.keys.size(), c.keyChanges);
        EXPECT_EQ(journaled.limits.size(), c.limitChanges);
        EXPECT_TRUE(journaled.itemsAdded.empty() && journaled.itemsRemoved.empty());
    }
}

}  // namespace
