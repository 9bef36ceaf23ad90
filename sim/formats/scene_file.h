// Scene files of the substitute host: a scene (frame rate, times, preview range, host build,
// items with their keys, limits, locks and bone initial vectors) as JSON, or as Layout's own
// .lws scene file. Both formats are described in docs/scene-format.md. A file's format is
// told by its content: a .lws file begins with the line LWSC.
//
// Reading is all or nothing: on any problem the scene passed in is left as it was and the
// error names where the problem is (a line and column for malformed text, a JSON path such as
// items[2].channels.H.keys[0].time for a wrong value). Numbers are written so that reading a
// written scene gives back exactly the same doubles. A scene read from a .lws file keeps the
// file's text and is written back as that file with only the changed lines changed.
//
// The parts: sim/formats/json/ reads (with sim/formats/scene_builder.cpp) and writes JSON,
// sim/formats/lws/ reads and writes .lws, sim/formats/scene_rules.cpp holds what readers and
// writers must agree on (names, limits, times).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/file_output.h"
#include "sim/formats/scene_stream.h"
#include "sim/scene.h"

namespace sim {

// Channel names in slot order: X Y Z H P B SX SY SZ. Returns -1 for an unknown name.
int channelSlotByName(const std::string& name);
const char* channelName(int slot);

// Conversions between the radians the host keeps and the degrees of the file. Reading is
// degrees / 57.29577951308232; writing picks, among the doubles nearest to radians times that
// factor, one that reads back to exactly the same radians.
double degreesToRadians(double degrees);
// Sets `exact` (when given) to false when no double number of degrees reads back exactly.
double radiansToDegrees(double radians, bool* exact = nullptr);

// Finds the item a user means by name: the one item with exactly that name, or, for a bone
// whose name is shared, "OWNER/BONE". Null (with `error` set) when there is none or several.
// O(items) per call: to resolve many names, build one scene_rules::NameIndex
// (sim/formats/scene_rules.h).
const Item* resolveItemName(const Scene& scene, const std::string& name, std::string* error);

enum class SceneFormat { Json, Lws };

// The format a scene was read in: .lws for a scene read from a .lws file, JSON otherwise.
SceneFormat formatOf(const Scene& scene);
// The format of an output path: by its extension, .lws or .json in any case; `otherwise` for
// any other name.
SceneFormat formatForPath(const std::string& path, SceneFormat otherwise);
// The format of a text: .lws when its first line is LWSC, JSON otherwise.
SceneFormat formatOfText(std::string_view text);
const char* formatName(SceneFormat format);  // "JSON", ".lws"

// Parses scene text, JSON or .lws by its content. On failure returns false, leaves `scene`
// untouched and sets `error` to "<where>: <what>" (where: "line L, column C" or a JSON path).
bool parseScene(const std::string& text, Scene& scene, std::string* error);

// Formats a scene as text in the format it was read in (see formatOf). Returns false with
// `error` set when the scene cannot be written faithfully (a non-finite number, a bone whose
// owner cannot be named unambiguously, a value a .lws file has no place for, ...).
bool formatScene(const Scene& scene, std::string& text, std::string* error,
                 SceneProgress* progress = nullptr);
// The same text handed to `sink` in pieces as it is made, for writing a large scene without
// holding its text (sim/file_output.h, ByteSource). `error` is left alone when the sink failed.
bool formatScene(const Scene& scene, const ChunkSink& sink, std::string* error,
                 SceneProgress* progress = nullptr);
// The same in a format of the caller's choice.
bool formatScene(const Scene& scene, SceneFormat format, std::string& text, std::string* error,
                 SceneProgress* progress = nullptr);
bool formatScene(const Scene& scene, SceneFormat format, const ChunkSink& sink, std::string* error,
                 SceneProgress* progress = nullptr);

// Reads a scene file, JSON or .lws by its content; errors are prefixed with the path: "<path>:
// <where>: <what>". A folder, a file larger than scene_rules::kMaxFileBytes (1 GiB), or a pipe or
// device that gives more than that is refused without reading further.
bool loadSceneFile(const std::string& path, Scene& scene, std::string* error,
                   SceneProgress* progress = nullptr);

// Reads a whole text file of at most `limit` bytes, with the same refusals as loadSceneFile
// (a folder, a larger file or stream). Errors are "<path>: <reason>".
bool readTextFile(const std::string& path, uint64_t limit, std::string& text, std::string* error);

}  // namespace sim
