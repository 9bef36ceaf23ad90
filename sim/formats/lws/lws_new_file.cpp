// A new .lws file for a scene that was not read from one (a JSON scene converted): the scene's
// lines, then each object (a null of the item's name) followed by its bones, then the lights and
// the cameras, each with its channels, limits and locks. Only a scene that reads back as the same
// scene is written: names Layout would number or cut, a current time between frames, or values
// without a place in the file are refused.
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "sim/formats/lws/lws_reader.h"
#include "sim/formats/lws/lws_text.h"
#include "sim/formats/lws/lws_writing.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace sim::lws {

namespace {

struct KindLines {
    int32_t kind;
    const char* add;
    const char* name;  // the name line (none for objects: the name follows the add keyword)
    const char* motion;
};
constexpr KindLines kKindLines[] = {{ItemKindObject, "AddNullObject", nullptr, "ObjectMotion"},
                                    {ItemKindBone, "AddBone", "BoneName", "BoneMotion"},
                                    {ItemKindLight, "AddLight", "LightName", "LightMotion"},
                                    {ItemKindNoScale, "AddCamera", "CameraName", "CameraMotion"}};

std::string hexId(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
    return text;
}

// Why a name would not read back as itself ("" when it would).
std::string nameProblem(const std::string& name) {
    if (name.find_first_of("\r\n") != std::string::npos) {
        return "holds a line break";
    }
    if (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t') {
        return "begins or ends with a space";
    }
    return {};
}

class NewWriter {
  public:
    NewWriter(const Scene& scene, PieceWriter& out) : scene_(scene), out_(out) {}
    bool write(std::string* error);

  private:
    bool item(const Item& item, uint32_t fileId, std::string* error);

    const Scene& scene_;
    PieceWriter& out_;
};

bool NewWriter::item(const Item& item, uint32_t fileId, std::string* error) {
    const KindLines* lines = nullptr;
    for (const KindLines& entry : kKindLines) {
        if (entry.kind == item.kind) {
            lines = &entry;
        }
    }
    std::string& out = out_.buffer();
    out += '\n';
    out += lines->add;
    out += ' ';
    out += hexId(fileId);
    if (lines->name == nullptr) {
        out += ' ';
        out += item.name;
    } else {
        out += '\n';
        out += lines->name;
        out += ' ';
        out += item.name;
    }
    out += '\n';
    if (item.kind == ItemKindBone) {
        out += "BoneRestPosition";
        for (const double value : item.initialPosition) {
            out += ' ';
            appendNumber(out, value);
        }
        out += "\nBoneRestRotation";
        for (const double value : item.initialRotation) {
            double degrees = 0.0;
            if (!toDegrees(value, degrees)) {
                *error = "item '" + item.name +
                         "': its rest rotation has no number of degrees that reads back as the "
                         "same radians";
                return false;
            }
            out += ' ';
            appendNumber(out, degrees);
        }
        out += '\n';
    }
    out += lines->motion;
    out += "\nNumChannels ";
    out += std::to_string(item.channelCount());
    out += '\n';
    for (size_t slot = 0; slot < item.channelCount(); ++slot) {
        const Envelope& envelope = item.channels[slot].envelope;
        out += "Channel " + std::to_string(slot) + "\n{ Envelope\n  " +
               std::to_string(envelope.size()) + "\n";
        for (const Envelope::Node* key = envelope.first(); key != nullptr;
             key = Envelope::next(key)) {
            appendKeyLine(out, "  ", Envelope::data(key), "0", "\n");
        }
        out += "  Behaviors 1 1\n}\n";
        if (!out_.drain(false)) {
            return false;
        }
    }
    for (int slot = 0; slot < 9; ++slot) {
        const AxisLimit& limit =
            item.limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)];
        if (limit.enabled) {
            out += kLimitKeywords[slot];
            std::string why;
            if (!appendLimit(out, slot, limit, &why)) {
                *error = "item '" + item.name + "': " + why;
                return false;
            }
            out += '\n';
        }
    }
    if (lockBits(item) != 0) {
        out += "LockedChannels " + std::to_string(lockBits(item)) + "\n";
    }
    return true;
}

bool NewWriter::write(std::string* error) {
    const std::string rate = scene_rules::frameRateProblem(scene_.frameRate);
    if (!rate.empty()) {
        *error = "frame rate: " + rate;
        return false;
    }
    const double spf = scene_rules::secondsPerFrame(scene_.frameRate);
    const double frame = std::nearbyint(scene_.currentTime * scene_.frameRate);
    double time = 0.0;
    if (!(std::fabs(frame) < 9.0e15) ||
        !scene_rules::frameTime(static_cast<int64_t>(frame), spf, time) ||
        time != scene_.currentTime) {
        *error = "the current time is not a whole frame: a .lws file holds the current frame";
        return false;
    }
    // Every name must come back from the file as it is: no two items Layout would number.
    std::unordered_map<std::string, const Item*> seen;
    for (const Item& item : scene_.items()) {
        const std::string unplaced = unplacedValues(item);
        if (!unplaced.empty()) {
            *error = unplaced + " has no place in a .lws file: keep the scene as JSON";
            return false;
        }
        const std::string problem = nameProblem(item.name);
        std::string key = std::to_string(item.kind) + "/" +
                          (item.kind == ItemKindBone ? std::to_string(item.owner) : "") + "/" +
                          item.name;
        if (!problem.empty() || !seen.emplace(std::move(key), &item).second) {
            *error = "item '" + item.name + "': " +
                     (problem.empty() ? "another item of its kind has the same name, which "
                                        "Layout would number"
                                      : "its name " + problem);
            return false;
        }
    }
    std::string& out = out_.buffer();
    out += "LWSC\n" + std::to_string(kLastVersion) + "\n\n";
    out += "PreviewFirstFrame " + std::to_string(scene_.previewFirstFrame) + "\n";
    out += "PreviewLastFrame " + std::to_string(scene_.previewLastFrame) + "\n";
    out += "CurrentFrame ";
    appendNumber(out, frame);
    out += "\nFramesPerSecond ";
    appendNumber(out, scene_.frameRate);
    out += '\n';
    // Objects in order, each followed by its bones (a bone belongs to the object before it),
    // then the lights, then the cameras; ids count per kind as the host's do.
    std::unordered_map<ItemId, std::vector<const Item*>> bones;
    for (const Item& item : scene_.items()) {
        if (item.kind == ItemKindBone) {
            bones[item.owner].push_back(&item);
        }
    }
    size_t bonesWritten = 0;
    for (const int32_t kind : {ItemKindObject, ItemKindLight, ItemKindNoScale}) {
        uint32_t n = 0;
        for (const Item& item : scene_.items()) {
            if (item.kind != kind) {
                continue;
            }
            if (!this->item(item, (static_cast<uint32_t>(kind) << 28) | n, error)) {
                return false;
            }
            const auto own = bones.find(item.id);
            if (kind == ItemKindObject && own != bones.end()) {
                uint32_t b = 0;
                for (const Item* bone : own->second) {
                    const uint32_t id = 0x40000000u | (b++ << 16) | (n & 0xFFFFu);
                    if (!this->item(*bone, id, error)) {
                        return false;
                    }
                    ++bonesWritten;
                }
            }
            ++n;
        }
    }
    size_t allBones = 0;
    for (const auto& entry : bones) {
        allBones += entry.second.size();
    }
    if (bonesWritten != allBones) {
        *error = "a bone whose owner is no object of the scene";
        return false;
    }
    return true;
}

}  // namespace

bool writeNewLws(const Scene& scene, PieceWriter& out, std::string* error) {
    return NewWriter(scene, out).write(error);
}

}  // namespace sim::lws
