// The scene writer: a Scene as JSON text in one pass, one field per line and one key per line
// (tab-indented, for readable diffs), attributes with their default value left out, numbers
// in the shortest text that reads back as the same double. Writing the same scene twice gives
// the same bytes.
#pragma once

#include <string>

#include "sim/file_output.h"
#include "sim/formats/scene_stream.h"
#include "sim/scene.h"

namespace sim {

// Appends the scene's text to `out`. False with `error` ("<JSON path>: <what>") when the scene
// cannot be written faithfully: a non-finite number, a name that is not UTF-8 or holds a NUL,
// a bone whose owner cannot be named, a selected id that is no item.
bool writeScene(const Scene& scene, std::string& out, std::string* error, SceneProgress* progress);
// The same text handed to `sink` in pieces of about a megabyte as it is made, never held whole.
// False when the scene cannot be written (`error` set as above) or when the sink returned
// false (`error` left alone: the sink knows why).
bool writeScene(const Scene& scene, const ChunkSink& sink, std::string* error,
                SceneProgress* progress);

}  // namespace sim
