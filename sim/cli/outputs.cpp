#include "sim/cli/outputs.h"

#include <filesystem>
#include <iostream>

#include "sim/cli/options.h"
#include "sim/cli/text_decode.h"
#include "sim/interrupt_cleanup.h"

namespace fennrake_host {

namespace {

namespace fs = std::filesystem;

// Whether two paths name one file (existing or not).
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code code;
    if (fs::exists(a, code) && fs::exists(b, code)) {
        return fs::equivalent(a, b, code);
    }
    return fs::weakly_canonical(a, code) == fs::weakly_canonical(b, code);
}

}  // namespace

void Outputs::plan(const std::string& option, const std::string& path) {
    sim::OutputPath output;
    std::string error;
    if (!sim::checkOutputPath(path, output, &error)) {
        throw InputError(option + ": " + error);
    }
    if (output.readOnly && !force_) {
        throw InputError(option + ": " + path + ": is read-only (give --force to replace it)");
    }
    for (const auto& [other, earlier] : planned_) {
        if (output.standardOutput && earlier.standardOutput) {
            throw InputError(option + " and " + other + " both write to standard output (-)");
        }
        if (!output.standardOutput && !earlier.standardOutput &&
            sameFile(output.target, earlier.target)) {
            throw InputError(option + " and " + other + " name the same file: " + path);
        }
    }
    order_.push_back(option);
    planned_[option] = output;
}

void Outputs::protect(const std::string& option, const std::string& path,
                      const std::string& mayReplace) {
    for (const auto& [name, output] : planned_) {
        if (output.standardOutput || !sameFile(output.target, path)) {
            continue;
        }
        if (name != mayReplace) {
            throw InputError(name + " would write over the " + option + " file " + path);
        }
        // Locked before it is read, so that the version noted is at most older than the one
        // read: a change in between is refused too, never lost.
        sim::FileLock lock;
        std::string reason;
        if (lock.take(output.target, reason) == sim::FileLock::Outcome::Busy) {
            throw WriteError(name + ": " + output.given +
                             ": another run is changing this file (it is locked); nothing was "
                             "written");
        }
        sim::FileState version;
        if (output.folder->state(output.name, version, reason)) {
            versions_[name] = version;
        }
        locks_.push_back(std::move(lock));
    }
}

bool Outputs::toStandardOutput() const {
    for (const auto& [name, output] : planned_) {
        if (output.standardOutput) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> Outputs::write(const std::map<std::string, OutputBytes>& bytes) {
    std::vector<sim::StagedOutput> staged;
    staged.reserve(order_.size());
    std::string error;
    std::vector<std::string> options;
    for (const std::string& option : order_) {
        const auto given = bytes.find(option);
        if (given == bytes.end()) {
            continue;
        }
        options.push_back(option);
        staged.emplace_back();
        if (!given->second.stage(staged.back(), planned_.at(option), &error)) {
            throw WriteError(option + ": " + error);  // the staged ones go with `staged`
        }
        if (const auto version = versions_.find(option); version != versions_.end()) {
            staged.back().expect(version->second);
        }
    }
    // All replace their targets or none: an interruption waits until they are all in place or
    // all back as they were. Each but the last keeps its old file until the last is in place;
    // standard output, which cannot be taken back, comes last.
    std::vector<size_t> sequence;
    for (const bool toStandardOutput : {false, true}) {
        for (size_t i = 0; i < options.size(); ++i) {
            if (planned_.at(options[i]).standardOutput == toStandardOutput) {
                sequence.push_back(i);
            }
        }
    }
#ifdef _WIN32
    // Windows renames over no file that is open, the locked scene among them: the lock goes
    // now, and the version compared at the rename still refuses a scene replaced meanwhile.
    locks_.clear();
#endif
    sim::CommitSection section;
    for (size_t k = 0; k < sequence.size(); ++k) {
        const size_t i = sequence[k];
        if (staged[i].commit(&error, k + 1 < sequence.size(), force_)) {
            continue;
        }
        std::string what = options[i] + ": " + error;
        std::vector<std::string> left;
        for (size_t back = k; back-- > 0;) {
            const size_t j = sequence[back];
            std::string restoreError;
            if (!staged[j].restore(&restoreError)) {
                what += "; " + options[j] + ": " + restoreError;
                left.insert(left.begin(), planned_.at(options[j]).given);
            }
        }
        if (!left.empty()) {
            section.written();
        }
        throw WriteError(what, left);
    }
    std::vector<std::string> written;
    for (size_t i = 0; i < options.size(); ++i) {
        staged[i].finish();
        const sim::OutputPath& output = planned_.at(options[i]);
        written.push_back(output.given);
        if (output.links > 1) {
            std::cerr << "fennrake-host: note: " << options[i] << ": "
                      << printableUtf8(output.given) << " had " << output.links - 1 << " other name"
                      << (output.links > 2 ? "s" : "")
                      << " (hard links): only this name has the new contents, the other"
                      << (output.links > 2 ? "s keep" : " keeps") << " the old ones\n";
        }
    }
    if (!written.empty()) {
        section.written();
    }
    return written;
}

}  // namespace fennrake_host
