// The .lws writer. A scene read from a .lws file is written back as that file, byte for byte,
// but for the lines whose values the scene no longer holds: the key lines (and the count line)
// of a changed channel, a changed LockedChannels line, and the limit lines that changed, came or
// went. Any other scene is written as a new file. Changed numbers are written in Layout's form
// (17 significant digits), which reads back as the same double.
#pragma once

#include <string>

#include "sim/file_output.h"
#include "sim/formats/scene_stream.h"
#include "sim/scene.h"

namespace sim::lws {

// Hands the text to `sink` in pieces. False with `error` set when the scene holds something a
// .lws file has no place for (the scene is then not written at all: nothing is dropped), or
// with `error` left alone when the sink failed.
bool writeLws(const Scene& scene, const ChunkSink& sink, std::string* error,
              SceneProgress* progress = nullptr);

}  // namespace sim::lws
