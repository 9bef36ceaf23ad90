// The scene writer's state, shared by its parts: sim/formats/json/json_writer.cpp (the scene, its
// items and their fields) and sim/formats/json/json_writer_keys.cpp (channels, keys and limits, the
// bulk of a big scene).
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/file_output.h"
#include "sim/formats/json/json_number_text.h"
#include "sim/formats/scene_rules.h"
#include "sim/formats/scene_stream.h"
#include "sim/scene.h"

namespace sim::writing {

inline bool sameBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

struct WriteError {
    std::string where;
    std::string what;
};

class Writer {
  public:
    // With a sink, the text is handed to it in pieces of about kPieceBytes as it is made, and
    // `out` holds only the piece being made.
    Writer(const Scene& scene, std::string& out, SceneProgress* progress,
           const ChunkSink* sink = nullptr)
        : scene_(scene), out_(out), progress_(progress), sink_(sink), names_(scene) {}

    bool write(WriteError& error);
    bool sinkFailed() const { return sinkFailed_; }

  private:
    static constexpr size_t kPieceBytes = size_t{1} << 20;
    // Hands the text made so far to the sink once it is a piece's size (or at all, when
    // `whole`); false when the sink failed.
    bool drain(bool whole) {
        if (sink_ == nullptr || out_.empty() || (!whole && out_.size() < kPieceBytes)) {
            return true;
        }
        if (!(*sink_)(out_)) {
            sinkFailed_ = true;
            error_ = {"", "the text could not be written"};
            return false;
        }
        out_.clear();
        return true;
    }
    void raw(std::string_view text) { out_.append(text.data(), text.size()); }
    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<size_t>(depth), '\t');
    }
    // `"name": ` on a new line, after a comma unless it is the first member.
    void member(int depth, const char* name, bool& first) {
        raw(first ? "" : ",");
        first = false;
        newline(depth);
        out_ += '"';
        raw(name);
        raw("\": ");
    }
    void integer(int64_t value) {
        char text[24];
        const auto result = std::to_chars(text, text + sizeof text, value);
        out_.append(text, result.ptr);
    }
    // A number; false when it is not finite (the caller names the place, see nonFinite).
    bool number(double value) {
        if (!std::isfinite(value)) {
            return false;
        }
        char text[32];
        out_.append(text, shortestNumber(text, value));
        return true;
    }
    bool nonFinite(std::string path) {
        error_ = {std::move(path), "cannot write a non-finite number"};
        return false;
    }
    bool number(double value, const std::string& path, const char* field) {
        return number(value) || nonFinite(path + field);
    }
    bool angle(double radians, const std::string& path, const char* field);
    bool text(std::string_view value, const std::string& path);
    // "frame": n or "time": x; false when the time is not finite.
    bool time(double value, const char* timeName, const char* frameName);
    bool item(const Item& item, size_t index);
    bool channel(const Item& item, size_t slot, const std::string& path, bool& first);
    const char* keyLine(const KeyData& key, int depth, bool first);
    bool limits(const Item& item, int depth, bool& first, const std::string& path);

    const Scene& scene_;
    std::string& out_;
    SceneProgress* progress_;
    const ChunkSink* sink_;
    bool sinkFailed_ = false;
    scene_rules::NameIndex names_;
    double secondsPerFrame_ = 0.0;
    // The objects written so far, by the number in their ids.
    std::vector<bool> objectsSoFar_;
    bool listedSoFar(ItemId object) const {
        const size_t n = object & Scene::kMaxItemsPerKind;
        return n < objectsSoFar_.size() && objectsSoFar_[n];
    }
    WriteError error_;
};

}  // namespace sim::writing
