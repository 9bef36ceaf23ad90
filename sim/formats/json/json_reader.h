// The scene reader: scene JSON, streamed through a SAX parser straight into a Scene, without a
// document of the whole file in memory. Linear in the size of the input, whatever it holds.
#pragma once

#include <string>
#include <string_view>

#include "sim/formats/scene_stream.h"
#include "sim/scene.h"

namespace sim {

// Reads a scene from the source. `limit` bounds the bytes read (more is an error), `expected`
// is the input's size when known (for progress), 0 otherwise. All or nothing: on failure the
// scene is left as it was and `error` is "<where>: <what>" (where: "line L, column C" or a
// JSON path).
bool readScene(ChunkSource& source, uint64_t limit, uint64_t expected, Scene& scene,
               std::string* error, SceneProgress* progress);

// The input as it was, for the place of an error in a text that is parsed in place (the parser
// writes decoded texts over the input as it goes).
class OriginalText {
  public:
    virtual ~OriginalText() = default;
    virtual std::string where(size_t offset) const = 0;     // "line L, column C"
    virtual std::string numberAt(size_t offset) const = 0;  // the number that starts there
};

// The same as readScene for an input that is all in memory, about twice as fast: the parser
// works in `text` itself (which it changes) instead of copying every name and text out of it.
// `progress` (when given) hears the position in the text every few thousand keys.
bool readSceneInPlace(std::string& text, const OriginalText& original, Scene& scene,
                      std::string* error, SceneProgress* progress = nullptr);

// For OriginalText: the line and column of a byte offset, the number text at one.
std::string lineAndColumn(std::string_view text, size_t offset);
std::string numberIn(std::string_view text, size_t offset);

}  // namespace sim
