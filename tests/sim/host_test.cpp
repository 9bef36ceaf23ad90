// The substitute host's side of the contract, driven through its C tables the way a module
// drives them: services by name, the item, channel and envelope tables, the interface state
// and its selection lists, the Layout commands it carries out, and the misuse it records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "module/host_contract.h"
#include "sim/host.h"
#include "sim/scene.h"

namespace {

// Writes the low 32 bits of the id as eight upper-case digits, filling from the right: each round
// takes the lowest four bits and shifts them out, so 0x10000002 gives "10000002". The id commands
// want exactly eight digits; seven or nine are refused below.
std::string hex8(ItemId id) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, id >>= 4)
        text[static_cast<size_t>(i)] = digits[id & 15u];
    return text;
}

// Builds a small scene and fetches the host's tables once, so a test calls them through the same
// function pointers a module would use. Bones of the two objects are added in turn (Upper, Knee,
// Lower), so that a walk of one owner's bones has a foreign one to skip.
class HostTest : public ::testing::Test {
  protected:
    HostTest() : host(scene) {
        arm = scene.addObject("Arm").id;
        leg = scene.addObject("Leg").id;
        camera = scene.addNoScaleItem("Camera").id;
        lamp = scene.addLight("Lamp").id;
        upper = scene.addBone(arm, "Upper").id;
        knee = scene.addBone(leg, "Knee").id;
        lower = scene.addBone(arm, "Lower").id;
        // The table functions take no host argument, so this host has to be made the current one
        // before its tables are used.
        host.makeCurrent();
        lookup = host.globalLookup();
        items = table<HostItems>(FENNRAKE_SERVICE_ITEMS);
        channels = table<HostChannels>(FENNRAKE_SERVICE_CHANNELS);
        envelopes = table<HostEnvelopes>(FENNRAKE_SERVICE_ENVELOPES);
        objects = table<HostObjects>(FENNRAKE_SERVICE_OBJECTS);
        bones = table<HostBones>(FENNRAKE_SERVICE_BONES);
        messages = table<HostMessages>(FENNRAKE_SERVICE_MESSAGES);
    }

    // The cast is unchecked: T has to be the struct that belongs to the service name. A missing
    // service comes back as a null pointer.
    template <typename T>
    const T* table(const char* name) {
        return static_cast<const T*>(lookup(name, 0));
    }

    // Looks the service up again on each call, because the lookup brings the record up to date
    // with changes made on the scene directly. A pointer kept from an earlier lookup stays the
    // same record.
    const HostInterfaceState* interfaceState() {
        return table<HostInterfaceState>(FENNRAKE_SERVICE_INTERFACE);
    }

    // Walks the group as a module does: null asks for the first channel, the channel just received
    // asks for the next, and null ends the walk. A group length of 0 gives an empty vector.
    std::vector<ChannelHandle> channelsOf(ItemId item) {
        std::vector<ChannelHandle> out;
        ChannelGroupHandle group = items->itemChannelGroup(item);
        for (ChannelHandle c = channels->channelAfter(group, nullptr); c != nullptr;
             c = channels->channelAfter(group, c)) {
            out.push_back(c);
        }
        return out;
    }

    // slot is the place in the walk, counted from 0, and is not range-checked: it must be below
    // the number of channels the group yields, nine for an object and six for the camera unless
    // groupLength cuts it.
    EnvelopeHandle envelopeOf(ItemId item, int slot) {
        return channels->envelopeOfChannel(channelsOf(item)[static_cast<size_t>(slot)]);
    }

    int32_t send(const char* text) {
        CommandRecord* record = host.commandRecord();
        return record->runCommand(record->hostData, text);
    }

    // Copies the list up to its closing 0, which no item has as its id. The copy matters because
    // the host rewrites the list in place when the selection changes.
    std::vector<ItemId> selectedList() {
        std::vector<ItemId> out;
        for (const ItemId* p = interfaceState()->selectedItems; *p != 0; ++p)
            out.push_back(*p);
        return out;
    }

    // Declared before host because members are built in this order and destroyed in reverse: the
    // host is given the scene in its constructor and must not outlive it.
    sim::Scene scene;
    sim::Host host;
    ItemId arm = 0, leg = 0, camera = 0, lamp = 0, upper = 0, knee = 0, lower = 0;
    GlobalLookup lookup = nullptr;
    const HostItems* items = nullptr;
    const HostChannels* channels = nullptr;
    const HostEnvelopes* envelopes = nullptr;
    const HostObjects* objects = nullptr;
    const HostBones* bones = nullptr;
    const HostMessages* messages = nullptr;
};

// A host that behaves must not report misuse when used correctly.
class CorrectUseTest : public HostTest {
  protected:
    void TearDown() override {
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    }
};

// The top four of 32 bits hold the kind: 1 object, 2 light, 3 item without scale, 4 bone. A bone's
// low 16 bits repeat its owner's number and the 12 bits between hold its own, so bone 1 of object
// 0x10000002 has the id 0x40010002.
TEST(SceneIds, KindsOwnersAndNamesAreEncodedInTheIds) {
    sim::Scene scene;
    const sim::Item& a = scene.addObject("A");
    const sim::Item& b = scene.addObject("B");
    const sim::Item& bone = scene.addBone(b.id, "Bone");
    const sim::Item& bone2 = scene.addBone(a.id, "Bone2");
    const sim::Item& light = scene.addLight("L");
    const sim::Item& cam = scene.addNoScaleItem("C");
    EXPECT_EQ(a.id, 0x10000001u);
    EXPECT_EQ(b.id, 0x10000002u);
    EXPECT_EQ((bone.id & 0xFFFFFFFFu) >> 28, 4u);
    EXPECT_EQ(FENNRAKE_OBJECT_ID_BASE | (bone.id & 0xFFFFu), b.id) << "a bone names its owner";
    EXPECT_EQ(FENNRAKE_OBJECT_ID_BASE | (bone2.id & 0xFFFFu), a.id);
    EXPECT_NE(bone.id, bone2.id);
    EXPECT_EQ(light.id >> 28, 2u);
    EXPECT_EQ(cam.id >> 28, 3u);
    EXPECT_EQ(a.channelCount(), 9u);
    EXPECT_EQ(cam.channelCount(), 6u);
    scene.select({"L", "A"});
    EXPECT_EQ(scene.selection, (std::vector<ItemId>{light.id, a.id}));
    EXPECT_EQ(&scene.byName("Bone"), &bone);
    EXPECT_EQ(scene.findByName("nobody"), nullptr);
    EXPECT_DEATH(scene.byName("nobody"), "nobody");
}

TEST(SceneIds, BonesAreNumberedPerObjectUpToTheLimitOfTheIdLayout) {
    sim::Scene scene;
    const ItemId first = scene.addObject("First").id;
    const ItemId second = scene.addObject("Second").id;
    // More bones in the scene than one 12-bit number holds, 4,095 of them on one object.
    std::vector<ItemId> ids;
    // The 12 bits leave 4,095 numbers when 0 is unused. With 1,000 bones of the second object
    // mixed in, the scene has 5,095, so one count shared by the whole scene would run out; the
    // numbers have to be kept per object.
    for (int i = 0; i < 4095; ++i) {
        ids.push_back(scene.addBone(first, "F" + std::to_string(i)).id);
        if (i < 1000)
            ids.push_back(scene.addBone(second, "S" + std::to_string(i)).id);
    }
    std::vector<ItemId> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "ids repeat";
    for (ItemId id : ids) {
        ASSERT_NE(id, 0u);
        const sim::Item* bone = scene.find(id);
        ASSERT_NE(bone, nullptr);
        EXPECT_EQ(bone->id, id);
        EXPECT_EQ(id >> 28, 4u);
        EXPECT_EQ(FENNRAKE_OBJECT_ID_BASE | (id & 0xFFFFu), bone->owner)
            << "a bone names its owner";
        EXPECT_GE((id >> 16) & 0xFFFu, 1u);
    }
    EXPECT_EQ(scene.itemsOfKind(ItemKindBone, second).size(), 1000u);
    // The 4,096th bone of one object would need a thirteenth bit. The call has to stop the program
    // instead of giving an id that spills into the kind bits.
    EXPECT_DEATH(scene.addBone(first, "One too many"), "too many bones");
}

// The host hands out handles that point at items, so an item must keep its address while
// others are added after it (also across the list's blocks) and when the scene is moved; a
// removal moves every later item's contents up one place, across blocks as well.
TEST(SceneItems, ItemsKeepTheirAddressesAsTheSceneGrowsAndIsMoved) {
    sim::Scene scene;
    std::vector<const sim::Item*> addresses;
    // Enough items to fill more than one of the list's blocks; the addresses are taken while later
    // items are still to be added.
    for (int i = 0; i < 300; ++i)
        addresses.push_back(&scene.addObject("O" + std::to_string(i)));
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(&scene.items()[static_cast<size_t>(i)], addresses[static_cast<size_t>(i)]);
        ASSERT_EQ(addresses[static_cast<size_t>(i)]->name, "O" + std::to_string(i));
    }
    // Moving hands over the storage, so pointers to items stay good and now belong to the moved
    // scene. The test also holds the source to being empty afterwards.
    sim::Scene moved(std::move(scene));
    EXPECT_EQ(&moved.items().front(), addresses.front());
    EXPECT_EQ(&moved.items().back(), addresses.back());
    EXPECT_TRUE(scene.items().empty());

    // Erasing shifts contents, not places: place 10 takes what was O11, and so on to the end,
    // while the address of a place stays the same.
    moved.items().erase(moved.items().begin() + 10);
    ASSERT_EQ(moved.items().size(), 299u);
    size_t index = 0;
    for (const sim::Item& item : moved.items()) {
        // Places 0 to 9 are untouched; from 10 on a place holds the item that stood one further,
        // so place 10 has O11.
        const size_t original = index < 10 ? index : index + 1;
        ASSERT_EQ(item.name, "O" + std::to_string(original)) << "place " << index;
        ++index;
    }
    EXPECT_EQ(moved.find(addresses[200]->id)->name, "O201");
}

TEST(SceneIds, FindFollowsItemsRemovedAndIdsEditedFromOutside) {
    sim::Scene scene;
    std::vector<ItemId> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(scene.addObject("O" + std::to_string(i)).id);
    EXPECT_EQ(scene.find(ids[3])->name, "O3");
    EXPECT_EQ(scene.find(0x10000099u), nullptr);

    scene.items().erase(scene.items().begin() + 1);  // every later item moves up one place
    EXPECT_EQ(scene.find(ids[1]), nullptr);
    for (size_t i : {0u, 2u, 3u, 4u, 5u})
        EXPECT_EQ(scene.find(ids[i])->name, "O" + std::to_string(i));
    const ItemId added = scene.addObject("Added").id;
    EXPECT_EQ(scene.find(added)->name, "Added");
    // Five items are left when this one is added, so an id made from the item count plus one would
    // be 0x10000006 again, the id of O5.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), added), 0) << "an id is never given twice";

    // The id is overwritten without telling the scene, so find() has to notice that what it knew
    // of the old id no longer holds, and must still find the new one.
    scene.items()[0].id = 0x10000777u;
    EXPECT_EQ(scene.find(ids[0]), nullptr);
    EXPECT_EQ(scene.find(0x10000777u)->name, "O0");

    scene.items().clear();
    EXPECT_EQ(scene.find(ids[2]), nullptr);
    const ItemId fresh = scene.addObject("Fresh").id;
    EXPECT_EQ(scene.find(fresh)->name, "Fresh");
    // Ids do not start over after clear(): had Fresh been given the number of Added, this search
    // would find it.
    EXPECT_EQ(scene.find(added), nullptr);
    const ItemId bone = scene.addBone(fresh, "Bone").id;
    EXPECT_EQ(scene.find(bone)->owner, fresh);
}

TEST_F(CorrectUseTest, ServicesAreFoundByNameAndCanBeMadeMissing) {
    for (const char* name :
         {FENNRAKE_SERVICE_MESSAGES, FENNRAKE_SERVICE_ENVELOPES, FENNRAKE_SERVICE_CHANNELS,
          FENNRAKE_SERVICE_ITEMS, FENNRAKE_SERVICE_INTERFACE, FENNRAKE_SERVICE_OBJECTS,
          FENNRAKE_SERVICE_SCENE, FENNRAKE_SERVICE_BONES}) {
        EXPECT_NE(lookup(name, 0), nullptr) << name;
        host.setMissing(name);
        EXPECT_EQ(lookup(name, 0), nullptr) << name;
        host.setMissing(name, false);
        EXPECT_NE(lookup(name, 0), nullptr) << name;
    }
    EXPECT_EQ(lookup("LWPanelServices", 0), nullptr) << "not offered until registered";
    int panelTable = 0;
    host.addService("LWPanelServices", &panelTable);
    EXPECT_EQ(lookup("LWPanelServices", 0), &panelTable);
    EXPECT_EQ(lookup("No Such Service", 0), nullptr);
    EXPECT_EQ(table<HostSceneState>(FENNRAKE_SERVICE_SCENE)->frameRate, 30.0);
}

// The product lookup answers with a number packed into the pointer value, not an address. Build
// 2518 is 0x9D6 and sits at bits 4 to 15 as 0x9D60, with more bits set above, so a module has to
// shift by 4 and mask with 0xFFF. The two NE checks make sure that leaving out either step gives a
// wrong build.
TEST_F(CorrectUseTest, ProductInfoCarriesTheBuildOnlyInBitsFourToFifteen) {
    for (int32_t build : {1446, 1447, 1540, 2018, 2518, 2519}) {
        scene.build = build;
        const auto info = reinterpret_cast<uintptr_t>(lookup(FENNRAKE_SERVICE_PRODUCT, 0));
        EXPECT_EQ((info >> 4) & 0xFFF, static_cast<uintptr_t>(build));
        EXPECT_NE(info >> 4, static_cast<uintptr_t>(build)) << "bits above the build are set";
        EXPECT_NE(info & 0xFFF, static_cast<uintptr_t>(build)) << "the build is shifted";
    }
    host.setMissing(FENNRAKE_SERVICE_PRODUCT);
    EXPECT_EQ(lookup(FENNRAKE_SERVICE_PRODUCT, 0), nullptr);
}

TEST_F(CorrectUseTest, ItemsAreWalkedByKindInHostOrderAndBonesByOwner) {
    // itemAfter() gets just an id, yet after Upper it gives Lower in a walk of Arm's bones and
    // Knee in a walk of all bones. The next item thus depends on how firstItemOfKind() began the
    // walk, not on the id alone.
    auto walk = [&](int32_t kindCode, ItemId owner) {
        std::vector<ItemId> out;
        for (ItemId i = items->firstItemOfKind(kindCode, owner); i != 0; i = items->itemAfter(i)) {
            out.push_back(i);
        }
        return out;
    };
    EXPECT_EQ(walk(0, 0), (std::vector<ItemId>{arm, leg}));
    EXPECT_EQ(walk(1, 0), (std::vector<ItemId>{lamp}));
    EXPECT_EQ(walk(2, 0), (std::vector<ItemId>{camera}));
    EXPECT_EQ(walk(3, arm), (std::vector<ItemId>{upper, lower}));
    EXPECT_EQ(walk(3, leg), (std::vector<ItemId>{knee}));
    // Owner 0 means the bones of every object, in the order they were added and not grouped by
    // owner.
    EXPECT_EQ(walk(3, 0), (std::vector<ItemId>{upper, knee, lower}));
    // An unknown kind gives an empty walk and, as TearDown() checks, no violation.
    EXPECT_EQ(walk(7, 0), std::vector<ItemId>{});
    // Items added later join the walk.
    const ItemId late = scene.addObject("Late").id;
    EXPECT_EQ(walk(0, 0), (std::vector<ItemId>{arm, leg, late}));
}

TEST_F(CorrectUseTest, NamesAlternateNamesAndSelectors) {
    sim::Item& a = *scene.find(arm);
    a.altName = "Arm alt";
    a.nameSelector = 0;
    scene.find(leg)->nullName = true;
    EXPECT_STREQ(items->itemName(arm), "Arm");
    EXPECT_STREQ(objects->objectAltName(arm), "Arm alt");
    EXPECT_EQ(objects->objectNameSelector(arm), 0);
    EXPECT_EQ(items->itemName(leg), nullptr);
    EXPECT_EQ(objects->objectAltName(leg), nullptr);
    EXPECT_EQ(objects->objectNameSelector(leg), 1);
}

TEST_F(CorrectUseTest, ChannelGroupsYieldTheChannelsInSlotOrder) {
    EXPECT_EQ(channelsOf(arm).size(), 9u);
    EXPECT_EQ(channelsOf(camera).size(), 6u);
    // groupLength cuts the walk short, down to an empty group at 0, which a module must cope with.
    scene.find(leg)->groupLength = 4;
    EXPECT_EQ(channelsOf(leg).size(), 4u);
    scene.find(leg)->groupLength = 0;
    EXPECT_EQ(channelsOf(leg).size(), 0u);

    // Slot n is the (n+1)-th channel: each reads its own envelope.
    sim::Item& a = *scene.find(arm);
    // One key makes an envelope constant, so reading at 1.0 gives the key's value, 0 to 80 by
    // slot, and a mixed-up order of channels would show at once.
    for (int slot = 0; slot < 9; ++slot)
        a.envelope(slot).addKey(0.0, slot * 10.0);
    const std::vector<ChannelHandle> list = channelsOf(arm);
    for (int slot = 0; slot < 9; ++slot) {
        const ChannelHandle c = list[static_cast<size_t>(slot)];
        EXPECT_EQ(channels->channelValueAt(c, 1.0), slot * 10.0);
        EXPECT_EQ(envelopes->envelopeValueAt(channels->envelopeOfChannel(c), 1.0), slot * 10.0);
    }
    a.channels[2].nullEnvelope = true;
    EXPECT_EQ(channels->envelopeOfChannel(list[2]), nullptr);
    EXPECT_NE(channels->envelopeOfChannel(list[1]), nullptr);
}

TEST_F(CorrectUseTest, KeysAreReadWrittenAddedAndRemovedThroughTheEnvelopeTable) {
    // env and h are the same envelope seen from both sides: what is written through the table is
    // checked on the scene's data, and the other way round.
    const EnvelopeHandle env = envelopeOf(arm, sim::H);
    sim::Envelope& h = scene.find(arm)->envelope(sim::H);
    KeyHandle k1 = envelopes->addKey(env, 1.0, 10.0);
    KeyHandle k2 = envelopes->addKey(env, 2.0, 20.0);
    EXPECT_EQ(envelopes->addKey(env, 1.0, 11.0), k1) << "same time: same key, new value";
    EXPECT_EQ(envelopes->keyAtTime(env, 2.0), k2);
    EXPECT_EQ(envelopes->keyAtTime(env, 1.5), nullptr);
    EXPECT_EQ(envelopes->keyAfter(env, nullptr), k1);
    EXPECT_EQ(envelopes->keyAfter(env, k1), k2);
    EXPECT_EQ(envelopes->keyAfter(env, k2), nullptr);
    EXPECT_EQ(envelopes->keyBefore(env, k2), k1);
    EXPECT_EQ(envelopes->keyBefore(env, k1), nullptr);

    // Every parameter: 2 is an int32 shape, all others doubles.
    const int32_t shape = 5;
    EXPECT_EQ(envelopes->writeKeyParam(env, k2, KeyParamShape, &shape), 1);
    // Code 1, the time, is left out because writing it would move the key, and 2 because it needs
    // an int32. The value 100 plus the code is different for each parameter, so a write that
    // landed in the wrong field would show, such as tension (3) not being 103.
    for (int32_t param : {0, 3, 4, 5, 6, 7, 8, 9}) {
        const double value = 100.0 + param;
        EXPECT_EQ(envelopes->writeKeyParam(env, k2, param, &value), 1);
    }
    const sim::KeyData& data = sim::Envelope::data(h.keyAt(2.0));
    EXPECT_EQ(data.shape, 5);
    EXPECT_EQ(data.value, 100.0);
    EXPECT_EQ(data.tension, 103.0);
    EXPECT_EQ(data.continuity, 104.0);
    EXPECT_EQ(data.bias, 105.0);
    EXPECT_EQ(data.params, (std::array<double, 4>{106.0, 107.0, 108.0, 109.0}));
    for (int32_t param : {0, 1, 3, 4, 5, 6, 7, 8, 9}) {
        double value = 0.0;
        EXPECT_EQ(envelopes->readKeyParam(env, k2, param, &value), 1);
        EXPECT_EQ(value, param == 1 ? 2.0 : 100.0 + param) << "param " << param;
    }
    int32_t readShape = 0;
    envelopes->readKeyParam(env, k2, KeyParamShape, &readShape);
    EXPECT_EQ(readShape, 5);

    // Writing the time moves the key in the order; the handle stays valid.
    const double early = 0.5;
    // Going from 2.0 to 0.5 puts k2 ahead of k1 at 1.0, so the walk from the start gives them in
    // the opposite order.
    EXPECT_EQ(envelopes->writeKeyParam(env, k2, KeyParamTime, &early), 1);
    EXPECT_EQ(envelopes->keyAfter(env, nullptr), k2);
    EXPECT_EQ(envelopes->keyAfter(env, k2), k1);
    EXPECT_EQ(envelopes->keyAtTime(env, 2.0), nullptr);

    EXPECT_EQ(envelopes->removeKey(env, k2), 1);
    EXPECT_EQ(h.size(), 1u);

    int32_t keyable = -1;
    EXPECT_EQ(envelopes->readEnvelopeProperty(env, items->itemChannelGroup(arm), 3, &keyable), 1);
    EXPECT_EQ(keyable, 1);
    h.keyable = 0;
    envelopes->readEnvelopeProperty(env, items->itemChannelGroup(arm), 3, &keyable);
    EXPECT_EQ(keyable, 0);
}

TEST_F(CorrectUseTest, LimitsLocksAndInitialVectors) {
    sim::Item& bone = *scene.find(upper);
    // The result of readItemLimits() has one bit per axis that is enabled: axis 0 counts 1, axis 1
    // counts 2. Rotation has axis 0 on and axis 2 off and gives 1; scale has axis 1 on and gives
    // 2; position has none and gives 0.
    bone.limits[sim::Rotation][0] = {true, -1.0, 1.0};
    bone.limits[sim::Rotation][2] = {false, -0.5, 0.25};
    bone.limits[sim::Scale][1] = {true, 0.5, 2.0};
    // One mask per transform, in the order position, rotation, scale, so rotation answers 5 and
    // scale 2.
    bone.lockMasks = {0, 5, 2};
    bone.initialPosition = {1, 2, 3};
    bone.initialRotation = {0.1, 0.2, 0.3};
    double min[3] = {9, 9, 9};
    double max[3] = {9, 9, 9};
    EXPECT_EQ(items->readItemLimits(upper, TransformRotation, min, max), 1);
    EXPECT_EQ(min[0], -1.0);
    EXPECT_EQ(max[0], 1.0);
    EXPECT_EQ(min[2], -0.5) << "a limit that is off still has its values";
    EXPECT_EQ(max[2], 0.25);
    EXPECT_EQ(items->readItemLimits(upper, TransformScale, min, max), 2);
    EXPECT_EQ(items->readItemLimits(upper, TransformPosition, min, max), 0);
    EXPECT_EQ(items->itemLockedAxes(upper, TransformRotation), 5);
    EXPECT_EQ(items->itemLockedAxes(upper, TransformScale), 2);
    double v[3] = {};
    bones->boneInitialVector(upper, TransformPosition, v);
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{1, 2, 3}));
    bones->boneInitialVector(upper, TransformRotation, v);
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{0.1, 0.2, 0.3}));
    // v still holds the rotation from the call before, so the zeros prove that the host wrote
    // them. Asking an object is answered this way without a violation, unlike asking a bone for
    // its scale, which the misuse test lists.
    bones->boneInitialVector(arm, TransformPosition, v);
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{0, 0, 0})) << "not a bone";
}

TEST_F(CorrectUseTest, MessagesAreRecordedByteForByte) {
    // The two high bytes are not valid UTF-8 by themselves and have to come through unchanged. A
    // null second text is kept apart from an empty one: nullopt here, "" for the warning.
    messages->showNotice("\x82\xa0 notice", nullptr);
    messages->showError("error", "second");
    messages->showWarning("", "");
    ASSERT_EQ(host.messages().size(), 3u);
    EXPECT_EQ(host.messages()[0].kind, sim::Message::Kind::Notice);
    EXPECT_EQ(host.messages()[0].text, "\x82\xa0 notice");
    EXPECT_EQ(host.messages()[0].second, std::nullopt);
    EXPECT_EQ(host.messages()[1].kind, sim::Message::Kind::Error);
    EXPECT_EQ(host.messages()[1].second, std::optional<std::string>("second"));
    EXPECT_EQ(host.messages()[2].kind, sim::Message::Kind::Warning);
    EXPECT_EQ(host.messages()[2].second, std::optional<std::string>(""));
}

// ---- Layout commands -----------------------------------------------------------------------

struct SceneSnapshot {
    std::vector<ItemId> selection;
    int32_t dynamicUpdate;
    std::vector<std::array<std::array<sim::AxisLimit, 3>, 3>> limits;
    // Doubles are compared exactly, so an expected limit has to be computed like the host's. 0.0
    // and -0.0 count as equal, so the sign of a zero is not checked.
    bool operator==(const SceneSnapshot&) const = default;
};

// Takes the limits of all items and not just the selected ones, so a command that reached a wrong
// item makes the snapshots differ.
SceneSnapshot snapshot(const sim::Scene& scene) {
    SceneSnapshot s{scene.selection, scene.dynamicUpdate, {}};
    for (const sim::Item& item : scene.items())
        s.limits.push_back(item.limits);
    return s;
}

TEST_F(CorrectUseTest, CommandsAreCarriedOutOrRefusedWithoutEffect) {
    const double pi = 3.14159265358979323846;
    struct Case {
        std::string text;
        bool accepted;
        std::function<void(sim::Scene&)> expect;  // the change an accepted command makes
    };
    const std::string armHex = hex8(arm);
    const std::string legHex = hex8(leg);
    std::string lowerHex = hex8(leg);
    for (char& c : lowerHex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Case cases[] = {
        {"Refresh", true, [](sim::Scene&) {}},
        {"DynamicUpdate 0", true, [](sim::Scene& s) { s.dynamicUpdate = 0; }},
        {"DynamicUpdate 2", true, [](sim::Scene& s) { s.dynamicUpdate = 2; }},
        {"SelectItem " + legHex, true, [&](sim::Scene& s) { s.selection = {leg}; }},
        {"SelectItem " + lowerHex, true, [&](sim::Scene& s) { s.selection = {leg}; }},
        {"AddToSelection " + legHex, true,
         [&](sim::Scene& s) {
             s.selection = {arm, leg};
         }},
        {"AddToSelection " + armHex, true, [](sim::Scene&) {}},  // already selected
        {"LimitH", true,
         [&](sim::Scene& s) { s.find(arm)->limits[sim::Rotation][0].enabled = true; }},
        {"LimitSZ", true,
         [&](sim::Scene& s) { s.find(arm)->limits[sim::Scale][2].enabled = false; }},
        {"HLimits -60 90", true,
         [&](sim::Scene& s) {
             // Rotation limits are given in degrees and stored in radians: -60 becomes about
             // -1.047 and 90 about 1.571. Position and scale limits are stored as given.
             s.find(arm)->limits[sim::Rotation][0].min = -60 * pi / 180;
             s.find(arm)->limits[sim::Rotation][0].max = 90 * pi / 180;
         }},
        {"XLimits -1 -0", true,
         [&](sim::Scene& s) {
             s.find(arm)->limits[sim::Position][0].min = -1;
             s.find(arm)->limits[sim::Position][0].max = -0.0;
         }},
        {"SXLimits 1e-05 2.5e+10", true,
         [&](sim::Scene& s) {
             s.find(arm)->limits[sim::Scale][0].min = 1e-05;
             s.find(arm)->limits[sim::Scale][0].max = 2.5e+10;
         }},
        {"PLimits 0 90.000008", true,
         [&](sim::Scene& s) { s.find(arm)->limits[sim::Rotation][1].max = 90.000008 * pi / 180; }},
        // Refused: unknown or malformed, changing nothing.
        {"", false, nullptr},
        {"refresh", false, nullptr},
        {"Refresh ", false, nullptr},
        {"DynamicUpdate", false, nullptr},
        {"DynamicUpdate x", false, nullptr},
        {"DynamicUpdate 1 ", false, nullptr},
        {"SelectItem 1000000", false, nullptr},
        {"SelectItem 100000001", false, nullptr},
        {"SelectItem 1FFFFFFF", false, nullptr},  // no such item
        {"SelectItem 1000000G", false, nullptr},
        {"SelectItem  " + legHex, false, nullptr},
        {"AddToSelection 00000000", false, nullptr},
        {"LimitQ", false, nullptr},
        {"Limit", false, nullptr},
        {"LimitHX", false, nullptr},
        {"HLimits 1", false, nullptr},
        {"HLimits 1 2 3", false, nullptr},
        {"HLimits 1,5 2", false, nullptr},
        {"HLimits  1 2", false, nullptr},
        {"HLimits +1 2", false, nullptr},
        {"HLimits nan 2", false, nullptr},
        {"HLimits 1 inf", false, nullptr},
        {"QLimits 1 2", false, nullptr},
        {"Limits 1 2", false, nullptr},
        {"Frobnicate", false, nullptr},
    };
    for (const Case& c : cases) {
        // Cases must not see each other's effects, so the fields a command can change are set
        // anew, with Arm alone selected.
        scene.selection = {arm};
        scene.dynamicUpdate = 1;
        scene.find(arm)->limits = {};
        // A limit command without numbers flips the switch. This axis starts enabled so that
        // "LimitSZ" shows it going off, while "LimitH" shows one going on.
        scene.find(arm)->limits[sim::Scale][2].enabled = true;
        SceneSnapshot expected = snapshot(scene);
        if (c.expect) {
            c.expect(scene);
            expected = snapshot(scene);
            // Undo the expectation on the scene, then let the command do it.
            scene.selection = {arm};
            scene.dynamicUpdate = 1;
            scene.find(arm)->limits = {};
            scene.find(arm)->limits[sim::Scale][2].enabled = true;
        }
        host.clearLogs();
        send(c.text.c_str());
        // A refused command is logged as well, with its text unchanged and accepted false.
        ASSERT_EQ(host.commands().size(), 1u) << c.text;
        EXPECT_EQ(host.commands()[0].text, c.text);
        EXPECT_EQ(host.commands()[0].accepted, c.accepted) << c.text;
        EXPECT_EQ(snapshot(scene), expected) << c.text;
    }
}

// "SelectItem" leaves Leg alone selected and "AddToSelection" adds Upper, so the two limit
// commands work on an object and a bone at once. Both must end with the switch on and -2 to 3, and
// Arm keeps its defaults.
TEST_F(CorrectUseTest, LimitCommandsActOnEverySelectedItem) {
    send(("SelectItem " + hex8(leg)).c_str());
    send(("AddToSelection " + hex8(upper)).c_str());
    send("LimitY");
    send("YLimits -2 3");
    for (ItemId id : {leg, upper}) {
        EXPECT_EQ(scene.find(id)->limits[sim::Position][1], (sim::AxisLimit{true, -2.0, 3.0}));
    }
    EXPECT_EQ(scene.find(arm)->limits[sim::Position][1], sim::AxisLimit{});
    EXPECT_EQ(host.commandTexts().size(), 4u);
    EXPECT_EQ(selectedList(), (std::vector<ItemId>{leg, upper}));
}

// Room made in the command log ahead of a run changes nothing that is logged, also when the
// run sends more texts, or longer ones, than the room was made for.
TEST_F(CorrectUseTest, ACommandLogWithRoomMadeAheadLogsTheSame) {
    const std::string longText = "HLimits -90.000008 90.000008 and some more to be long";
    // The run goes past both numbers: three texts are sent, and the second is 53 characters long.
    host.reserveCommandLog(2, 8);
    send("Refresh");
    send(longText.c_str());
    send("Bogus");
    EXPECT_EQ(host.commandTexts(), (std::vector<std::string>{"Refresh", longText, "Bogus"}));
    EXPECT_TRUE(host.commands()[0].accepted);
    EXPECT_FALSE(host.commands()[2].accepted);
}

TEST_F(CorrectUseTest, TheSelectionListIsUpdatedInPlaceAndAnOutgrownListStaysReadable) {
    scene.selection = {arm, leg};
    const HostInterfaceState* state = interfaceState();
    const ItemId* before = state->selectedItems;
    EXPECT_EQ(selectedList(), (std::vector<ItemId>{arm, leg}));

    // Within its room the list stays where it is and shows the new selection, as Layout's
    // does: a module that wants the selection it started with copies it.
    send(("SelectItem " + hex8(camera)).c_str());
    EXPECT_EQ(state->selectedItems, before);
    EXPECT_EQ(selectedList(), (std::vector<ItemId>{camera}));
    send(("AddToSelection " + hex8(arm)).c_str());
    EXPECT_EQ(state->selectedItems, before);
    EXPECT_EQ(selectedList(), (std::vector<ItemId>{camera, arm}));

    // Past its room the list moves; the outgrown one keeps what it held until the next run.
    std::vector<ItemId> expected{camera, arm};
    // Grows the selection from 2 to 42 items, which is more than the list's first room holds.
    for (int i = 0; i < 40; ++i) {
        expected.push_back(scene.addObject("Extra" + std::to_string(i)).id);
        send(("AddToSelection " + hex8(expected.back())).c_str());
    }
    EXPECT_EQ(selectedList(), expected);
    EXPECT_NE(state->selectedItems, before);
    EXPECT_EQ(before[0], camera);
    EXPECT_EQ(before[1], arm);

    // Changes made on the scene directly show at the next lookup; the record tracks the scene.
    scene.selection.clear();
    scene.currentTime = 2.5;
    scene.dynamicUpdate = 0;
    scene.previewFirstFrame = -4;
    scene.previewLastFrame = 44;
    const HostInterfaceState* again = interfaceState();
    EXPECT_EQ(again, state);
    EXPECT_EQ(again->selectedItems[0], 0u);
    EXPECT_EQ(again->currentTime, 2.5);
    EXPECT_EQ(again->dynamicUpdate, 0);
    EXPECT_EQ(again->previewFirstFrame, -4);
    EXPECT_EQ(again->previewLastFrame, 44);
    // From here on before must not be read: lists that were outgrown are kept up to the next run
    // and no longer.
    host.beginRun();
    EXPECT_EQ(interfaceState()->selectedItems[0], 0u);
}

TEST_F(CorrectUseTest, AddToSelectionKeepsEveryItemOnceAlsoAfterTheSceneWasChangedDirectly) {
    struct Case {
        const char* name;
        std::vector<ItemId> start;     // set on the scene directly, without a lookup after it
        std::vector<ItemId> added;     // "AddToSelection" of each, in order
        std::vector<ItemId> expected;  // the scene's selection and the list afterwards
    };
    const Case cases[] = {
        {"already selected", {arm, leg}, {leg, arm}, {arm, leg}},
        {"new and repeated", {arm}, {knee, knee, arm, upper}, {arm, knee, upper}},
        {"from nothing", {}, {lamp, lamp}, {lamp}},
        {"a long selection",
         {arm, leg, camera, lamp, upper, knee},
         {lower, upper},
         {arm, leg, camera, lamp, upper, knee, lower}},
    };
    for (const Case& c : cases) {
        // Makes the host see Lower alone as selected, and the next line changes the selection
        // behind its back. In the last case Lower is then added: a host that still went by its
        // earlier knowledge would take it for selected and leave it out, and in the first case it
        // would append Leg and Arm a second time.
        send(("SelectItem " + hex8(lower)).c_str());
        scene.selection = c.start;
        // The command succeeds with 1 also when the item is already selected and nothing is added.
        for (ItemId id : c.added)
            EXPECT_EQ(send(("AddToSelection " + hex8(id)).c_str()), 1) << c.name;
        EXPECT_EQ(scene.selection, c.expected) << c.name;
        EXPECT_EQ(selectedList(), c.expected) << c.name;
    }
    // After "SelectItem" the items selected before count as unselected again.
    send(("SelectItem " + hex8(arm)).c_str());
    send(("AddToSelection " + hex8(leg)).c_str());
    send(("AddToSelection " + hex8(arm)).c_str());
    EXPECT_EQ(scene.selection, (std::vector<ItemId>{arm, leg}));
    EXPECT_EQ(selectedList(), (std::vector<ItemId>{arm, leg}));
}

// ---- Misuse ------------------------------------------------------------------------------

TEST_F(HostTest, MisuseIsRecordedAndAnsweredHarmlessly) {
    // This test is built on HostTest and not on CorrectUseTest, as its violations are expected and
    // would fail TearDown() there.
    const EnvelopeHandle env = envelopeOf(arm, sim::X);
    const EnvelopeHandle otherEnv = envelopeOf(leg, sim::X);
    const ChannelHandle channel = channelsOf(arm)[0];
    const ChannelGroupHandle group = items->itemChannelGroup(arm);
    // Three kinds of key handle: live is in env, foreign is in another envelope, and stale was in
    // env until it is removed below. The host has to tell them apart for the envelope named in the
    // call.
    KeyHandle live = envelopes->addKey(env, 1.0, 1.0);
    KeyHandle foreign = envelopes->addKey(otherEnv, 1.0, 1.0);
    KeyHandle stale = envelopes->addKey(env, 2.0, 2.0);
    envelopes->removeKey(env, stale);
    ASSERT_TRUE(host.violations().empty()) << host.violations().front();
    double value = 0.0;
    double min[3];
    double max[3];
    struct Case {
        const char* operation;  // named in the recorded line
        std::function<void()> call;
    };
    const Case cases[] = {
        {"keyAfter", [&] { EXPECT_EQ(envelopes->keyAfter(nullptr, nullptr), nullptr); }},
        {"keyAtTime",
         [&] {
             EXPECT_EQ(envelopes->keyAtTime(reinterpret_cast<EnvelopeHandle>(channel), 1.0),
                       nullptr);
         }},
        {"addKey",
         [&] {
             EXPECT_EQ(envelopes->addKey(reinterpret_cast<EnvelopeHandle>(group), 1, 1), nullptr);
         }},
        {"addKey", [&] { EXPECT_EQ(envelopes->addKey(env, std::nan(""), 1), nullptr); }},
        // Addresses inside the host's handle records that are no handle's own.
        {"envelopeValueAt",
         [&] {
             // Eight bytes on from a real handle: a check that the address lies somewhere in the
             // records would let it pass, an exact match does not.
             const auto inside =
                 reinterpret_cast<EnvelopeHandle>(reinterpret_cast<uintptr_t>(env) + 8);
             EXPECT_EQ(envelopes->envelopeValueAt(inside, 0.0), 0.0);
         }},
        {"channelValueAt",
         [&] {
             const auto inside =
                 reinterpret_cast<ChannelHandle>(reinterpret_cast<uintptr_t>(channel) - 1);
             EXPECT_EQ(channels->channelValueAt(inside, 0.0), 0.0);
         }},
        {"readKeyParam", [&] { EXPECT_EQ(envelopes->readKeyParam(env, stale, 0, &value), 0); }},
        {"readKeyParam", [&] { EXPECT_EQ(envelopes->readKeyParam(env, nullptr, 0, &value), 0); }},
        {"readKeyParam", [&] { EXPECT_EQ(envelopes->readKeyParam(env, foreign, 0, &value), 0); }},
        {"readKeyParam", [&] { EXPECT_EQ(envelopes->readKeyParam(env, live, 10, &value), 0); }},
        {"readKeyParam", [&] { EXPECT_EQ(envelopes->readKeyParam(env, live, -1, &value), 0); }},
        {"readKeyParam", [&] { EXPECT_EQ(envelopes->readKeyParam(env, live, 0, nullptr), 0); }},
        {"writeKeyParam", [&] { EXPECT_EQ(envelopes->writeKeyParam(env, stale, 0, &value), 0); }},
        {"writeKeyParam", [&] { EXPECT_EQ(envelopes->writeKeyParam(env, live, 1, nullptr), 0); }},
        {"removeKey", [&] { EXPECT_EQ(envelopes->removeKey(env, stale), 0); }},
        {"removeKey", [&] { EXPECT_EQ(envelopes->removeKey(otherEnv, live), 0); }},
        {"keyBefore", [&] { EXPECT_EQ(envelopes->keyBefore(env, nullptr), nullptr); }},
        {"envelopeValueAt", [&] { EXPECT_EQ(envelopes->envelopeValueAt(nullptr, 0.0), 0.0); }},
        {"readEnvelopeProperty",
         [&] {
             int32_t v = 7;
             EXPECT_EQ(envelopes->readEnvelopeProperty(reinterpret_cast<EnvelopeHandle>(&v), group,
                                                       3, &v),
                       0);
         }},
        {"channelAfter",
         [&] {
             EXPECT_EQ(channels->channelAfter(reinterpret_cast<ChannelGroupHandle>(env), nullptr),
                       nullptr);
         }},
        {"channelAfter",
         [&] {
             EXPECT_EQ(channels->channelAfter(items->itemChannelGroup(leg), channel), nullptr);
         }},
        {"channelValueAt", [&] { EXPECT_EQ(channels->channelValueAt(nullptr, 0.0), 0.0); }},
        {"envelopeOfChannel",
         [&] {
             EXPECT_EQ(channels->envelopeOfChannel(reinterpret_cast<ChannelHandle>(group)),
                       nullptr);
         }},
        {"itemName", [&] { EXPECT_EQ(items->itemName(0), nullptr); }},
        {"itemName", [&] { EXPECT_EQ(items->itemName(0x1FFFFFFF), nullptr); }},
        {"itemAfter", [&] { EXPECT_EQ(items->itemAfter(0x1FFFFFFF), 0u); }},
        {"itemChannelGroup", [&] { EXPECT_EQ(items->itemChannelGroup(0), nullptr); }},
        {"readItemLimits", [&] { EXPECT_EQ(items->readItemLimits(arm, 2, min, max), 0); }},
        {"readItemLimits", [&] { EXPECT_EQ(items->readItemLimits(0x1FFFFFFF, 1, min, max), 0); }},
        {"itemLockedAxes", [&] { EXPECT_EQ(items->itemLockedAxes(arm, 0), 0); }},
        {"boneInitialVector",
         [&] {
             // Filled with 5 to show that a refused call writes a zero over the caller's old
             // value.
             double v[3] = {5, 5, 5};
             bones->boneInitialVector(upper, TransformScale, v);
             EXPECT_EQ(v[0], 0.0);
         }},
        {"objectAltName", [&] { EXPECT_EQ(objects->objectAltName(0), nullptr); }},
        {"showError", [&] { messages->showError(nullptr, "x"); }},
        {"runCommand",
         [&] {
             EXPECT_EQ(host.commandRecord()->runCommand(host.commandRecord()->hostData, nullptr),
                       0);
         }},
        {"runCommand", [&] { host.commandRecord()->runCommand(nullptr, "Refresh"); }},
    };
    for (const Case& c : cases) {
        host.clearLogs();
        c.call();
        // Exactly one line per bad call: none would hide the misuse, and two would make one
        // mistake look like several.
        ASSERT_EQ(host.violations().size(), 1u) << c.operation;
        EXPECT_NE(host.violations()[0].find(c.operation), std::string::npos)
            << host.violations()[0];
        // A misused call leaves no other trace: neither the null command text nor the "Refresh"
        // with a null hostData is logged as a command.
        EXPECT_TRUE(host.commands().empty()) << c.operation;
        EXPECT_TRUE(host.messages().empty()) << c.operation;
    }
    // Nothing of the scene was touched by the misuse.
    EXPECT_EQ(scene.find(arm)->envelope(sim::X).size(), 1u);
    // Arm's envelope still holds live and this one foreign: the refused addKey() with a NaN time
    // added nothing, and the refused removeKey() calls took nothing.
    EXPECT_EQ(scene.find(leg)->envelope(sim::X).size(), 1u);
}

TEST_F(HostTest, HandlesOfRemovedItemsBecomeForeign) {
    const EnvelopeHandle env = envelopeOf(arm, sim::X);
    // The items go while a handle to one of them is still held, and the host is not told.
    scene.items().clear();
    // Fresh now stands first in the list, where Arm stood; the old handle must not turn into one
    // for Fresh's channels.
    const ItemId fresh = scene.addObject("Fresh").id;
    EXPECT_EQ(envelopes->envelopeValueAt(env, 0.0), 0.0);
    ASSERT_EQ(host.violations().size(), 1u);
    EXPECT_EQ(items->itemName(arm), nullptr);
    EXPECT_EQ(host.violations().size(), 2u);
    EXPECT_STREQ(items->itemName(fresh), "Fresh");
    EXPECT_EQ(channelsOf(fresh).size(), 9u);
    EXPECT_EQ(host.violations().size(), 2u);
}

TEST_F(CorrectUseTest, CallsAreCounted) {
    const EnvelopeHandle env = envelopeOf(arm, sim::X);
    // envelopeOf() has itself called the tables, so the counts are set back to zero after it.
    host.calls = sim::CallCounts{};
    KeyHandle k = envelopes->addKey(env, 1.0, 1.0);
    double v = 0;
    envelopes->readKeyParam(env, k, 0, &v);
    envelopes->writeKeyParam(env, k, 0, &v);
    envelopes->keyAtTime(env, 1.0);
    envelopes->keyAfter(env, k);
    envelopes->envelopeValueAt(env, 0.5);
    envelopes->removeKey(env, k);
    items->itemName(arm);
    EXPECT_EQ(host.calls.keyAdds, 1u);
    EXPECT_EQ(host.calls.keyReads, 1u);
    EXPECT_EQ(host.calls.keyWrites, 1u);
    EXPECT_EQ(host.calls.keySearches, 2u);
    EXPECT_EQ(host.calls.evaluations, 1u);
    EXPECT_EQ(host.calls.keyRemoves, 1u);
    EXPECT_EQ(host.calls.names, 1u);
    // One add, read, write, evaluation, removal and name, plus two searches (keyAtTime() and
    // keyAfter()), make 8.
    EXPECT_EQ(host.calls.total, 8u);
}

}  // namespace
