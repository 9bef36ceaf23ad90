// The .lws reader: a Layout scene file (LWSC versions 3 to 5) as a Scene of the substitute host.
// The keywords it understands and the names it gives items are described in
// docs/scene-format.md; every other line is kept as it is, for the writer to copy back.
#pragma once

#include <string>
#include <string_view>

#include "sim/formats/scene_stream.h"
#include "sim/scene.h"

namespace sim::lws {

// The oldest and newest LWSC versions read. Versions 1 and 2 give key times in frames.
inline constexpr int kFirstVersion = 3;
inline constexpr int kLastVersion = 5;

// Whether a text is a .lws scene: its first line is "LWSC".
bool looksLikeLws(std::string_view text);

// Reads a scene from the text, which the scene then keeps (Scene::source, a Document) for the
// writer. All or nothing: on failure `scene` is left as it was and `error` is
// "line L, column C: what". Time and memory are linear in the size of the text.
bool readLws(std::string&& text, Scene& scene, std::string* error,
             SceneProgress* progress = nullptr);

}  // namespace sim::lws
