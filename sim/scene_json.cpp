#include "sim/scene_json.h"

#include "sim/file_output.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <system_error>

namespace sim {

namespace {

// Ordered, so that a written file keeps the fields in the order of the format description.
using Json = nlohmann::ordered_json;

constexpr const char* kChannelNames[9] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};
constexpr const char* kFormatName = "fennrake-scene";
constexpr int64_t kFormatVersion = 1;
// The factor the module uses between radians and degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;

struct KindName {
    int32_t kind;
    const char* name;
};
constexpr KindName kKinds[] = {{ItemKindObject, "object"},
                               {ItemKindLight, "light"},
                               {ItemKindNoScale, "camera"},
                               {ItemKindBone, "bone"}};

struct ShapeName {
    int32_t shape;
    const char* name;
};
constexpr ShapeName kShapes[] = {{KeyShapeTcb, "TCB"},
                                 {KeyShapeHermite, "Hermite"},
                                 {KeyShapeLinear, "Linear"},
                                 {KeyShapeStepped, "Stepped"},
                                 {KeyShapeBezier, "Bezier"}};

bool sameBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool isRotationSlot(int slot) {
    return slot >= H && slot <= B;
}

// Thrown inside the reader and the writer only; the public functions turn it into a result.
struct SceneError {
    std::string where;
    std::string what;
};

// ---- Reading ---------------------------------------------------------------------------

// A JSON value together with the path that leads to it, for error messages.
struct Node {
    const Json& value;
    std::string path;

    [[noreturn]] void fail(const std::string& what) const { throw SceneError{path, what}; }

    Node field(const char* name) const {
        return Node{value.at(name), path.empty() ? name : path + "." + name};
    }
    const Json* find(const char* name) const {
        const auto it = value.find(name);
        return it == value.end() ? nullptr : &*it;
    }
    bool has(const char* name) const { return find(name) != nullptr; }
    Node element(size_t index) const {
        return Node{value.at(index), path + "[" + std::to_string(index) + "]"};
    }
    Node member(const std::string& name) const { return Node{value.at(name), path + "." + name}; }

    // Checks that the value is an object with no fields but the allowed ones ("comment" is
    // allowed everywhere, for notes in hand-written files).
    void expectObject(std::initializer_list<const char*> allowed) const {
        if (!value.is_object()) {
            fail("expected an object, found " + describe());
        }
        for (const auto& [key, unused] : value.items()) {
            (void)unused;
            bool known = key == "comment";
            for (const char* name : allowed) {
                known = known || key == name;
            }
            if (!known) {
                throw SceneError{path.empty() ? key : path + "." + key, "unknown field"};
            }
        }
    }
    // An object whose field names are data (channel names).
    void expectMap() const {
        if (!value.is_object()) {
            fail("expected an object, found " + describe());
        }
    }
    void expectArray(size_t size = 0) const {
        if (!value.is_array()) {
            fail("expected an array, found " + describe());
        }
        if (size != 0 && value.size() != size) {
            fail("expected an array of " + std::to_string(size) + " numbers, found " +
                 std::to_string(value.size()) + " elements");
        }
    }
    std::string describe() const {
        if (value.is_number_integer()) {
            return "an integer";
        }
        if (value.is_number()) {
            return "a number";
        }
        return std::string("a") + (value.is_object() || value.is_array() ? "n " : " ") +
               value.type_name();
    }

    double number() const {
        if (!value.is_number()) {
            fail("expected a number, found " + describe());
        }
        const double result = value.get<double>();
        if (!std::isfinite(result)) {
            fail("number is not finite");
        }
        return result;
    }
    int32_t integer() const {
        if (!value.is_number_integer()) {
            fail("expected an integer, found " + describe());
        }
        if (value.is_number_unsigned()) {
            if (value.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX)) {
                fail("integer out of range");
            }
            return static_cast<int32_t>(value.get<uint64_t>());
        }
        const int64_t result = value.get<int64_t>();
        if (result < INT32_MIN || result > INT32_MAX) {
            fail("integer out of range");
        }
        return static_cast<int32_t>(result);
    }
    bool boolean() const {
        if (!value.is_boolean()) {
            fail("expected true or false, found " + describe());
        }
        return value.get<bool>();
    }
    std::string text() const {
        if (!value.is_string()) {
            fail("expected a text, found " + describe());
        }
        return value.get<std::string>();
    }
    // Degrees, or {"radians": x} for a value no decimal number of degrees gives exactly.
    double angle() const {
        if (value.is_object()) {
            expectObject({"radians"});
            if (!has("radians")) {
                fail("missing field 'radians'");
            }
            return field("radians").number();
        }
        return degreesToRadians(number());
    }
};

Node required(const Node& node, const char* name) {
    if (!node.has(name)) {
        node.fail(std::string("missing field '") + name + "'");
    }
    return node.field(name);
}

int slotOf(const Node& node, const std::string& name) {
    const int slot = channelSlotByName(name);
    if (slot < 0) {
        node.fail("unknown channel '" + name + "' (channels are X Y Z H P B SX SY SZ)");
    }
    return slot;
}

int32_t kindOf(const Node& node) {
    const std::string name = node.text();
    for (const KindName& kind : kKinds) {
        if (name == kind.name) {
            return kind.kind;
        }
    }
    node.fail("unknown kind '" + name + "' (kinds are object, light, camera, bone)");
}

int32_t shapeOf(const Node& node) {
    if (node.value.is_number_integer()) {
        return node.integer();
    }
    const std::string name = node.text();
    for (const ShapeName& shape : kShapes) {
        if (name == shape.name) {
            return shape.shape;
        }
    }
    node.fail("unknown shape '" + name + "' (shapes are TCB Hermite Linear Stepped Bezier)");
}

struct SceneTiming {
    double secondsPerFrame;
};

// A time given as "time" (seconds) or "frame" (a whole frame, times secondsPerFrame as the
// module computes frame times). Exactly one of the two must be there.
double timeOf(const Node& node, const char* timeName, const char* frameName,
              const SceneTiming& timing, bool required) {
    const bool hasTime = node.has(timeName);
    const bool hasFrame = node.has(frameName);
    if (hasTime && hasFrame) {
        node.fail(std::string("give either '") + timeName + "' or '" + frameName + "', not both");
    }
    if (hasTime) {
        return node.field(timeName).number();
    }
    if (hasFrame) {
        return static_cast<double>(node.field(frameName).integer()) * timing.secondsPerFrame;
    }
    if (required) {
        node.fail(std::string("missing field '") + timeName + "' (or '" + frameName + "')");
    }
    return 0.0;
}

KeyData readKey(const Node& node, const SceneTiming& timing) {
    node.expectObject(
        {"time", "frame", "value", "shape", "tension", "continuity", "bias", "params"});
    KeyData key;
    key.time = timeOf(node, "time", "frame", timing, true);
    key.value = required(node, "value").number();
    if (node.has("shape")) {
        key.shape = shapeOf(node.field("shape"));
    }
    if (node.has("tension")) {
        key.tension = node.field("tension").number();
    }
    if (node.has("continuity")) {
        key.continuity = node.field("continuity").number();
    }
    if (node.has("bias")) {
        key.bias = node.field("bias").number();
    }
    if (node.has("params")) {
        const Node params = node.field("params");
        params.expectArray(4);
        for (size_t i = 0; i < 4; ++i) {
            key.params[i] = params.element(i).number();
        }
    }
    return key;
}

void readChannel(const Node& node, Channel& channel, const SceneTiming& timing) {
    const Node* keysNode = &node;
    std::optional<Node> keysField;
    if (node.value.is_object()) {
        node.expectObject({"keys", "keyable"});
        if (node.has("keyable")) {
            channel.envelope.keyable = node.field("keyable").integer();
        }
        if (node.has("keys")) {
            keysField.emplace(node.field("keys"));
            keysNode = &*keysField;
        } else {
            return;
        }
    }
    keysNode->expectArray();
    std::vector<KeyData> keys;
    std::set<uint64_t> times;
    for (size_t i = 0; i < keysNode->value.size(); ++i) {
        const Node keyNode = keysNode->element(i);
        KeyData key = readKey(keyNode, timing);
        // The envelope holds one key per time; a second one would silently replace the first.
        if (!times.insert(std::bit_cast<uint64_t>(key.time == 0.0 ? 0.0 : key.time)).second) {
            keyNode.fail("a second key at time " + Json(key.time).dump());
        }
        keys.push_back(key);
    }
    channel.envelope.setKeys(keys);
}

void readChannels(const Node& node, Item& item, const SceneTiming& timing) {
    node.expectMap();
    for (const auto& [name, unused] : node.value.items()) {
        (void)unused;
        const Node channelNode = node.member(name);
        const int slot = slotOf(channelNode, name);
        if (static_cast<size_t>(slot) >= item.channelCount()) {
            channelNode.fail("a camera has no scale channels");
        }
        readChannel(channelNode, item.channels[static_cast<size_t>(slot)], timing);
    }
}

void readLimits(const Node& node, Item& item) {
    node.expectMap();
    for (const auto& [name, unused] : node.value.items()) {
        (void)unused;
        const Node limitNode = node.member(name);
        const int slot = slotOf(limitNode, name);
        limitNode.expectObject({"enabled", "min", "max"});
        AxisLimit& limit =
            item.limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)];
        limit.enabled = limitNode.has("enabled") ? limitNode.field("enabled").boolean() : true;
        for (const char* end : {"min", "max"}) {
            if (limitNode.has(end)) {
                const Node endNode = limitNode.field(end);
                const double value = isRotationSlot(slot) ? endNode.angle() : endNode.number();
                (end[1] == 'i' ? limit.min : limit.max) = value;
            }
        }
    }
}

void readLocks(const Node& node, Item& item) {
    node.expectArray();
    for (size_t i = 0; i < node.value.size(); ++i) {
        const Node lockNode = node.element(i);
        const int slot = slotOf(lockNode, lockNode.text());
        item.lockMasks[static_cast<size_t>(slot / 3)] |= 1 << (slot % 3);
    }
}

void readVector(const Node& node, std::array<double, 3>& vector, bool angles) {
    node.expectArray(3);
    for (size_t i = 0; i < 3; ++i) {
        vector[i] = angles ? node.element(i).angle() : node.element(i).number();
    }
}

void readHostFaults(const Node& node, Item& item) {
    node.expectObject({"nullName", "nullEnvelope", "groupLength"});
    if (node.has("nullName")) {
        item.nullName = node.field("nullName").boolean();
    }
    if (node.has("nullEnvelope")) {
        const Node list = node.field("nullEnvelope");
        list.expectArray();
        for (size_t i = 0; i < list.value.size(); ++i) {
            const Node entry = list.element(i);
            const int slot = slotOf(entry, entry.text());
            if (static_cast<size_t>(slot) >= item.channelCount()) {
                entry.fail("a camera has no scale channels");
            }
            item.channels[static_cast<size_t>(slot)].nullEnvelope = true;
        }
    }
    if (node.has("groupLength")) {
        const Node length = node.field("groupLength");
        item.groupLength = length.integer();
        if (item.groupLength < -1 || item.groupLength > static_cast<int32_t>(item.channelCount())) {
            length.fail("groupLength must be -1 (all channels) or 0 to the channel count");
        }
    }
}

const Item* ownerObject(const Scene& scene, const Node& node, const std::string& name) {
    const Item* found = nullptr;
    for (const Item& candidate : scene.items()) {
        if (candidate.kind == ItemKindObject && candidate.name == name) {
            if (found != nullptr) {
                node.fail("owner '" + name + "' is ambiguous: several objects have that name");
            }
            found = &candidate;
        }
    }
    if (found == nullptr) {
        node.fail("no object named '" + name + "' before this bone");
    }
    return found;
}

void readItem(const Node& node, Scene& scene, const SceneTiming& timing) {
    node.expectObject({"kind", "name", "owner", "altName", "nameSelector", "channels", "limits",
                       "locks", "initialPosition", "initialRotation", "hostFaults"});
    const int32_t kind = kindOf(required(node, "kind"));
    const Node nameNode = required(node, "name");
    const std::string name = nameNode.text();
    if (name.empty()) {
        nameNode.fail("an item name must not be empty");
    }
    const bool bone = kind == ItemKindBone;
    if (bone != node.has("owner")) {
        node.fail(bone ? "missing field 'owner' (the object the bone belongs to)"
                       : "only bones have an owner");
    }
    if (!bone && (node.has("initialPosition") || node.has("initialRotation"))) {
        node.fail("only bones have initial vectors");
    }
    Item* item = nullptr;
    switch (kind) {
        case ItemKindObject:
            item = &scene.addObject(name);
            break;
        case ItemKindLight:
            item = &scene.addLight(name);
            break;
        case ItemKindNoScale:
            item = &scene.addNoScaleItem(name);
            break;
        default: {
            const Node ownerNode = node.field("owner");
            item = &scene.addBone(ownerObject(scene, ownerNode, ownerNode.text())->id, name);
            break;
        }
    }
    if (node.has("altName")) {
        item->altName = node.field("altName").text();
    }
    if (node.has("nameSelector")) {
        item->nameSelector = node.field("nameSelector").integer();
    }
    if (node.has("channels")) {
        readChannels(node.field("channels"), *item, timing);
    }
    if (node.has("limits")) {
        readLimits(node.field("limits"), *item);
    }
    if (node.has("locks")) {
        readLocks(node.field("locks"), *item);
    }
    if (node.has("initialPosition")) {
        readVector(node.field("initialPosition"), item->initialPosition, false);
    }
    if (node.has("initialRotation")) {
        readVector(node.field("initialRotation"), item->initialRotation, true);
    }
    if (node.has("hostFaults")) {
        readHostFaults(node.field("hostFaults"), *item);
    }
}

void readSceneRoot(const Node& root, Scene& scene) {
    root.expectObject({"format", "version", "frameRate", "currentTime", "currentFrame",
                       "previewRange", "dynamicUpdate", "build", "desktop", "selection", "items"});
    if (root.has("format") && root.field("format").text() != kFormatName) {
        root.field("format").fail(std::string("expected \"") + kFormatName + "\"");
    }
    if (root.has("version") && root.field("version").integer() != kFormatVersion) {
        root.field("version").fail("unsupported version (this program reads version 1)");
    }
    const Node rate = required(root, "frameRate");
    scene.frameRate = rate.number();
    if (!(scene.frameRate > 0.0)) {
        rate.fail("the frame rate must be above 0");
    }
    const SceneTiming timing{1.0 / scene.frameRate};
    scene.currentTime = timeOf(root, "currentTime", "currentFrame", timing, false);
    if (root.has("previewRange")) {
        const Node range = root.field("previewRange");
        range.expectArray(2);
        scene.previewFirstFrame = range.element(0).integer();
        scene.previewLastFrame = range.element(1).integer();
    }
    if (root.has("dynamicUpdate")) {
        scene.dynamicUpdate = root.field("dynamicUpdate").integer();
    }
    if (root.has("build")) {
        const Node build = root.field("build");
        scene.build = build.integer();
        // "Product Info" reports the build in bits 4 to 15.
        if (scene.build < 0 || scene.build > 0xFFF) {
            build.fail("the build number must be 0 to 4095");
        }
    }
    if (root.has("desktop")) {
        const Node desktop = root.field("desktop");
        desktop.expectArray(2);
        scene.desktopWidth = desktop.element(0).integer();
        scene.desktopHeight = desktop.element(1).integer();
    }
    const Node items = required(root, "items");
    items.expectArray();
    for (size_t i = 0; i < items.value.size(); ++i) {
        readItem(items.element(i), scene, timing);
    }
    if (root.has("selection")) {
        const Node selection = root.field("selection");
        selection.expectArray();
        for (size_t i = 0; i < selection.value.size(); ++i) {
            const Node entry = selection.element(i);
            std::string error;
            const Item* item = resolveItemName(scene, entry.text(), &error);
            if (item == nullptr) {
                entry.fail(error);
            }
            scene.selection.push_back(item->id);
        }
    }
}

// ---- Writing ---------------------------------------------------------------------------

Json number(double value, const std::string& path) {
    if (!std::isfinite(value)) {
        throw SceneError{path, "cannot write a non-finite number"};
    }
    return Json(value);
}

Json angle(double radians, const std::string& path) {
    bool exact = true;
    const double degrees = radiansToDegrees(number(radians, path), &exact);
    if (!exact) {
        return Json{{"radians", radians}};
    }
    return Json(degrees);
}

// Writes "frame" when the time is exactly a whole frame as the module computes it, "time"
// otherwise, so that reading gives back the same double either way.
void writeTime(Json& out, double time, const SceneTiming& timing, const char* timeName,
               const char* frameName, const std::string& path) {
    const double frame = std::nearbyint(time / timing.secondsPerFrame);
    if (std::isfinite(frame) && std::fabs(frame) <= 2147483647.0 &&
        sameBits(frame * timing.secondsPerFrame, time)) {
        out[frameName] = static_cast<int32_t>(frame);
    } else {
        out[timeName] = number(time, path + "." + timeName);
    }
}

const char* shapeName(int32_t shape) {
    for (const ShapeName& entry : kShapes) {
        if (entry.shape == shape) {
            return entry.name;
        }
    }
    return nullptr;
}

// Zero attributes are left out; a negative zero is written so that its sign survives.
void writeOptional(Json& out, const char* name, double value, const std::string& path) {
    if (!sameBits(value, 0.0)) {
        out[name] = number(value, path + "." + name);
    }
}

Json writeKey(const KeyData& key, const SceneTiming& timing, const std::string& path) {
    Json out = Json::object();
    writeTime(out, key.time, timing, "time", "frame", path);
    out["value"] = number(key.value, path + ".value");
    const char* shape = shapeName(key.shape);
    out["shape"] = shape != nullptr ? Json(shape) : Json(key.shape);
    writeOptional(out, "tension", key.tension, path);
    writeOptional(out, "continuity", key.continuity, path);
    writeOptional(out, "bias", key.bias, path);
    bool anyParam = false;
    for (double param : key.params) {
        anyParam = anyParam || !sameBits(param, 0.0);
    }
    if (anyParam) {
        Json params = Json::array();
        for (size_t i = 0; i < 4; ++i) {
            params.push_back(number(key.params[i], path + ".params[" + std::to_string(i) + "]"));
        }
        out["params"] = params;
    }
    return out;
}

Json writeChannel(const Channel& channel, const SceneTiming& timing, const std::string& path) {
    Json keys = Json::array();
    size_t index = 0;
    for (const KeyData& key : channel.envelope.keys()) {
        keys.push_back(writeKey(key, timing, path + "[" + std::to_string(index++) + "]"));
    }
    if (channel.envelope.keyable == 1) {
        return keys;
    }
    return Json{{"keyable", channel.envelope.keyable}, {"keys", keys}};
}

// The name under which an item can be found again: its own, or OWNER/BONE for a bone whose
// name is shared.
std::string referenceName(const Scene& scene, const Item& item, const std::string& path) {
    std::string error;
    if (resolveItemName(scene, item.name, &error) == &item) {
        return item.name;
    }
    if (item.kind == ItemKindBone) {
        const Item* owner = scene.find(item.owner);
        if (owner != nullptr) {
            const std::string qualified = owner->name + "/" + item.name;
            if (resolveItemName(scene, qualified, &error) == &item) {
                return qualified;
            }
        }
    }
    throw SceneError{path, "item '" + item.name + "' cannot be named unambiguously"};
}

bool ownerIsUnique(const Scene& scene, const Item& owner) {
    for (const Item& other : scene.items()) {
        if (&other != &owner && other.kind == ItemKindObject && other.name == owner.name) {
            return false;
        }
    }
    return true;
}

// Ids are handed out in file order, so an owner must come before its bones.
bool listedBefore(const Scene& scene, const Item& first, const Item& second) {
    for (const Item& item : scene.items()) {
        if (&item == &first) {
            return true;
        }
        if (&item == &second) {
            return false;
        }
    }
    return false;
}

Json writeItem(const Scene& scene, const Item& item, const SceneTiming& timing,
               const std::string& path) {
    Json out = Json::object();
    for (const KindName& kind : kKinds) {
        if (kind.kind == item.kind) {
            out["kind"] = kind.name;
        }
    }
    if (!out.contains("kind")) {
        throw SceneError{path, "item kind " + std::to_string(item.kind) + " has no file form"};
    }
    out["name"] = item.name;
    if (item.kind == ItemKindBone) {
        const Item* owner = scene.find(item.owner);
        if (owner == nullptr || owner->kind != ItemKindObject || !ownerIsUnique(scene, *owner) ||
            !listedBefore(scene, *owner, item)) {
            throw SceneError{path, "bone '" + item.name +
                                       "' has no uniquely named owner object listed before it"};
        }
        out["owner"] = owner->name;
    }
    if (item.altName) {
        out["altName"] = *item.altName;
    }
    if (item.nameSelector != 1) {
        out["nameSelector"] = item.nameSelector;
    }
    Json channels = Json::object();
    for (size_t slot = 0; slot < item.channelCount(); ++slot) {
        const Channel& channel = item.channels[slot];
        if (!channel.envelope.empty() || channel.envelope.keyable != 1) {
            channels[kChannelNames[slot]] =
                writeChannel(channel, timing, path + ".channels." + kChannelNames[slot]);
        }
    }
    out["channels"] = channels;
    Json limits = Json::object();
    Json locks = Json::array();
    for (int slot = 0; slot < 9; ++slot) {
        const AxisLimit& limit =
            item.limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)];
        const std::string limitPath = path + ".limits." + kChannelNames[slot];
        if (!(limit == AxisLimit{}) || std::signbit(limit.min) || std::signbit(limit.max)) {
            Json entry = {{"enabled", limit.enabled}};
            entry["min"] = isRotationSlot(slot) ? angle(limit.min, limitPath + ".min")
                                                : number(limit.min, limitPath + ".min");
            entry["max"] = isRotationSlot(slot) ? angle(limit.max, limitPath + ".max")
                                                : number(limit.max, limitPath + ".max");
            limits[kChannelNames[slot]] = entry;
        }
        if ((item.lockMasks[static_cast<size_t>(slot / 3)] & (1 << (slot % 3))) != 0) {
            locks.push_back(kChannelNames[slot]);
        }
    }
    if (!limits.empty()) {
        out["limits"] = limits;
    }
    if (!locks.empty()) {
        out["locks"] = locks;
    }
    if (item.kind == ItemKindBone) {
        Json position = Json::array();
        Json rotation = Json::array();
        for (size_t i = 0; i < 3; ++i) {
            const std::string index = "[" + std::to_string(i) + "]";
            position.push_back(number(item.initialPosition[i], path + ".initialPosition" + index));
            rotation.push_back(angle(item.initialRotation[i], path + ".initialRotation" + index));
        }
        out["initialPosition"] = position;
        out["initialRotation"] = rotation;
    }
    Json faults = Json::object();
    if (item.nullName) {
        faults["nullName"] = true;
    }
    Json nullEnvelopes = Json::array();
    for (size_t slot = 0; slot < item.channelCount(); ++slot) {
        if (item.channels[slot].nullEnvelope) {
            nullEnvelopes.push_back(kChannelNames[slot]);
        }
    }
    if (!nullEnvelopes.empty()) {
        faults["nullEnvelope"] = nullEnvelopes;
    }
    if (item.groupLength != -1) {
        faults["groupLength"] = item.groupLength;
    }
    if (!faults.empty()) {
        out["hostFaults"] = faults;
    }
    return out;
}

Json writeSceneRoot(const Scene& scene) {
    if (!std::isfinite(scene.frameRate) || !(scene.frameRate > 0.0)) {
        throw SceneError{"frameRate", "the frame rate must be a finite number above 0"};
    }
    const SceneTiming timing{1.0 / scene.frameRate};
    Json root = Json::object();
    root["format"] = kFormatName;
    root["version"] = kFormatVersion;
    root["frameRate"] = scene.frameRate;
    writeTime(root, scene.currentTime, timing, "currentTime", "currentFrame", "");
    root["previewRange"] = {scene.previewFirstFrame, scene.previewLastFrame};
    root["dynamicUpdate"] = scene.dynamicUpdate;
    root["build"] = scene.build;
    root["desktop"] = {scene.desktopWidth, scene.desktopHeight};
    Json selection = Json::array();
    for (size_t i = 0; i < scene.selection.size(); ++i) {
        const std::string path = "selection[" + std::to_string(i) + "]";
        const Item* item = scene.find(scene.selection[i]);
        if (item == nullptr) {
            throw SceneError{path, "the selection holds an id that is no item of the scene"};
        }
        selection.push_back(referenceName(scene, *item, path));
    }
    if (!selection.empty()) {
        root["selection"] = selection;
    }
    Json items = Json::array();
    size_t index = 0;
    for (const Item& item : scene.items()) {
        items.push_back(writeItem(scene, item, timing, "items[" + std::to_string(index++) + "]"));
    }
    root["items"] = items;
    return root;
}

// Finds where the parser gave up on a number too large for a double: nlohmann reports that
// without a position to the DOM parser, but hands the position to a SAX handler.
class OverflowLocator : public nlohmann::json_sax<Json> {
  public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& lastToken,
                     const nlohmann::detail::exception&) override {
        end = position;
        token = lastToken;
        return false;
    }

    size_t end = 0;  // bytes read when the parser stopped (just past the token)
    std::string token;
};

std::string locateOverflow(const std::string& text) {
    OverflowLocator locator;
    Json::sax_parse(text, &locator);
    const size_t start =
        locator.end >= locator.token.size() ? locator.end - locator.token.size() : 0;
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < start && i < text.size(); ++i) {
        column = text[i] == '\n' ? 1 : column + 1;
        line += text[i] == '\n' ? 1 : 0;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": number is not finite (" + locator.token + ")";
}

// "line 3, column 7: <reason>" from the parser's message.
std::string syntaxErrorText(const Json::parse_error& error) {
    const std::string what = error.what();
    const size_t at = what.find("line ");
    return at == std::string::npos ? what : what.substr(at);
}

std::string readWholeFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ok = false;
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    ok = !in.bad();
    return text.str();
}

}  // namespace

// ---- Public functions ------------------------------------------------------------------

int channelSlotByName(const std::string& name) {
    for (int slot = 0; slot < 9; ++slot) {
        if (name == kChannelNames[slot]) {
            return slot;
        }
    }
    return -1;
}

const char* channelName(int slot) {
    return slot >= 0 && slot < 9 ? kChannelNames[slot] : "?";
}

double degreesToRadians(double degrees) {
    return degrees / kDegreesPerRadian;
}

double radiansToDegrees(double radians, bool* exact) {
    const double nearest = radians * kDegreesPerRadian;
    // The product is within an ulp or two of a number of degrees that divides back exactly,
    // when there is one: try it and its neighbours, nearest first.
    double below = nearest;
    double above = nearest;
    for (int step = 0; step <= 4; ++step) {
        if (sameBits(degreesToRadians(above), radians)) {
            if (exact != nullptr) {
                *exact = true;
            }
            return above;
        }
        if (sameBits(degreesToRadians(below), radians)) {
            if (exact != nullptr) {
                *exact = true;
            }
            return below;
        }
        above = std::nextafter(above, std::numeric_limits<double>::infinity());
        below = std::nextafter(below, -std::numeric_limits<double>::infinity());
    }
    if (exact != nullptr) {
        *exact = false;
    }
    return nearest;
}

const Item* resolveItemName(const Scene& scene, const std::string& name, std::string* error) {
    const Item* found = nullptr;
    int count = 0;
    for (const Item& item : scene.items()) {
        if (item.name == name) {
            found = &item;
            ++count;
        }
    }
    if (count == 1) {
        return found;
    }
    // OWNER/BONE for a bone whose name is shared by bones of other objects.
    const size_t slash = name.rfind('/');
    if (count == 0 && slash != std::string::npos) {
        const std::string ownerName = name.substr(0, slash);
        const std::string boneName = name.substr(slash + 1);
        int matches = 0;
        for (const Item& item : scene.items()) {
            const Item* owner = item.kind == ItemKindBone ? scene.find(item.owner) : nullptr;
            if (owner != nullptr && item.name == boneName && owner->name == ownerName) {
                found = &item;
                ++matches;
            }
        }
        if (matches == 1) {
            return found;
        }
        count = matches;
    }
    if (error != nullptr) {
        *error = count == 0 ? "no item named '" + name + "'"
                            : "item name '" + name + "' is ambiguous (" + std::to_string(count) +
                                  " items); name a bone as OWNER/BONE";
    }
    return nullptr;
}

bool parseScene(const std::string& text, Scene& scene, std::string* error) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        if (error != nullptr) {
            *error = syntaxErrorText(e);
        }
        return false;
    } catch (const Json::out_of_range& e) {
        // A number beyond the range of a double.
        if (error != nullptr) {
            (void)e;
            *error = locateOverflow(text);
        }
        return false;
    }
    try {
        Scene parsed;
        readSceneRoot(Node{root, ""}, parsed);
        scene = std::move(parsed);
        return true;
    } catch (const SceneError& e) {
        if (error != nullptr) {
            *error = (e.where.empty() ? std::string("(top level)") : e.where) + ": " + e.what;
        }
    } catch (const Json::exception& e) {
        // Every access is checked before it is made; this only guards against an oversight.
        if (error != nullptr) {
            *error = std::string("unexpected content: ") + e.what();
        }
    }
    return false;
}

bool formatScene(const Scene& scene, std::string& text, std::string* error) {
    try {
        text = writeSceneRoot(scene).dump(2) + "\n";
        return true;
    } catch (const SceneError& e) {
        if (error != nullptr) {
            *error = (e.where.empty() ? std::string("(top level)") : e.where) + ": " + e.what;
        }
    } catch (const Json::exception& e) {
        // Names that are not valid UTF-8 cannot be written as JSON text.
        if (error != nullptr) {
            *error = std::string("cannot write the scene: ") + e.what();
        }
    }
    return false;
}

bool loadSceneFile(const std::string& path, Scene& scene, std::string* error) {
    bool ok = true;
    const std::string text = readWholeFile(path, ok);
    if (!ok) {
        if (error != nullptr) {
            *error = path + ": cannot read the file";
        }
        return false;
    }
    std::string reason;
    if (!parseScene(text, scene, &reason)) {
        if (error != nullptr) {
            *error = path + ": " + reason;
        }
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string* error) {
    return writeOutputFile(path, text, error);  // sim/file_output.h
}

bool saveSceneFile(const std::string& path, const Scene& scene, std::string* error) {
    std::string text;
    std::string reason;
    if (!formatScene(scene, text, &reason)) {
        if (error != nullptr) {
            *error = path + ": " + reason;
        }
        return false;
    }
    return writeFileAtomically(path, text, error);
}

}  // namespace sim
