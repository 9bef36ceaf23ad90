/*
 * Works out where each scene of a batch is written and refuses the batch when files would clash.
 * job() pairs a scene with its output path; check() hashes the identities of inputs and outputs,
 * sorts the hashes and has sameFiles() look for equal ones. Identities are built again only where
 * hashes match, so the path texts need not be kept. The first clash found ends check() with an
 * InputError.
 */
#include "sim/cli/batch_plan.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "sim/cli/options.h"
#include "sim/cli/text_decode.h"

namespace fennrake_host {

namespace fs = std::filesystem;

namespace {

// The file a path names, for telling whether two paths are one file: links followed, and for
// a file not made yet, its folder's.
std::string fileIdentity(const std::string& path) {
    std::error_code code;
    const fs::path canonical = fs::weakly_canonical(path, code);
    // When the path can't be resolved, its absolute form with the dots folded stands in, and links
    // are then not followed.
    return code ? fs::absolute(path, code).lexically_normal().string() : canonical.string();
}

}  // namespace

SceneJob ScenePlan::job(size_t i) const {
    const std::string& scene = *scenes_[i];
    // Only the file name is kept under an output folder, so "a/s" and "b/s" both become "s" there,
    // which check() refuses.
    return {scene, outDir_ ? (fs::path(*outDir_) / fs::path(scene).filename()).string() : scene};
}

std::string ScenePlan::identity(size_t i, bool output) const {
    return fileIdentity(output ? job(i).out : *scenes_[i]);
}

// Calls `found(a, b)` for two different scenes a and b whose files in `left` and `right`
// are one (with a < b when both are the same list).
template <typename Found>
void ScenePlan::sameFiles(const Hashes& left, const Hashes& right, Found found) const {
    const bool oneList = &left.sorted == &right.sorted;
    for (const auto& [hash, a] : left.sorted) {
        auto at = std::lower_bound(right.sorted.begin(), right.sorted.end(),
                                   std::make_pair(hash, size_t{0}));
        for (; at != right.sorted.end() && at->first == hash; ++at) {
            const size_t b = at->second;
            // Equal hashes only make a candidate; the identities decide. In one list with (5, 0)
            // and (5, 2), scene 0 meets 2 but 2 skips 0, so the pair is reported once.
            if (b != a && !(oneList && b < a) &&
                identity(a, left.outputs) == identity(b, right.outputs)) {
                found(a, b);
            }
        }
    }
}

void ScenePlan::check() const {
    if (outDir_) {
        std::error_code code;
        if (!fs::is_directory(*outDir_, code)) {
            throw InputError("batch: --out-dir: " + printableUtf8(*outDir_) +
                             (fs::exists(*outDir_, code) ? ": not a folder" : ": no such folder"));
        }
    }
    std::vector<std::pair<size_t, size_t>> inputs;  // (hash of the identity, scene)
    std::vector<std::pair<size_t, size_t>> outputs;
    for (size_t i = 0; i < size(); ++i) {
        const std::string& scene = *scenes_[i];
        // A path ending in a separator has no file name for job() to put under the output folder.
        if (scene == "-" || fs::path(scene).filename().empty()) {
            throw InputError("batch: '" + printableUtf8(scene) + "' is not a scene file's path");
        }
        inputs.emplace_back(std::hash<std::string>()(fileIdentity(scene)), i);
        outputs.emplace_back(std::hash<std::string>()(fileIdentity(job(i).out)), i);
    }
    std::sort(inputs.begin(), inputs.end());
    std::sort(outputs.begin(), outputs.end());
    // Tested before the outputs, because a scene given twice also has one output twice and would
    // get the wrong message.
    sameFiles({inputs, false}, {inputs, false}, [&](size_t, size_t b) {
        throw InputError("batch: the scene " + printableUtf8(*scenes_[b]) + " is given twice");
    });
    sameFiles({outputs, true}, {outputs, true}, [&](size_t a, size_t b) {
        throw InputError("batch: " + printableUtf8(*scenes_[a]) + " and " +
                         printableUtf8(*scenes_[b]) + " would both be written to " +
                         printableUtf8(job(b).out) +
                         " (scenes of one name from several folders need --in-place, or a "
                         "run for each folder)");
    });
    // A scene written over itself passes, since sameFiles() skips equal indices; only another
    // scene's input counts.
    sameFiles({outputs, true}, {inputs, false}, [&](size_t a, size_t b) {
        throw InputError("batch: the output of " + printableUtf8(*scenes_[a]) + ", " +
                         printableUtf8(job(a).out) + ", is the scene " +
                         printableUtf8(*scenes_[b]));
    });
}

}  // namespace fennrake_host
