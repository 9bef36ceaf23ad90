// `convert IN OUT`: a scene file written in the format OUT's extension names (.lws or .json).
// A .lws file converted to .lws is written back byte for byte.
#include <iostream>

#include "sim/cli/commands.h"
#include "sim/cli/help.h"
#include "sim/cli/inputs.h"
#include "sim/cli/options.h"
#include "sim/cli/outcome.h"
#include "sim/cli/outputs.h"
#include "sim/cli/text_decode.h"
#include "sim/formats/scene_file.h"

namespace fennrake_host {

int convertCommand(const std::vector<std::string>& arguments) {
    const Options options("convert", arguments, {{"quiet", false}, {"force", false}});
    if (options.help()) {
        std::cout << kConvertHelp;
        return kSuccess;
    }
    options.expectPositional(2, "IN OUT");
    const std::string in = options.positional()[0];
    const std::string out = options.positional()[1];
    // The format comes from the name alone: no default to fall back on.
    const sim::SceneFormat json = sim::formatForPath(out, sim::SceneFormat::Json);
    const sim::SceneFormat lws = sim::formatForPath(out, sim::SceneFormat::Lws);
    if (out == "-") {
        throw InputError(
            "convert: OUT names the format by its extension: give a file whose "
            "name ends in .lws or .json, not standard output");
    }
    if (json != lws) {
        throw InputError("convert: " + out + ": the output's name must end in .lws or .json");
    }
    Outputs outputs(options.flag("force"));
    outputs.plan("OUT", out);
    outputs.protect("IN", in, "OUT");
    const sim::Scene scene = loadScene(in);
    // What the format cannot hold is bad input: found before anything is written.
    std::string error;
    if (!sim::formatScene(
            scene, json, [](std::string_view) { return true; }, &error)) {
        throw InputError(in + ": cannot be written as " + sim::formatName(json) + ": " + error);
    }
    outputs.write(
        {{"OUT", sim::ByteSource([&scene, json](const sim::ChunkSink& sink, std::string* reason) {
              return sim::formatScene(scene, json, sink, reason);
          })}});
    if (!options.flag("quiet") && sim::formatOf(scene) == sim::SceneFormat::Lws &&
        json == sim::SceneFormat::Json) {
        // A JSON scene holds what the commands work on; the rest of a Layout file stays only
        // in the .lws file itself.
        std::cerr << "fennrake-host: note: " << printableUtf8(in)
                  << ": only what the commands work on goes into the JSON scene (items, keys, "
                     "locks, limits, frames); plug-in blocks and the other lines of the .lws "
                     "file are not kept, and a .lws file made from the JSON is a new file\n";
    }
    if (!options.flag("quiet")) {
        (outputs.toStandardOutput() ? std::cerr : std::cout)
            << "Written: " << printableUtf8(out) << " (" << sim::formatName(json) << ", "
            << scene.items().size() << " items)\n";
    }
    return kSuccess;
}

}  // namespace fennrake_host
