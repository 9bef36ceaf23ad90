// Fuzzes the scene readers: any bytes are read as a scene file, JSON or .lws by their content
// (seeds of both). A refusal must be one line and leave the scene given as it was; a scene that
// is read must be written, read again and written again to exactly the same text (nothing the
// reader accepts is lost or changed on the way), and a .lws file is written back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/formats/scene_file.h"
#include "sim/scene.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "scene fuzzer: %s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::Scene scene;
    scene.addObject("Untouched");
    std::string error;
    if (!sim::parseScene(text, scene, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) {
            fault("a refusal is not one line", error);
        }
        if (scene.items().size() != 1 || scene.items()[0].name != "Untouched") {
            fault("a refused read changed the scene", error);
        }
        return 0;
    }
    std::string first;
    if (!sim::formatScene(scene, first, &error)) {
        fault("a scene that was read cannot be written", error);
    }
    if (sim::formatOf(scene) == sim::SceneFormat::Lws && first != text) {
        fault("a .lws file read and written back differs", first);
    }
    sim::Scene again;
    if (!sim::parseScene(first, again, &error)) {
        fault("a written scene cannot be read", error + "\n" + first);
    }
    std::string second;
    if (!sim::formatScene(again, second, &error)) {
        fault("a scene read back cannot be written", error);
    }
    if (first != second) {
        fault("written, read and written again, the text differs", first + "\n----\n" + second);
    }
    return 0;
}
