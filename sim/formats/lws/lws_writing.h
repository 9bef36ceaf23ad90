// What the two .lws writers (back into the file read, or a new file) share: the check that the
// scene holds nothing the file has no place for, the forms of the lines they write, and the
// output in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/file_output.h"
#include "sim/scene.h"

namespace sim::lws {

// "" when everything the item holds has a place in a .lws file (or is what reading one gives
// where it has none); otherwise what would be lost, for the error.
std::string unplacedValues(const Item& item);

// The nine lock bits of an item in channel order (bit k: channel k).
uint64_t lockBits(const Item& item);

// A key line: indent, "Key", value, time, shape, tension, continuity, bias, the curve
// parameters 2 and 3, then `sixth` (the file's sixth curve number, which the host has no place
// for) and the line end.
void appendKeyLine(std::string& out, std::string_view indent, const KeyData& key,
                   std::string_view sixth, std::string_view lineEnd);

// A limit line's two numbers (rotation limits in degrees). False, with `error` set, when a
// rotation has no number of degrees that reads back as the same radians.
bool appendLimit(std::string& out, int slot, const AxisLimit& limit, std::string* error);

// Text gathered and handed to the sink in pieces of about a megabyte.
class PieceWriter {
  public:
    explicit PieceWriter(const ChunkSink& sink) : sink_(sink) {}
    std::string& buffer() { return out_; }
    // Hands over what is gathered once it is a piece's size (or at all, when `whole`).
    bool drain(bool whole);
    // Hands over a long run of bytes directly, after what is gathered.
    bool pass(std::string_view bytes);
    bool failed() const { return failed_; }

  private:
    static constexpr size_t kPieceBytes = size_t{1} << 20;
    const ChunkSink& sink_;
    std::string out_;
    bool failed_ = false;
};

// Writes a scene that was not read from a .lws file as a new one.
bool writeNewLws(const Scene& scene, PieceWriter& out, std::string* error);

}  // namespace sim::lws
