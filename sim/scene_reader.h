// The scene reader: scene JSON, streamed through a SAX parser straight into a Scene, without a
// document of the whole file in memory. Linear in the size of the input, whatever it holds.
#pragma once

#include <string>

#include "sim/json_stream.h"
#include "sim/scene.h"

namespace sim {

// Reads a scene from the source. `limit` bounds the bytes read (more is an error), `expected`
// is the input's size when known (for progress), 0 otherwise. All or nothing: on failure the
// scene is left as it was and `error` is "<where>: <what>" (where: "line L, column C" or a
// JSON path).
bool readScene(ChunkSource& source, uint64_t limit, uint64_t expected, Scene& scene,
               std::string* error, SceneProgress* progress);

}  // namespace sim
