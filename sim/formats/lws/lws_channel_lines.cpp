// The .lws reader's channel lines: NumChannels and Channel after the motion keyword, and each
// channel's envelope block (key count, Key lines, Behaviors), read straight into the envelope.
#include "sim/formats/lws/lws_reading.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace sim::lws::reading {

// Takes the lines between envelopes: the channel count first, then one Channel line per channel,
// in any order. Each Channel line moves the state to EnvelopeOpen, and envelopeLine brings it back
// to Channels when the block closes.
void Reader::motionLine(const Line& line, Words& words, std::string_view keyword) {
    const size_t at = words.offset();
    const size_t channels = item_->channelCount();
    if (state_ == State::NumChannels) {
        if (keyword != "NumChannels") {
            fail(at, "expected NumChannels after the motion keyword");
        }
        const int64_t count = integer(words, "a channel count", 0, INT32_MAX);
        end(words);
        if (static_cast<size_t>(count) != channels) {
            fail(at, std::string(factsOf(item_->kind).what) + " has " + std::to_string(channels) +
                         " channels, not " + std::to_string(count));
        }
        channelsLeft_ = channels;
        channelsSeen_ = 0;
        state_ = State::Channels;
        return;
    }
    // With all channels read, this line already belongs to what follows the motion. It is passed
    // on at once, since returning here would lose it.
    if (channelsLeft_ == 0) {
        state_ = State::Top;
        topLine(line, words, keyword);
        return;
    }
    if (keyword != "Channel") {
        fail(at, "expected Channel (" + std::to_string(channelsLeft_) + " of the item's " +
                     std::to_string(channels) + " channels still to come)");
    }
    const int64_t channel =
        integer(words, "a channel number", 0, static_cast<int64_t>(channels) - 1);
    end(words);
    // One bit per channel number: after channels 0 and 2 the mask is 5, and another 2 is refused.
    // With repeats refused and the count matched, channelsLeft_ reaches zero only when every
    // channel has been seen once.
    if ((channelsSeen_ & (1u << channel)) != 0) {
        fail(at, "a second Channel " + std::to_string(channel) + " for this item");
    }
    channelsSeen_ |= 1u << channel;
    --channelsLeft_;
    slot_ = static_cast<int>(channel);
    // envelopeLine fills this envelope line by line until the closing brace.
    envelope_ = &item_->envelope(slot_);
    state_ = State::EnvelopeOpen;
}

namespace {

// A Key line in the form Layout writes it: "Key", nine numbers, the shape one digit. False
// for anything else, which slowKey then reads (or names the fault of).
bool quickKey(std::string_view line, KeyData& key, TimeWords& times) {
    const char* p = line.data();
    const char* const end = p + line.size();
    // Returns the next word as a view into the line, or an empty view at its end, which the final
    // test uses to refuse extra words.
    const auto word = [&]() {
        while (p < end && (*p == ' ' || *p == '\t')) {
            ++p;
        }
        const char* begin = p;
        while (p < end && *p != ' ' && *p != '\t') {
            ++p;
        }
        return std::string_view(begin, static_cast<size_t>(p - begin));
    };
    const auto number = [&](double& value) {
        const std::string_view text = word();
        // A single digit needs no parsing. Anything longer, "-0" included, goes to parseNumber.
        if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
            value = text[0] - '0';
            return true;
        }
        return parseNumber(text, value);
    };
    if (word() != "Key" || !number(key.value)) {
        return false;
    }
    // The channels of a scene mostly share their key times: each time's text is read once.
    const std::string_view time = word();
    // The lookup goes by the text of the time, and a text is kept only once it has parsed.
    if (!times.find(time, key.time)) {
        if (!parseNumber(time, key.time)) {
            return false;
        }
        times.keep(time, key.time);
    }
    const std::string_view shape = word();
    if (shape.size() != 1 || shape[0] < '0' || shape[0] > '5') {
        return false;
    }
    key.shape = shape[0] - '0';
    // The sixth parameter must be a number for the line to pass, but its value has no place in the
    // key.
    double sixth = 0.0;
    return number(key.tension) && number(key.continuity) && number(key.bias) &&
           number(key.params[2]) && number(key.params[3]) && number(sixth) && word().empty();
}

}  // namespace

// Reads the line again from its first number, with a message for each field that is wrong.
// quickKey works on the raw line and does not move words, so nothing has been consumed beyond the
// keyword. The field order must match quickKey: value before time, and the parameters into
// params[2] and params[3].
KeyData Reader::slowKey(Words& words, std::string_view keyword, size_t at) {
    if (keyword != "Key") {
        fail(at,
             "expected a Key line (" + std::to_string(keysLeft_) + " of the count still to come)");
    }
    KeyData key;
    key.value = number(words, "a key value");
    key.time = number(words, "a key time");
    key.shape = static_cast<int32_t>(integer(words, "a key shape (0 to 5)", 0, 5));
    key.tension = number(words, "a number");
    key.continuity = number(words, "a number");
    key.bias = number(words, "a number");
    key.params[2] = number(words, "a number");
    key.params[3] = number(words, "a number");
    number(words, "a number");  // the sixth parameter: kept in the file's own line
    end(words);
    return key;
}

// Steps one envelope block through its states: EnvelopeOpen, Count, Keys, Behaviors, Close, then
// back to Channels for motionLine. Each call handles one line.
void Reader::envelopeLine(const Line& line, Words& words, std::string_view keyword) {
    const size_t at = words.offset();
    switch (state_) {
        case State::EnvelopeOpen: {
            if (keyword != "{" || words.next() != "Envelope") {
                fail(at, "expected '{ Envelope' after the Channel line");
            }
            end(words);
            state_ = State::Count;
            return;
        }
        case State::Count: {
            int64_t count = 0;
            if (!parseInteger(keyword, count) || count < 0) {
                fail(at, keyword.empty()
                             ? std::string("missing the key count")
                             : "expected the key count, found '" + quoted(keyword) + "'");
            }
            end(words);
            EnvelopeSpan span;
            span.countLine = line.begin;
            // The key range starts empty just after the count line, and each key read moves
            // keysEnd forward. With no keys it stays empty.
            span.keysBegin = span.keysEnd = line.next;
            span.keyCount =
                static_cast<uint32_t>(std::min<int64_t>(count, static_cast<int64_t>(UINT32_MAX)));
            span.slot = static_cast<uint8_t>(slot_);
            // Tested before reserve, so an absurd count fails here instead of asking for memory.
            // The 1 added allows for the division rounding down: with 110 bytes left and a
            // shortest line of 20, up to 6 keys pass.
            if (static_cast<uint64_t>(count) > (text_.size() - line.next) / kShortestKeyLine + 1) {
                fail(at, "a key count of " + std::to_string(count) +
                             " is more than the rest of the file holds");
            }
            document_.envelopes.push_back(span);
            ++record().envelopeCount;
            envelope_->reserve(static_cast<size_t>(count));
            keysLeft_ = static_cast<size_t>(count);
            ordered_ = true;
            // A zero count must skip Keys, where --keysLeft_ would wrap around.
            state_ = keysLeft_ > 0 ? State::Keys : State::Behaviors;
            return;
        }
        case State::Keys: {
            KeyData key;
            if (!quickKey(text_.substr(line.begin, line.end - line.begin), key, times_)) {
                key = slowKey(words, keyword, at);
            }
            // While times strictly rise, no duplicate is possible and the lookup is skipped. The
            // first key that does not rise turns ordered_ off for the rest of the envelope. With
            // times 0, 2, 1, 2, the 1 turns it off, and the last 2 is looked up and refused
            // although it is later than 1.
            if (!ordered_ || (envelope_->size() > 0 && !(lastTime_ < key.time))) {
                ordered_ = false;
                if (envelope_->keyAt(key.time) != nullptr) {
                    std::string time;
                    appendNumber(time, key.time);
                    fail(at, "a second key at time " + time + " in this channel");
                }
            }
            lastTime_ = key.time;
            // Added only after the duplicate lookup, which would otherwise find the key itself.
            envelope_->addKey(key);
            document_.envelopes.back().keysEnd = line.next;
            // The fingerprint must take in each key the envelope gets, or the writer would see an
            // untouched channel as changed.
            document_.envelopes.back().print.add(key);
            if (--keysLeft_ == 0) {
                state_ = State::Behaviors;
            }
            return;
        }
        case State::Behaviors:
            if (keyword != "Behaviors") {
                fail(at, "expected Behaviors after the envelope's keys");
            }
            // Both codes are checked for form and range, but their values are not stored.
            integer(words, "a behavior code", 0, INT32_MAX);
            integer(words, "a behavior code", 0, INT32_MAX);
            end(words);
            state_ = State::Close;
            return;
        default:
            if (keyword != "}") {
                fail(at, "expected '}' to close the envelope");
            }
            end(words);
            lastOwnLine_ = line.next;
            // Back to motionLine, which expects another Channel or, when none is left, hands the
            // next line on.
            state_ = State::Channels;
            return;
    }
}

}  // namespace sim::lws::reading
