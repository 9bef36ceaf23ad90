// The structure of the scene format as the reader's state machine knows it: which object or
// array may come at each place, the fields of each object (a field given twice is an error),
// the paths of errors and what must hold when an object ends.
#include "sim/formats/json/json_handler.h"

namespace sim::reading {

// Checks a scene's nesting and fields as parser events arrive, using a stack of frames with one
// frame for each open object or array. Key() notes in the top frame which member comes next,
// start() decides from that frame whether a container may open and pushes its frame, and end()
// checks the finished container, pops it and moves the parent on. Items are gathered in one shared
// item_, reset when an item opens and handed to the builder when it closes. Facts that need the
// whole input, such as frame times, wait until the root object ends. Error paths are read off the
// stack, so checks run before the pop.
FieldTable fieldsOf(Ctx ctx) {
    switch (ctx) {
        case Ctx::Root:
            return table(kRootFields);
        case Ctx::Item:
            return table(kItemFields);
        case Ctx::Channel:
            return table(kChannelFields);
        case Ctx::Key:
            return table(kKeyFields);
        case Ctx::Limit:
            return table(kLimitFields);
        case Ctx::Radians:
            return table(kRadiansFields);
        case Ctx::HostFaults:
            return table(kFaultFields);
        default:
            return {};
    }
}

// Answers from the top frame alone, so it must be asked before that frame moves on. With no frame
// open, only the top-level object can come.
const char* Handler::expected() const {
    if (frames_.empty()) {
        return "an object";
    }
    const Frame& f = frames_.back();
    switch (f.ctx) {
        case Ctx::Root:
            switch (f.field) {
                case RFormat:
                    return "a text";
                case RVersion:
                case RFrame:
                case RDynamic:
                case RBuild:
                    return "an integer";
                case RRate:
                case RTime:
                    return "a number";
                default:
                    return "an array";
            }
        case Ctx::Items:
        case Ctx::Keys:
        case Ctx::Limits:
        case Ctx::Channels:
            return f.ctx == Ctx::Channels ? "an array" : "an object";
        case Ctx::Item:
            // Relies on the order of ItemField: the four text fields stand first, so a field
            // inserted among them changes this message.
            if (f.field <= IAlt) {
                return "a text";
            }
            if (f.field == ISelector) {
                return "an integer";
            }
            return f.field == IChannels || f.field == ILimits || f.field == IFaults ? "an object"
                                                                                    : "an array";
        case Ctx::Channel:
            return f.field == 0 ? "an array" : "an integer";
        case Ctx::Key:
            return f.field == KFrame    ? "an integer"
                   : f.field == KShape  ? "a text"
                   : f.field == KParams ? "an array"
                                        : "a number";
        case Ctx::Limit:
            return f.field == 0 ? "true or false" : "a number";
        case Ctx::HostFaults:
            return f.field == 0 ? "true or false" : f.field == 1 ? "an array" : "an integer";
        case Ctx::Locks:
        case Ctx::NullEnvelope:
        case Ctx::Selection:
            return "a text";
        case Ctx::Pair:
            return "an integer";
        default:
            return "a number";
    }
}

bool Handler::start(bool array) {
    // Counts containers inside comments too, as these also push frames. The test comes before the
    // push, so the stack never holds more than kMaxDepth frames.
    if (frames_.size() >= kMaxDepth) {
        // The iterative parser announces a container before it takes its bracket.
        const char next = stream_.peek();
        // If the bracket is still the next character, the error is at the current offset; if it
        // has already been taken, the error is one character back.
        return fail(
            stream_.whereBefore(next == '[' || next == '{' ? 0 : 1),
            "arrays and objects nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    const char* found = array ? "an array" : "an object";
    if (frames_.empty()) {
        return array ? mismatch("an object", found) : push(Ctx::Root, false);
    }
    Frame& f = frames_.back();
    // Must come before the switch: a comment may hold containers that no case below would accept.
    if (skipping()) {
        push(Ctx::Any, array);
        if (!array) {
            // Fetched again through back() because the push may have moved the stack's storage and
            // left f dangling. Key() relies on this set for every object inside a comment.
            frames_.back().names = std::make_unique<std::unordered_set<std::string>>();
        }
        return true;
    }
    const int field = f.field;
    const int tag = f.tag;
    switch (f.ctx) {
        case Ctx::Root:
            if (array && (field == RPreview || field == RDesktop)) {
                // The tag tells end() which two scene fields receive the pair.
                return push(Ctx::Pair, true, field == RPreview ? 0 : 1);
            }
            if (array && field == RSelection) {
                return push(Ctx::Selection, true);
            }
            if (array && field == RItems) {
                return push(Ctx::Items, true);
            }
            break;
        case Ctx::Items:
            if (!array) {
                // items_ counts the items completed so far, so it is also the zero-based index of
                // the one now opening.
                item_.reset(items_);
                return push(Ctx::Item, false);
            }
            break;
        case Ctx::Item:
            if (!array && (field == IChannels || field == ILimits)) {
                return push(field == IChannels ? Ctx::Channels : Ctx::Limits, false);
            }
            if (!array && field == IFaults) {
                return push(Ctx::HostFaults, false);
            }
            if (array && field == ILocks) {
                return push(Ctx::Locks, true);
            }
            if (array && (field == IPosition || field == IRotation)) {
                item_.hasVectors = true;
                return push(Ctx::Vector, true, field == IPosition ? 0 : 1);
            }
            break;
        case Ctx::Channels:
            // A channel is given either as a bare array of keys or as an object holding "keys";
            // objectForm records which. The slot then travels as the tag through Channel, Keys and
            // Key, so that channel() finds the right channel from whichever of them is on top.
            item_.channels[static_cast<size_t>(f.field)].given = true;
            item_.channels[static_cast<size_t>(f.field)].objectForm = !array;
            return push(array ? Ctx::Keys : Ctx::Channel, array, f.field);
        case Ctx::Channel:
            if (array && field == 0) {
                return push(Ctx::Keys, true, tag);
            }
            break;
        case Ctx::Keys:
            if (!array) {
                // channel() reads the slot from the top frame, here still the Keys frame. key_
                // moves to the new entry each time, so it refers to the key being read.
                key_ = &channel().keys.emplace_back();
                return push(Ctx::Key, false, tag);
            }
            break;
        case Ctx::Key:
            if (array && field == KParams) {
                return push(Ctx::Params, true, tag);
            }
            break;
        case Ctx::Limits:
            if (!array) {
                AxisLimit& limit =
                    item_.limits[static_cast<size_t>(field / 3)][static_cast<size_t>(field % 3)];
                // Set when the object opens, so a member left out keeps these starting values. The
                // slot picks the entry by group of three: slot 4 goes to limits[1][1].
                limit = AxisLimit{true, 0.0, 0.0};
                return push(Ctx::Limit, false, field);
            }
            break;
        case Ctx::Limit:
            // Field 0 is the true-or-false "enabled"; only the bounds of a rotation slot may be
            // written as a radians object.
            if (!array && field > 0 && scene_rules::isRotationSlot(tag)) {
                return push(Ctx::Radians, false);
            }
            break;
        case Ctx::Vector:
            if (!array && tag == 1) {
                return push(Ctx::Radians, false);
            }
            break;
        case Ctx::HostFaults:
            if (array && field == 1) {
                return push(Ctx::NullEnvelope, true);
            }
            break;
        default:
            break;
    }
    return mismatch(expected(), found);
}

bool Handler::Key(const char* data, rapidjson::SizeType length, bool) {
    Frame& f = frames_.back();
    const std::string_view name(data, length);
    if (f.ctx == Ctx::Any) {
        f.key.assign(data, length);
        // path() leaves out an object frame whose field is negative, so any non-negative number
        // makes the member name appear in errors.
        f.field = 0;
        if (!f.names->insert(f.key).second) {
            return failHere("given twice (a member name may appear once in an object)");
        }
        return true;
    }
    int field = -1;
    if (f.ctx == Ctx::Channels || f.ctx == Ctx::Limits) {
        field = scene_rules::channelSlot(name);
        f.field = field < 0 ? 0 : field;
        if (field < 0) {
            f.ctx = Ctx::Any;  // the path shows the name as given
            f.key.assign(data, length);
            return failHere("unknown channel '" + f.key + "' (channels are X Y Z H P B SX SY SZ)");
        }
    } else {
        const FieldTable fields = fieldsOf(f.ctx);
        for (size_t i = 0; i < fields.count && field < 0; ++i) {
            // The position in the name table becomes the field number, so each table and its enum
            // must keep the same order.
            field = sameName(fields.names[i], name) ? static_cast<int>(i) : -1;
        }
        field = field < 0 && name == "comment" ? kComment : field;
        // An unknown name borrows the comment's number so that keyOf() finds no table entry and
        // shows the stored text in the error path.
        f.field = field < 0 ? kComment : field;
        if (field < 0 || field == kComment) {
            f.key.assign(data, length);
        }
        if (field < 0) {
            return failHere("unknown field");
        }
    }
    // One bit per field. The comment's number, 31, takes the top bit of the 32, clear of the real
    // fields, so a second "comment" in the same object is refused as well.
    if ((f.seen & (1u << field)) != 0) {
        return failHere("given twice (a field may appear once)");
    }
    f.seen |= 1u << field;
    const auto both = [&](int a, int b) { return (f.seen & (1u << a)) && (f.seen & (1u << b)); };
    // Tested at each key, so the clash is caught at whichever of the two comes second, before its
    // value is read.
    if ((f.ctx == Ctx::Root && both(RTime, RFrame)) || (f.ctx == Ctx::Key && both(KTime, KFrame))) {
        const bool root = f.ctx == Ctx::Root;
        return fail(path(false),
                    std::string("give either '") +
                        (root ? "currentTime' or 'currentFrame'" : "time' or 'frame'") +
                        ", not both");
    }
    return true;
}

bool Handler::end() {
    Frame& f = frames_.back();
    if (!f.array && !endObject(f)) {
        return false;
    }
    if (f.array) {
        // Zero means any length is accepted. index has been raised once per finished element, so
        // here it is the element count: a vector closed after two reports 3 wanted and 2 found.
        const size_t want = f.ctx == Ctx::Params   ? 4
                            : f.ctx == Ctx::Vector ? 3
                            : f.ctx == Ctx::Pair   ? 2
                                                   : 0;
        if (want != 0 && f.index != want) {
            return fail(path(false), "expected an array of " + std::to_string(want) +
                                         " numbers, found " + std::to_string(f.index) +
                                         " elements");
        }
        // Copied only after the count check, so a range or size with one number missing never
        // reaches the scene.
        if (f.ctx == Ctx::Pair) {
            int32_t& first = f.tag == 0 ? scene_.previewFirstFrame : scene_.desktopWidth;
            int32_t& second = f.tag == 0 ? scene_.previewLastFrame : scene_.desktopHeight;
            first = f.pair[0];
            second = f.pair[1];
        }
    }
    // Copied out first, since the pop destroys the frame f refers to. With the parent on top
    // again, angle() takes the number in the parent's place for it; other containers just complete
    // the parent's current value.
    const double radians = f.radians;
    const bool radiansObject = f.ctx == Ctx::Radians;
    frames_.pop_back();
    return radiansObject ? angle(radians) : done();
}

bool Handler::endObject(Frame& f) {
    const auto missing = [&](const char* what) {
        return fail(path(false), std::string("missing field '") + what + "'");
    };
    switch (f.ctx) {
        case Ctx::Root:
            return finishRoot();
        case Ctx::Item:
            tick();
            if (item_.kind < 0) {
                return missing("kind");
            }
            if (!item_.hasName) {
                return missing("name");
            }
            ++items_;
            // The builder fills failure_ itself, so only the flag is left to set; the comma
            // expression then yields false.
            return builder_.addItem(item_, failure_) || (failed_ = true, false);
        case Ctx::Key:
            tick();
            // Key() has already refused both together, so passing here means exactly one of the
            // two was given.
            if ((f.seen & ((1u << KTime) | (1u << KFrame))) == 0) {
                return fail(path(false), "missing field 'time' (or 'frame')");
            }
            return (f.seen & (1u << KValue)) != 0 || missing("value");
        case Ctx::Radians:
            return (f.seen & 1u) != 0 || missing("radians");
        default:
            return true;
    }
}

// Runs while the root frame is still on the stack. Fields may come in any order, so a frame number
// can be read before frameRate and is turned into a time only here.
bool Handler::finishRoot() {
    const Frame& root = frames_.back();
    if ((root.seen & (1u << RRate)) == 0) {
        return fail("(top level)", "missing field 'frameRate'");
    }
    if ((root.seen & (1u << RItems)) == 0) {
        return fail("(top level)", "missing field 'items'");
    }
    const double spf = builder_.secondsPerFrame();
    if (hasCurrentFrame_ && !scene_rules::frameTime(currentFrame_, spf, scene_.currentTime)) {
        return fail("currentFrame", "the time of this frame is not finite at this frame rate");
    }
    // Both results are thrown away: the calls only test that the range's ends have finite times.
    double first = 0.0;
    double last = 0.0;
    if (!scene_rules::frameTime(scene_.previewFirstFrame, spf, first) ||
        !scene_rules::frameTime(scene_.previewLastFrame, spf, last)) {
        return fail("previewRange",
                    "the time of a frame of the range is not finite at this "
                    "frame rate");
    }
    // Comes last because "selection" may stand before "items" in the input; by now every item has
    // been added.
    return builder_.finish(selection_, failure_) || (failed_ = true, false);
}

}  // namespace sim::reading
