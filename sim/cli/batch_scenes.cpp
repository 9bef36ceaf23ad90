#include "sim/cli/batch_scenes.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "sim/cli/batch_plan.h"
#include "sim/cli/child_process.h"
#include "sim/cli/commands.h"
#include "sim/cli/help.h"
#include "sim/cli/inputs.h"
#include "sim/cli/options.h"
#include "sim/cli/outcome.h"
#include "sim/cli/run_file.h"
#include "sim/cli/run_report.h"
#include "sim/cli/run_steps.h"
#include "sim/cli/text_decode.h"

namespace fennrake_host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "fennrake-host: ";
constexpr int kMostJobs = 4096;

// What one scene's run came to.
struct SceneResult {
    int status = kSuccess;
    std::string problem;     // why status is not kSuccess, one line
    nlohmann::json steps;    // the step reports of the scene's run (an array)
    std::string errors;      // the run's lines for standard error, each naming the scene
    size_t keysChanged = 0;  // over every step
    size_t limitsChanged = 0;
    bool started = true;      // false: the batch was interrupted before the scene's run began
    bool unreported = false;  // written, but interrupted as it ended: no report of its changes
};

// The lines of a text without their ends (LF or CRLF: a Windows program's text output).
std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (!lines.back().empty() && lines.back().back() == '\r') {
            lines.back().pop_back();
        }
    }
    return lines;
}

std::vector<std::string> sceneList(const std::string& path) {
    std::vector<std::string> scenes;
    for (std::string& line : textLines(readTextFile(path, "scene list"))) {
        if (!line.empty()) {
            scenes.push_back(std::move(line));
        }
    }
    return scenes;
}

// A line about a scene, beginning with the scene's path unless it does already (an error in
// the scene file names it).
std::string namingScene(const std::string& scene, const std::string& line) {
    const std::string path = printableUtf8(scene) + ": ";
    return line.rfind(path, 0) == 0 ? line : path + line;
}

// A line of the scene's run on standard error, without the program's name in front.
std::string withoutPrefix(std::string line) {
    if (line.rfind(kPrefix, 0) == 0) {
        line.erase(0, std::char_traits<char>::length(kPrefix));
    }
    return line;
}

// Each line the scene's run put on standard error, naming the scene.
std::string sceneErrors(const std::string& scene, const std::string& err) {
    std::string lines;
    for (const std::string& line : textLines(err)) {
        lines += kPrefix + namingScene(scene, withoutPrefix(line)) + "\n";
    }
    return lines;
}

// The closing line of a run that printed no report (bad input): its reason.
std::string lastErrorLine(const std::string& err) {
    const std::vector<std::string> lines = textLines(err);
    return lines.empty() ? std::string("the scene's run failed and said nothing")
                         : withoutPrefix(lines.back());
}

// The one line an interrupted run puts on standard error (sim/interrupt_cleanup), read for
// whether its outputs had replaced their targets when the interruption was taken.
bool saysWrittenWhenInterrupted(const std::string& err) {
    for (const std::string& line : textLines(err)) {
        if (line.find(": interrupted (") != std::string::npos && line.size() >= 26 &&
            line.compare(line.size() - 26, 26, "; the outputs were written") == 0) {
            return true;
        }
    }
    return false;
}

SceneResult runScene(const std::string& program, const std::vector<std::string>& common,
                     const std::string& module, const SceneJob& job, InterruptRelay& relay) {
    // Every value as --name=VALUE and the module after "--", so that no path is read as an
    // option, whatever it begins with.
    std::vector<std::string> arguments = {"batch", "--scene=" + job.scene, "--out=" + job.out};
    arguments.insert(arguments.end(), common.begin(), common.end());
    arguments.push_back("--");
    arguments.push_back(module);
    const ChildRun child = runChildProcess(program, arguments, &relay);

    SceneResult result;
    result.steps = nlohmann::json::array();
    if (child.interrupted) {
        result.started = false;
        return result;
    }
    if (!child.started) {
        result.status = kRunFailed;
        result.problem = "the scene's run could not be started: " + child.failure;
        return result;
    }
    result.errors = sceneErrors(job.scene, child.err);
    if (!child.exited) {
        result.status = kRunFailed;
        result.problem = "the scene's run ended by " + child.endedBy;
        if (relay.interrupted()) {
            // Ended by the interruption before it could take it itself: nothing written yet.
            result.status = relay.exitStatus();
            result.problem = "interrupted as it started; nothing was written";
        }
        return result;
    }
    result.status = child.exitStatus;
    const nlohmann::json report = nlohmann::json::parse(child.out, nullptr, false);
    if (!report.is_object() && saysWrittenWhenInterrupted(child.err)) {
        // Interrupted while its outputs replaced their targets: they are all in place.
        result.status = kSuccess;
        result.unreported = true;
        return result;
    }
    if (report.is_object()) {
        if (report.contains("steps") && report["steps"].is_array()) {
            result.steps = report["steps"];
        }
        const auto outcome = report.find("outcome");
        if (outcome != report.end() && outcome->is_object() && outcome->contains("problem") &&
            (*outcome)["problem"].is_string()) {
            result.problem = (*outcome)["problem"].get<std::string>();
        }
    } else if (result.status == kSuccess) {
        result.status = kRunFailed;  // a run that cannot say what it did has not succeeded
        result.problem = "the scene's run gave no report";
    }
    if (result.status != kSuccess && result.problem.empty()) {
        result.problem = lastErrorLine(child.err);
    }
    for (const nlohmann::json& step : result.steps) {
        const auto changes = step.find("changes");
        if (step.is_object() && changes != step.end() && changes->is_object()) {
            result.keysChanged += changes->value("keys", nlohmann::json::array()).size();
            result.limitsChanged += changes->value("limits", nlohmann::json::array()).size();
        }
    }
    return result;
}

// The report of the whole run, one scene at a time as the scenes end, and the summary.
class BatchReport {
  public:
    BatchReport(const ReportStyle& style, size_t scenes, bool inPlace)
        : style_(style), scenes_(scenes), inPlace_(inPlace) {}

    void add(const SceneJob& job, const SceneResult& result) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!result.started) {
            ++notStarted_;
            return;
        }
        worst_ = std::max(worst_, result.status);
        ++byStatus_[result.status];
        if (result.status == kSuccess) {
            writtenFiles_.push_back(printableUtf8(job.out));
        }
        // With --quiet --report json the JSON lines are all the program prints.
        const bool errorLines = !(style_.quiet && style_.json);
        if (style_.json) {
            std::cout << jsonLine(sceneJson(job, result));
        } else if (!style_.quiet) {
            if (result.status == kSuccess) {
                std::cout << printableUtf8(job.scene) << ": ";
                std::cout << "written" << (inPlace_ ? "" : " to " + printableUtf8(job.out));
                if (result.unreported) {
                    std::cout << " (interrupted as it was written: its changes are not known)\n";
                } else {
                    std::cout << " (" << result.keysChanged
                              << (result.keysChanged == 1 ? " key, " : " keys, ")
                              << result.limitsChanged
                              << (result.limitsChanged == 1 ? " limit changed)"
                                                            : " limits changed)")
                              << "\n";
                }
            } else {
                const std::string problem = namingScene(job.scene, result.problem);
                const size_t at = printableUtf8(job.scene).size() + 2;
                std::cout << problem.substr(0, at) << "status " << result.status << " ("
                          << exitStatusMeaning(result.status) << "): " << problem.substr(at)
                          << "; left as it was\n";
            }
        }
        std::cout.flush();
        if (errorLines) {
            std::cerr << result.errors;
            if (result.status != kSuccess && result.errors.empty()) {
                std::cerr << kPrefix << namingScene(job.scene, result.problem) << "\n";
            }
        }
        std::cerr.flush();
    }

    // The summary; returns the exit status of the run: the highest of the scenes', or that of
    // the interruption (`interruption` names it: "SIGTERM") when there was one.
    int finish(const std::string& interruption, int interruptStatus) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const size_t written = writtenFiles_.size();
        const size_t failed = scenes_ - written;
        const int status = interruption.empty() ? worst_ : interruptStatus;
        if (style_.json) {
            nlohmann::json statuses = nlohmann::json::object();
            for (const auto& [each, count] : byStatus_) {
                statuses[std::to_string(each)] = count;
            }
            nlohmann::json summary = {{"scenes", scenes_}, {"written", written},
                                      {"failed", failed},  {"statuses", statuses},
                                      {"status", status},  {"meaning", exitStatusMeaning(status)}};
            summary["interrupted"] =
                interruption.empty() ? nlohmann::json(nullptr) : nlohmann::json(interruption);
            summary["notStarted"] = notStarted_;
            std::cout << jsonLine({{"version", kReportVersion}, {"summary", summary}});
        } else if (!style_.quiet) {
            std::cout << "Summary: " << scenes_ << (scenes_ == 1 ? " scene, " : " scenes, ")
                      << written << " written, " << failed << " left as they were";
            std::string separator = " (";
            for (const auto& [each, count] : byStatus_) {
                if (each != kSuccess) {
                    std::cout << separator << "status " << each << ": " << count;
                    separator = ", ";
                }
            }
            if (notStarted_ > 0) {
                std::cout << separator << "not started: " << notStarted_;
            }
            std::cout << (failed > 0 ? ")" : "") << "; exit status " << status << "\n";
        }
        std::cout.flush();
        if (!interruption.empty()) {
            // Said whatever --quiet and --report: what an interruption left must be known.
            std::cerr << kPrefix << "interrupted (" << interruption << "); ";
            if (written == 0) {
                std::cerr << "none of the " << scenes_ << (scenes_ == 1 ? " scene" : " scenes")
                          << " written, all left as they were\n";
            } else {
                std::cerr << written << " of " << scenes_ << (scenes_ == 1 ? " scene" : " scenes")
                          << " written (";
                std::string separator;
                for (const std::string& file : writtenFiles_) {
                    std::cerr << separator << file;
                    separator = ", ";
                }
                std::cerr << (failed > 0 ? "), the others left as they were\n" : ")\n");
            }
        } else if (failed > 0 && !(style_.quiet && style_.json)) {
            std::cerr << kPrefix << "batch: " << failed << " of " << scenes_
                      << " scenes did not do their work and are left as they were (exit status "
                      << worst_ << ": " << exitStatusMeaning(worst_) << ")\n";
        }
        std::cerr.flush();
        return status;
    }

  private:
    static std::string jsonLine(const nlohmann::json& json) {
        return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }

    static nlohmann::json sceneJson(const SceneJob& job, const SceneResult& result) {
        const bool ok = result.status == kSuccess;
        return {{"version", kReportVersion},
                {"scene", job.scene},
                {"out", job.out},
                {"written", ok},
                {"steps", result.steps},
                {"outcome",
                 {{"status", result.status},
                  {"meaning", exitStatusMeaning(result.status)},
                  {"problem", ok ? nlohmann::json(nullptr) : nlohmann::json(result.problem)}}}};
    }

    ReportStyle style_;
    size_t scenes_;
    bool inPlace_;
    std::mutex mutex_;
    int worst_ = kSuccess;
    std::map<int, size_t> byStatus_;
    std::vector<std::string> writtenFiles_;  // as printed, in the order the scenes ended
    size_t notStarted_ = 0;
};

int manyScenes(const Options& options) {
    if (options.positional().empty()) {
        options.expectPositional(1, "MODULE");
    }
    const ReportStyle style = reportStyle(options, "batch");
    const std::string module = options.positional()[0];
    const std::string stepsPath = options.required("steps");
    if (options.value("out")) {
        throw InputError(
            "batch: --out writes the one --scene; for scenes named after MODULE give --out-dir "
            "DIR or --in-place");
    }
    const auto outDir = options.value("out-dir");
    if (outDir.has_value() == options.flag("in-place")) {
        throw InputError(outDir ? "batch: give either --out-dir or --in-place, not both"
                                : "batch: give --out-dir DIR or --in-place: where the scenes "
                                  "are written");
    }
    unsigned jobCount = std::max(1u, std::thread::hardware_concurrency());
    if (const auto jobs = options.value("jobs")) {
        jobCount = static_cast<unsigned>(parseInteger("batch: --jobs", *jobs, 1, kMostJobs));
    }
    std::vector<std::string> common = {"--steps=" + stepsPath, "--report=json"};
    if (options.flag("force")) {
        common.push_back("--force");
    }
    if (const auto build = options.value("build")) {
        parseInteger("batch: --build", *build, 0, 0xFFF);
        common.push_back("--build=" + *build);
    }
    // The scenes of a list are kept here; those on the command line stay in `options`.
    std::vector<std::string> listed;
    if (const auto list = options.value("scene-list")) {
        listed = sceneList(*list);
    }
    std::vector<const std::string*> scenes;
    for (auto at = options.positional().begin() + 1; at != options.positional().end(); ++at) {
        scenes.push_back(&*at);
    }
    for (const std::string& scene : listed) {
        scenes.push_back(&scene);
    }
    if (scenes.empty()) {
        throw InputError(
            "batch: no scene given (SCENE... after MODULE, --scene-list FILE, or --scene SCENE)");
    }
    const ScenePlan plan(std::move(scenes), outDir);
    plan.check();
    {
        // The run file and the module are checked once here, so that a mistake in them is one
        // error, not one for every scene; each scene's run checks them again for itself.
        const std::unique_ptr<sim::Module> loaded = loadModule(module);
        checkRunSteps(*loaded, stepsPath,
                      parseRunFile(readTextFile(stepsPath, "run file"), stepsPath));
    }
    const std::string program = ownProgramPath();
    if (program.empty()) {
        throw std::runtime_error("cannot find this program's own file to run the scenes with");
    }

    BatchReport report(style, plan.size(), !outDir);
    // From here an interruption waits for the scenes' runs (handed on to them) instead of ending
    // the program while they go on writing.
    InterruptRelay relay;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < plan.size(); i = next++) {
            const SceneJob job = plan.job(i);
            SceneResult result;
            try {
                result = runScene(program, common, module, job, relay);
            } catch (const std::exception& error) {
                result.status = kRunFailed;
                result.problem = std::string("internal error: ") + error.what();
            }
            report.add(job, result);
        }
    };
    std::vector<std::thread> workers;
    const size_t threads = std::min<size_t>(jobCount, plan.size());
    for (size_t i = 1; i < threads; ++i) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
    const std::string interruption = relay.stop();
    return report.finish(interruption, relay.exitStatus());
}

}  // namespace

int batchScenesCommand(const std::vector<std::string>& arguments) {
    // The one-scene form is told by its --scene and handed on whole, so that it reads its own
    // options as it always has.
    bool oneScene = false;
    std::string manyOption;
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        const std::string name = argument.substr(0, argument.find('='));
        oneScene = oneScene || name == "--scene";
        for (const char* many : {"--out-dir", "--in-place", "--jobs", "--scene-list"}) {
            if (name == many && manyOption.empty()) {
                manyOption = many;
            }
        }
    }
    if (oneScene) {
        if (!manyOption.empty()) {
            throw InputError("batch: " + manyOption +
                             " goes with scenes named after MODULE, not with --scene");
        }
        return batchCommand(arguments);
    }
    const Options options("batch", arguments,
                          {{"steps", true},
                           {"build", true},
                           {"out", true},
                           {"out-dir", true},
                           {"in-place", false},
                           {"force", false},
                           {"jobs", true},
                           {"scene-list", true},
                           {"report", true},
                           {"quiet", false}});
    if (options.help()) {
        std::cout << kBatchHelp;
        return kSuccess;
    }
    return manyScenes(options);
}

}  // namespace fennrake_host
