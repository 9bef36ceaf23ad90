// The scenes of `batch` over many scenes and the file each is written to: into --out-dir
// under its own name, or over itself with --in-place. Only the paths are kept, each once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fennrake_host {

// One scene of the run: the file read, and the file its result goes to.
struct SceneJob {
    std::string scene;
    std::string out;
};

class ScenePlan {
  public:
    // `scenes` point to paths that outlive the plan.
    ScenePlan(std::vector<const std::string*> scenes, std::optional<std::string> outDir)
        : scenes_(std::move(scenes)), outDir_(std::move(outDir)) {}

    size_t size() const { return scenes_.size(); }
    // The scene and its output path, made when its run begins.
    SceneJob job(size_t i) const;

    // Refuses (InputError), before any work, a path that names no file, a missing --out-dir, a
    // scene given twice, two scenes written to one file, and an output that is another scene
    // of the run. Files are compared by hashes of their identities, and two paths' identities
    // only when their hashes are equal, so that the check holds a few bytes per scene.
    void check() const;

  private:
    // The hashes of the scenes' files or of their outputs' files, sorted: (hash, scene).
    struct Hashes {
        const std::vector<std::pair<size_t, size_t>>& sorted;
        bool outputs;
    };
    std::string identity(size_t i, bool output) const;
    template <typename Found>
    void sameFiles(const Hashes& left, const Hashes& right, Found found) const;

    std::vector<const std::string*> scenes_;
    std::optional<std::string> outDir_;
};

}  // namespace fennrake_host
