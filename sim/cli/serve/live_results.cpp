/*
 * Compares the scene a run started from with the scene as it stands and draws a plot for each
 * channel whose keys differ, and builds the command line that repeats a run. The starting scene
 * arrives as text and is parsed back, since the live scene has changed by then. The replay command
 * takes its file names from the same functions the download route uses, so the names in the
 * command match the files saved from the page.
 */
#include "sim/cli/serve/live_results.h"

#include "sim/cli/report.h"
#include "sim/formats/scene_file.h"
#include "sim/plot.h"

namespace fennrake_host::live {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// A word for a shell command line, quoted when it holds anything but plain path characters.
std::string shellWord(const std::string& word) {
    // An empty word does not count as plain, so it comes out as '' and still stands as an
    // argument.
    bool plain = !word.empty();
    for (char c : word) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '/' ||
                          c == ',' || c == ':' || c == '+' || c == '=';
        plain = plain && safe;
    }
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and
        // reopens it: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

nlohmann::json changedChannelPlots(const std::string& sceneBefore, const sim::Scene& after) {
    nlohmann::json plots = nlohmann::json::array();
    sim::Scene before;
    std::string error;
    // Items are paired by index below, so differing item counts give no plots at all, just as
    // unreadable text does.
    if (sceneBefore.empty() || !sim::parseScene(sceneBefore, before, &error) ||
        before.items().size() != after.items().size()) {
        return plots;
    }
    for (size_t i = 0; i < after.items().size(); ++i) {
        const sim::Item& old = before.items()[i];
        const sim::Item& now = after.items()[i];
        for (size_t s = 0; s < now.channelCount() && s < old.channelCount(); ++s) {
            const int slot = static_cast<int>(s);
            // Slots that only one of the two items has are never compared, because the loop stops
            // at the smaller channel count.
            if (old.envelope(slot).keys() == now.envelope(slot).keys()) {
                continue;
            }
            const std::string channel = sim::channelName(slot);
            const bool rotation = slot >= sim::H && slot <= sim::B;
            sim::PlotSettings settings;
            settings.title = now.name + " " + channel;
            settings.valueLabel = channel + (rotation ? " (degrees)" : "");
            const double scale = rotation ? kDegreesPerRadian : 1.0;
            settings.frameRate = after.frameRate;
            settings.width = 560;
            settings.height = 300;
            const std::vector<sim::PlotCurve> curves = {
                {"before", &old.envelope(slot), "#1f77b4", scale, true},
                {"after", &now.envelope(slot), "#1f77b4", scale, false}};
            settings.fromFrame = after.previewFirstFrame;
            settings.toFrame = after.previewLastFrame;
            sim::widenToKeys(curves, after.frameRate, settings.fromFrame, settings.toFrame);
            // An empty range is widened by one frame: 10 to 10 becomes 10 to 11.
            if (!(settings.toFrame > settings.fromFrame)) {
                settings.toFrame = settings.fromFrame + 1.0;
            }
            plots.push_back({{"title", settings.title}, {"svg", sim::plotSvg(curves, settings)}});
        }
    }
    return plots;
}

std::string replayCommand(const ReplaySetup& setup, int number) {
    std::string line = "fennrake-host run " + shellWord(setup.modulePath);
    if (number == 1) {
        line += " --scene " + shellWord(setup.scenePath);
        for (const std::string& name : setup.select) {
            line += " --select " + shellWord(name);
        }
        if (!setup.timeOption.empty()) {
            // The time option goes in unquoted, so it must already be command-line text.
            line += " " + setup.timeOption;
        }
    } else {
        line += " --scene " + beforeFileName(number);
    }
    return line + " --command Tallimorph --dialog " + scriptFileName(number) + " --out " +
           sceneFileName(number);
}

std::string scriptFileName(int number) {
    return "live-run-" + std::to_string(number) + ".txt";
}

std::string sceneFileName(int number) {
    return "live-run-" + std::to_string(number) + "-scene.json";
}

std::string beforeFileName(int number) {
    return "live-run-" + std::to_string(number) + "-before.json";
}

}  // namespace fennrake_host::live
