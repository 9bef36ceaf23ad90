/*
 * Checks whether an item can be expressed in the file format, builds key and limit lines, and
 * passes finished text to the sink in pieces. The check runs over an item before its lines are
 * relied on, because the line builders write only the fields the format has and would drop the
 * rest without a word. PieceWriter keeps gathered text and direct runs in order by emptying its
 * buffer before a long run, and once the sink has failed it calls it no more.
 */
#include "sim/formats/lws/lws_writing.h"

#include <bit>

#include "sim/formats/lws/lws_text.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace sim::lws {

// The first thing found is reported and the search stops there. An item that passes has had every
// key of every channel looked at.
std::string unplacedValues(const Item& item) {
    const std::string who = "item '" + item.name + "': ";
    if (item.altName) {
        return who + "an alternate name";
    }
    if (item.nameSelector != 1) {
        return who + "a name selector other than 1";
    }
    if (item.nullName || item.groupLength != -1) {
        return who + "host faults";
    }
    for (size_t slot = 0; slot < item.channelCount(); ++slot) {
        const Channel& channel = item.channels[slot];
        const char* name = channelName(static_cast<int>(slot));
        if (channel.nullEnvelope || channel.nanKeyTimes) {
            return who + "host faults";
        }
        if (channel.envelope.keyable != 1) {
            return who + "a channel " + name + " that is not keyable";
        }
        for (const Envelope::Node* key = channel.envelope.first(); key != nullptr;
             key = Envelope::next(key)) {
            const KeyData data = Envelope::data(key);
            // The Key line holds curve parameters 2 and 3 only (a Hermite key's slopes).
            if (data.params[0] != 0.0 || data.params[1] != 0.0) {
                return who + "a key of channel " + name + " with curve parameter 0 or 1";
            }
        }
    }
    for (int slot = 0; slot < 9; ++slot) {
        const AxisLimit& limit =
            item.limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)];
        // A limit's line stands in the file only while the limit is on.
        if (!limit.enabled && (limit.min != 0.0 || limit.max != 0.0)) {
            return who + "a limit of channel " + channelName(slot) +
                   " that is off but holds a minimum or maximum";
        }
        // Scale limits are slots 6 to 8; slot 6, for one, needs an item with at least seven
        // channels.
        if (limit.enabled && static_cast<size_t>(slot) >= item.channelCount()) {
            return who + "a scale limit on an item without scale channels";
        }
    }
    for (size_t triple = 0; triple < 3; ++triple) {
        // lockBits keeps just the low three bits of a mask, so any other bit is refused here
        // first.
        if ((item.lockMasks[triple] & ~7) != 0) {
            return who + "lock bits beyond the three axes of a triple";
        }
    }
    if (item.kind != ItemKindBone) {
        for (size_t i = 0; i < 3; ++i) {
            if (item.initialPosition[i] != 0.0 || item.initialRotation[i] != 0.0) {
                return who + "initial vectors on an item that is not a bone";
            }
        }
    }
    return {};
}

uint64_t lockBits(const Item& item) {
    uint64_t bits = 0;
    for (size_t triple = 0; triple < 3; ++triple) {
        // Each triple takes three bits, and the & 7 stops one from spilling into the next: masks
        // 1, 0 and 4 give 1 + 0 + 256 = 257.
        bits |= static_cast<uint64_t>(item.lockMasks[triple] & 7) << (3 * triple);
    }
    return bits;
}

void appendKeyLine(std::string& out, std::string_view indent, const KeyData& key,
                   std::string_view sixth, std::string_view lineEnd) {
    // The order must stay the one BackWriter::fileKeys reads, value before time. Value 1 at time
    // 0.5 with zeros elsewhere gives "Key 1 0.5 0 0 0 0 0 0 0".
    out += indent;
    out += "Key ";
    appendNumber(out, key.value);
    out += ' ';
    appendNumber(out, key.time);
    out += ' ';
    out += std::to_string(key.shape);
    for (const double number :
         {key.tension, key.continuity, key.bias, key.params[2], key.params[3]}) {
        out += ' ';
        appendNumber(out, number);
    }
    out += ' ';
    out += sixth;
    out += lineEnd;
}

// Each number brings its own leading space, so `out` should end with the keyword. On failure `out`
// may already hold the minimum, and the caller must discard the line.
bool appendLimit(std::string& out, int slot, const AxisLimit& limit, std::string* error) {
    for (const double value : {limit.min, limit.max}) {
        double number = value;
        if (scene_rules::isRotationSlot(slot)) {
            if (!toDegrees(value, number)) {
                if (error != nullptr) {
                    *error = std::string("the ") + channelName(slot) +
                             " limit has no number of degrees that reads back as the same "
                             "radians";
                }
                return false;
            }
        }
        out += ' ';
        appendNumber(out, number);
    }
    return true;
}

bool PieceWriter::drain(bool whole) {
    // With nothing to hand over the answer is whether the sink has held up so far, so an earlier
    // failure keeps coming back as false.
    if (failed_ || out_.empty() || (!whole && out_.size() < kPieceBytes)) {
        return !failed_;
    }
    failed_ = !sink_(out_);
    out_.clear();
    return !failed_;
}

bool PieceWriter::pass(std::string_view bytes) {
    // Short runs are gathered; long ones go to the sink without a copy.
    if (bytes.size() < kPieceBytes / 16) {
        out_ += bytes;
        return drain(false);
    }
    // The gathered text comes before these bytes in the file, so it has to go out first, whatever
    // its size.
    if (!drain(true)) {
        return false;
    }
    // In pieces of the usual size: one write of a whole large file is far slower than many of
    // a megabyte (the system holds back a writer of that many pages at once).
    for (size_t at = 0; at < bytes.size() && !failed_; at += kPieceBytes) {
        // A run of 2.5 MiB goes out as 1, 1 and 0.5 MiB; substr shortens the last piece by itself.
        failed_ = !sink_(bytes.substr(at, kPieceBytes));
    }
    return !failed_;
}

}  // namespace sim::lws
