/*
 * Turns two kinds of result into English: an exit status through a switch, and a message of the
 * module through a table. messageMeaning looks up the decoded text and hands back both a gloss and
 * the exit status that belongs to it, so the table decides how a run showing that message ends.
 * Both functions keep no state and can be called in any order.
 */
#include "sim/cli/outcome.h"

namespace fennrake_host {

namespace {

// One row of the table. Rows are tried from the top, so a row with a given second text has to
// stand above the row with the same text and a null second, or it would never be reached.
struct KnownMessage {
    const char* text;    // UTF-8, as decoded from either encoding
    const char* second;  // null: any second text
    const char* gloss;
    int status;
};

// The module's messages. The Japanese texts are shown in Shift-JIS or UTF-8 by the host's
// build; the report decodes both to UTF-8 before looking them up here.
const KnownMessage kKnownMessages[] = {
    // 対象/範囲に有効なキーがありません
    {"\xE5\xAF\xBE\xE8\xB1\xA1/\xE7\xAF\x84\xE5\x9B\xB2\xE3\x81\xAB\xE6\x9C\x89\xE5\x8A\xB9\xE3"
     "\x81\xAA\xE3\x82\xAD\xE3\x83\xBC\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81"
     "\x9B\xE3\x82\x93",
     nullptr, "no valid key in the target channels or the frame range: nothing was copied",
     kRefused},
    // アイテムが2つ以上必要です
    {"\xE3\x82\xA2\xE3\x82\xA4\xE3\x83\x86\xE3\x83\xA0\xE3\x81\x8C"
     "2\xE3\x81\xA4\xE4\xBB\xA5\xE4\xB8\x8A\xE5\xBF\x85\xE8\xA6\x81\xE3\x81\xA7\xE3\x81\x99",
     nullptr, "two or more items must be selected for this mode", kNotConfirmed},
    // 対象Frame/範囲が±32767を超えています
    {"\xE5\xAF\xBE\xE8\xB1\xA1"
     "Frame/\xE7\xAF\x84\xE5\x9B\xB2\xE3\x81\x8C\xC2\xB1"
     "32767\xE3\x82\x92\xE8\xB6\x85\xE3\x81\x88\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99",
     nullptr, "the target frame or the frame range (with the shift) goes beyond +-32767",
     kNotConfirmed},
    // 開始/終了Frameが同一です
    {"\xE9\x96\x8B\xE5\xA7\x8B/\xE7\xB5\x82\xE4\xBA\x86"
     "Frame\xE3\x81\x8C\xE5\x90\x8C\xE4\xB8\x80\xE3\x81\xA7\xE3\x81\x99",
     nullptr, "the first and the last frame of the range are the same", kNotConfirmed},
    // 対象要素/軸が未指定です
    {"\xE5\xAF\xBE\xE8\xB1\xA1\xE8\xA6\x81\xE7\xB4\xA0/\xE8\xBB\xB8\xE3\x81\x8C\xE6\x9C\xAA\xE6"
     "\x8C\x87\xE5\xAE\x9A\xE3\x81\xA7\xE3\x81\x99",
     nullptr, "no target channel is chosen (no \"A\" toggle is on)", kNotConfirmed},
    {"memErr", "panel", "out of memory while opening the dialog: nothing was changed", kRefused},
    {"memErr", nullptr, "out of memory: the command stopped part way (what it wrote stays)",
     kRefused},
};

}  // namespace

// Returns string literals, which the caller need not free. The statuses of diff are not covered:
// its kDifferent has the same number as kRunFailed and would get that text.
const char* exitStatusMeaning(int status) {
    switch (status) {
        case kSuccess:
            return "success";
        case kRunFailed:
            return "the module's run failed";
        case kBadInput:
            return "bad input";
        case kRefused:
            return "the module refused or found nothing to do";
        case kNotConfirmed:
            return "the dialog was cancelled or its choices rejected";
        case kWriteFailed:
            return "an output could not be written";
        case 129:  // 128 + SIGHUP, SIGINT, SIGTERM: the interrupt cleanup's statuses
        case 130:
        case 143:
            return "interrupted";
        default:
            return "unknown";
    }
}

// The whole text has to match, byte for byte. "memErr" with second text "panel" gives the dialog's
// gloss; with another second text, or none, it falls through to the general memErr row.
std::optional<MessageMeaning> messageMeaning(const std::string& text,
                                             const std::optional<std::string>& second) {
    for (const KnownMessage& known : kKnownMessages) {
        if (text == known.text &&
            (known.second == nullptr || (second && *second == known.second))) {
            return MessageMeaning{known.gloss, known.status};
        }
    }
    return std::nullopt;
}

}  // namespace fennrake_host
