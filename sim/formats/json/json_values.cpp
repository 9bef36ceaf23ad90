// The values of the scene format as the reader's state machine takes them: numbers converted
// exactly from their text, integers in range, texts and names, booleans and angles, each at the
// place that asks for it.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "sim/formats/json/json_handler.h"

namespace sim::reading {

// A boolean has a meaning in two places: the first field of a limit and the first field of the
// host faults. With no open frame, or inside a part being skipped, `f` stays null, so both tests
// fail and the value ends in scalar() like a boolean in any other place.
bool Handler::Bool(bool value) {
    Frame* f = frames_.empty() || skipping() ? nullptr : &frames_.back();
    if (f != nullptr && f->ctx == Ctx::Limit && f->field == 0) {
        // The tag of a Limit frame is a channel slot: the quotient by 3 picks the group and the
        // remainder the axis, so slot 4 lands in limits[1][1]. angle() splits the tag the same way
        // for min and max.
        item_.limits[static_cast<size_t>(f->tag / 3)][static_cast<size_t>(f->tag % 3)].enabled =
            value;
        return done();
    }
    if (f != nullptr && f->ctx == Ctx::HostFaults && f->field == 0) {
        item_.nullName = value;
        return done();
    }
    return scalar("a boolean");
}

namespace {

// The short decimals scene files are made of ("0.571", "-12", "3.25"), converted without the
// general algorithm: when the digits without the point form an integer m below 2^53 and the
// point stands k <= 22 places from the end, m and 10^k are both exact doubles, and one IEEE
// division rounds their exact quotient once, to the double nearest the decimal: the very double
// std::from_chars gives. Anything else (an exponent, more digits) takes the general path.
bool shortDecimal(std::string_view text, double& value) {
    // The table ends at 1e22 because 5^22 still fits the 53 bits of a double and 5^23 does not. A
    // further entry would itself be rounded, and the quotient then rounded a second time.
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64_t kExactLimit = uint64_t{1} << 53;
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    i += negative ? 1 : 0;
    uint64_t m = 0;
    size_t digits = 0;
    size_t fraction = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        // Sixteen digits cannot overflow `m`. Leading zeros count towards them: "0.571" uses four.
        // A second point, or a sign after the first character, fails this test too and leaves the
        // text to the general path.
        if (c < '0' || c > '9' || digits == 16) {
            return false;  // an exponent, or more digits than the fast path takes
        }
        m = m * 10 + static_cast<uint64_t>(c - '0');
        ++digits;
        fraction += point ? 1 : 0;
    }
    // Sixteen digits can still pass 2^53 = 9007199254740992: 9007199254740993 would be rounded on
    // its way into a double, so it is turned away here. So is a text without digits.
    if (digits == 0 || m >= kExactLimit || fraction >= std::size(kPowersOfTen)) {
        return false;
    }
    // "-3.25" arrives here with m = 325 and fraction = 2, and 325 / 100 gives 3.25. The sign is
    // put on last, so that "-0" becomes -0.0; an integer `m` could not carry it.
    const double magnitude = static_cast<double>(m) / kPowersOfTen[fraction];
    value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace

// Leaves a finite double in `value` and returns true, or reports the failure. `value` is often the
// scene's or the key's own field, and after a failure it may hold an infinity, so a caller must
// stop at false and not use it.
bool Handler::number(std::string_view text, double& value) {
    if (shortDecimal(text, value)) {
        return true;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large for a double is an error; too small to tell from 0 reads as the nearest.
        const std::string copy(text);
        // std::from_chars leaves `value` untouched when the number is out of range and does not
        // say in which direction. strtod does: 1e400 becomes infinity and fails the test below,
        // 1e-400 becomes 0 or the nearest tiny value and passes. It needs a terminated text, hence
        // the copy.
        value = std::strtod(copy.c_str(), nullptr);
    }
    if (!std::isfinite(value)) {
        return fail(stream_.whereBefore(text.size()),
                    "number is not finite (" + std::string(text) + ")");
    }
    return true;
}

bool Handler::integer(std::string_view text, int32_t& value) {
    if (!isIntegerText(text)) {
        // A number written with a point or an exponent counts where it is a whole number
        // ("frame": 20.0, as many JSON writers put whole floats).
        double number = 0.0;
        // "20.0" and "2e1" both give 20 on this path, and "0.5" is refused as not whole. "1e400"
        // already fails in std::from_chars, so it is reported as a number where an integer
        // belongs, not as an integer out of range.
        const auto read = std::from_chars(text.data(), text.data() + text.size(), number);
        if (read.ec != std::errc() || !std::isfinite(number)) {
            return mismatch("an integer", "a number");
        }
        if (number != std::trunc(number)) {
            return failHere("expected an integer, found " + std::string(text) +
                            ", which is not a whole number");
        }
        // The range must be tested before the cast, since converting a double that int32_t cannot
        // hold is undefined behaviour. Both bounds are exact as doubles: 2147483647.0 passes,
        // 2147483648.0 does not.
        if (number < INT32_MIN || number > INT32_MAX) {
            return failHere("integer out of range");
        }
        value = static_cast<int32_t>(number);
        return true;
    }
    // Read into 64 bits, so that a value just outside the range, such as 2147483648, can be
    // compared with the bounds. A number too long even for that comes back with an error code and
    // gets the same message.
    int64_t wide = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), wide);
    if (result.ec != std::errc() || wide < INT32_MIN || wide > INT32_MAX) {
        return failHere("integer out of range");
    }
    value = static_cast<int32_t>(wide);
    return true;
}

// Stores one bound of a limit or one component of the initial rotation, whichever the innermost
// frame stands for. Degrees are converted before the call. For a limit on a slot that is no
// rotation, the argument is the plain number, whatever the parameter is called.
bool Handler::angle(double radians) {
    Frame& f = frames_.back();
    if (f.ctx == Ctx::Limit) {
        AxisLimit& limit =
            item_.limits[static_cast<size_t>(f.tag / 3)][static_cast<size_t>(f.tag % 3)];
        (f.field == 1 ? limit.min : limit.max) = radians;
    } else if (f.index < 3) {
        item_.initialRotation[f.index] = radians;
    }
    return done();
}

// Numbers come as text because the parser runs with kParseNumbersAsStringsFlag; the innermost
// frame and its field decide how the text is converted. A case that accepts the number ends in
// done(), and one that has no use for it breaks out to the scalar() call at the end, with the type
// that was found.
bool Handler::RawNumber(const char* data, rapidjson::SizeType length, bool) {
    const std::string_view text(data, length);
    const bool whole = isIntegerText(text);
    if (frames_.empty() || skipping()) {
        return scalar(whole ? "an integer" : "a number");
    }
    Frame& f = frames_.back();
    int32_t n = 0;
    double x = 0.0;
    switch (f.ctx) {
        case Ctx::Root:
            switch (f.field) {
                case RVersion:
                    if (!integer(text, n)) {
                        return false;
                    }
                    if (n != scene_rules::kFormatVersion) {
                        return failHere("unsupported version (this program reads version 1)");
                    }
                    return done();
                case RRate: {
                    if (!number(text, x)) {
                        return false;
                    }
                    // The rate is checked before it is stored. The builder gets the seconds per
                    // frame in the same step, because keys given by frame number need them: a key
                    // read before this point can only be marked byFrame (see Ctx::Key).
                    const std::string problem = scene_rules::frameRateProblem(x);
                    if (!problem.empty()) {
                        return failHere(problem);
                    }
                    scene_.frameRate = x;
                    builder_.setSecondsPerFrame(scene_rules::secondsPerFrame(x));
                    return done();
                }
                case RTime:
                    return number(text, scene_.currentTime) && done();
                case RFrame:
                    // Only the frame number is kept, with a flag that it was given. JSON members
                    // come in any order, so the frame rate that turns it into a time may still
                    // follow.
                    hasCurrentFrame_ = true;
                    return integer(text, currentFrame_) && done();
                case RDynamic:
                    return integer(text, scene_.dynamicUpdate) && done();
                case RBuild:
                    if (!integer(text, n)) {
                        return false;
                    }
                    // "Product Info" reports the build in bits 4 to 15.
                    if (n < 0 || n > 0xFFF) {
                        return failHere("the build number must be 0 to 4095");
                    }
                    scene_.build = n;
                    return done();
                default:
                    break;
            }
            break;
        case Ctx::Pair:
            if (!integer(text, n)) {
                return false;
            }
            // Entries past the second must still be integers in range, but are not stored; the
            // test keeps the write inside the array. Params and Vector treat their surplus entries
            // alike.
            if (f.index < 2) {
                f.pair[f.index] = n;
            }
            return done();
        case Ctx::Item:
            if (f.field == ISelector) {
                return integer(text, item_.nameSelector) && done();
            }
            break;
        case Ctx::Channel:
            if (f.field == 1) {
                return integer(text, channel().keyable) && done();
            }
            break;
        case Ctx::Key: {
            KeyData& key = key_->key;
            switch (f.field) {
                case KFrame:
                    if (!integer(text, n)) {
                        return false;
                    }
                    key_->frame = n;
                    // Without a known frame rate the key keeps its frame number and byFrame is
                    // set, while key.time stays as it is. With one, the time is computed at once,
                    // and a frame whose time is not finite is an error here.
                    key_->byFrame = !builder_.timingKnown();
                    if (builder_.timingKnown() &&
                        !scene_rules::frameTime(n, builder_.secondsPerFrame(), key.time)) {
                        return failHere("the time of frame " + std::to_string(n) +
                                        " is not finite at this frame rate");
                    }
                    return done();
                case KShape:
                    // A shape number must be written as a plain integer. "1.0", which integer()
                    // would accept elsewhere, is refused here, as shapes are otherwise given by
                    // name.
                    if (!whole) {
                        return mismatch("a text", "a number");
                    }
                    return integer(text, key.shape) && done();
                case KParams:
                    break;
                default: {
                    // Indexed by the field number, so the order must follow the key's field
                    // constants. The null entries may only stand at fields that have a case of
                    // their own above, since the entry is dereferenced without a test.
                    double* const targets[] = {&key.time,    nullptr,         &key.value, nullptr,
                                               &key.tension, &key.continuity, &key.bias};
                    return number(text, *targets[f.field]) && done();
                }
            }
            break;
        }
        case Ctx::Params:
            if (!number(text, x)) {
                return false;
            }
            if (f.index < 4) {
                key_->key.params[f.index] = x;
            }
            return done();
        case Ctx::Limit:
            if (f.field == 0 || !number(text, x)) {
                return f.field == 0 ? mismatch("true or false", whole ? "an integer" : "a number")
                                    : false;
            }
            // Rotation limits are in degrees in the file and in radians in the scene; limits of
            // the other slots are taken unchanged.
            return angle(scene_rules::isRotationSlot(f.tag) ? degreesToRadians(x) : x);
        case Ctx::Radians:
            return number(text, f.radians) && done();
        case Ctx::Vector:
            if (!number(text, x)) {
                return false;
            }
            if (f.tag == 1) {
                return angle(degreesToRadians(x));
            }
            if (f.index < 3) {
                item_.initialPosition[f.index] = x;
            }
            return done();
        case Ctx::HostFaults:
            if (f.field == 2) {
                item_.hasGroupLength = true;
                return integer(text, item_.groupLength) && done();
            }
            break;
        default:
            break;
    }
    return scalar(whole ? "an integer" : "a number");
}

bool Handler::String(const char* data, rapidjson::SizeType length, bool) {
    // The parser turns a \u escape of a lone low surrogate (\uDC00) into the bytes of that code
    // point, which are not UTF-8 and can never be written again: refused here, as a lone high
    // surrogate is by the parser. (Surrogates encode as ED A0..BF xx.)
    const std::string_view value(data, length);
    for (size_t at = value.find('\xED'); at != std::string_view::npos && at + 1 < value.size();
         at = value.find('\xED', at + 1)) {
        if (static_cast<unsigned char>(value[at + 1]) >= 0xA0) {
            return failHere(
                "a lone UTF-16 surrogate (a \\uD800 to \\uDFFF escape without its pair) "
                "in a text: it is no character");
        }
    }
    return text(value);
}

// Takes a text by the innermost frame, as RawNumber does for numbers. The view points into the
// parser's memory, so whatever is kept is copied out of it or turned into a number before the call
// returns.
bool Handler::text(std::string_view value) {
    if (frames_.empty() || skipping()) {
        return scalar("a string");
    }
    Frame& f = frames_.back();
    // Checks before it copies, so a name with a problem never reaches `out`. Success ends in
    // done(), which the callers therefore must not call again.
    const auto name = [&](std::string& out, bool itemName) {
        const std::string problem = scene_rules::nameProblem(value, itemName);
        if (!problem.empty()) {
            return failHere(problem);
        }
        out.assign(value);
        return done();
    };
    // On an unknown channel the failure is already reported when -1 comes back, so the callers
    // only return false.
    const auto slot = [&]() {
        const int s = scene_rules::channelSlot(value);
        if (s < 0) {
            failHere("unknown channel '" + std::string(value) +
                     "' (channels are X Y Z H P B SX SY SZ)");
        }
        return s;
    };
    switch (f.ctx) {
        case Ctx::Root:
            if (f.field == RFormat) {
                if (value != scene_rules::kFormatName) {
                    return failHere(std::string("expected \"") + scene_rules::kFormatName + "\"");
                }
                return done();
            }
            break;
        case Ctx::Selection: {
            std::string entry;
            // The name goes through a local string, so that an entry joins the selection only
            // after its check has passed.
            return name(entry, false) && (selection_.push_back(std::move(entry)), true);
        }
        case Ctx::Item:
            switch (f.field) {
                case IKind:
                    item_.kind = scene_rules::kindByName(value);
                    if (item_.kind < 0) {
                        return failHere("unknown kind '" + std::string(value) +
                                        "' (kinds are object, light, camera, bone)");
                    }
                    return done();
                case IName:
                    item_.hasName = true;
                    return name(item_.name, true);
                case IOwner:
                    item_.hasOwner = true;
                    return name(item_.owner, false);
                case IAlt:
                    // emplace() makes the optional present, so an alternative name that is given
                    // is told apart from one that is absent.
                    return name(item_.altName.emplace(), false);
                default:
                    break;
            }
            break;
        case Ctx::Key:
            if (f.field == KShape) {
                key_->key.shape = scene_rules::shapeByName(value);
                if (key_->key.shape < 0) {
                    return failHere("unknown shape '" + std::string(value) +
                                    "' (shapes are TCB Hermite Linear Stepped Bezier)");
                }
                return done();
            }
            break;
        case Ctx::Locks: {
            const int s = slot();
            if (s < 0) {
                return false;
            }
            // One bit for each axis in the mask of its group: slot 4 sets bit 1 of lockMasks[1]. A
            // channel listed twice changes nothing.
            item_.lockMasks[static_cast<size_t>(s / 3)] |= 1 << (s % 3);
            return done();
        }
        case Ctx::NullEnvelope: {
            const int s = slot();
            if (s < 0) {
                return false;
            }
            int64_t& at = item_.nullEnvelopeAt[static_cast<size_t>(s)];
            // Holds the channel's position in the list; a negative value means not listed yet. For
            // a channel listed twice, the first position stays.
            at = at < 0 ? static_cast<int64_t>(f.index) : at;
            return done();
        }
        default:
            break;
    }
    return scalar("a string");
}

}  // namespace sim::reading
