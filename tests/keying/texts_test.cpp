// The module's Japanese texts, byte for byte, in Shift-JIS (code page 932) and UTF-8. The
// expected bytes were produced independently by encoding the texts with Python's codecs.
#include <gtest/gtest.h>

#include <string>

#include "keying/texts.h"
#include "tests/japanese_texts.h"

namespace {

using fennrake::CheckBoxLabel;
using fennrake::MessageText;

// Writes two lowercase hex digits per byte up to the terminating NUL, so byte 0x91 becomes "91"
// and an empty text gives an empty string. Returning std::string makes EXPECT_EQ compare contents,
// where two const char* would be compared as pointers, and a mismatch prints as readable hex.
std::string hexOf(const char* text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char* p = text; *p != '\0'; ++p) {
        // Both encodings use bytes above 0x7f. Where char is signed these are negative, and the
        // shift below would then index before kDigits.
        const auto byte = static_cast<unsigned char>(*p);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

// Holds hex digits, unlike japanese::Encoded, whose members are raw text and go through hexOf
// before they are compared.
struct Encoded {
    const char* shiftJis;
    const char* utf8;
};

// The five messages in the order of the message table, and the two check-box labels.
const japanese::Encoded* const kMessages[] = {&japanese::kNoValidKey, &japanese::kTwoItemsNeeded,
                                              &japanese::kFrameOutOfRange, &japanese::kSameFrames,
                                              &japanese::kNoTarget};
// The order must follow the values of CheckBoxLabel, because the test casts the index to that
// type.
const japanese::Encoded* const kCheckBoxLabels[] = {&japanese::kIncludeSelf,
                                                    &japanese::kApplyLimits};

// The context-menu texts after their prefix: "前回Frame(F)", "前回対象  (A)",
// "前回指定  (R)", "全てを対象", "対象を解除", "Prev 範囲", "基本値入力", "初期値復帰",
// "同一値入力".
const Encoded kPreviousFrames = {"914f89f14672616d65284629", "e5898de59b9e4672616d65284629"};
const Encoded kPreviousTargets = {"914f89f191ce8fdb2020284129",
                                  "e5898de59b9ee5afbee8b1a12020284129"};
const Encoded kPreviousChoices = {"914f89f18e7792e82020285229",
                                  "e5898de59b9ee68c87e5ae9a2020285229"};
const Encoded kTargetAll = {"915382c482f091ce8fdb", "e585a8e381a6e38292e5afbee8b1a1"};
const Encoded kTargetNone = {"91ce8fdb82f089f08f9c", "e5afbee8b1a1e38292e8a7a3e999a4"};
const Encoded kPreviewRange = {"507265762094cd88cd", "5072657620e7af84e59bb2"};
const Encoded kBasicValues = {"8aee967b926c93fc97cd", "e59fbae69cace580a4e585a5e58a9b"};
const Encoded kStoredValues = {"8f898afa926c959c8b41", "e5889de69c9fe580a4e5bea9e5b8b0"};
const Encoded kEqualValues = {"93af88ea926c93fc97cd", "e5908ce4b880e580a4e585a5e58a9b"};

// Kept as hex so that it can be joined directly to the hex of an Encoded text.
const char* const kEntryPrefix = "0328693a31372920";  // 0x03 "(i:17) "
// A complete entry with its own leading 0x03, so it goes into the expected tables without
// kEntryPrefix.
const char* const kSeparator =
    "03"
    "28633a4e635f424729"
    "2d2d2d2d2d2d2d2d2d2d2d2d2d2d";  // 0x03 "(c:Nc_BG)" 14 x '-'

TEST(KeyingTexts, MessagesAreShiftJisBelowBuild1540AndUtf8FromThere) {
    // The bound must match the length of kMessages, and a message's index there must equal its
    // MessageText value.
    for (int i = 0; i < 5; ++i) {
        const auto which = static_cast<MessageText>(i);
        EXPECT_EQ(hexOf(fennrake::messageText(which, 1539)), hexOf(kMessages[i]->shiftJis)) << i;
        EXPECT_EQ(hexOf(fennrake::messageText(which, 0)), hexOf(kMessages[i]->shiftJis)) << i;
        EXPECT_EQ(hexOf(fennrake::messageText(which, 1540)), hexOf(kMessages[i]->utf8)) << i;
        // Messages have no upper bound for UTF-8: 4095 still gets it, whereas the menus are back
        // to Shift-JIS at 2519.
        EXPECT_EQ(hexOf(fennrake::messageText(which, 4095)), hexOf(kMessages[i]->utf8)) << i;
    }
    for (int i = 0; i < 2; ++i) {
        const auto which = static_cast<CheckBoxLabel>(i);
        EXPECT_EQ(hexOf(fennrake::checkBoxLabel(which, 1539)), hexOf(kCheckBoxLabels[i]->shiftJis));
        EXPECT_EQ(hexOf(fennrake::checkBoxLabel(which, 1540)), hexOf(kCheckBoxLabels[i]->utf8));
    }
}

TEST(KeyingTexts, MenuLabelsAreUtf8FromBuild1540To2518AndShiftJisOtherwise) {
    // Builds the expected hex of one menu entry: the shared prefix, then the text in the encoding
    // asked for.
    auto entry = [](const Encoded& e, bool utf8) {
        return std::string(kEntryPrefix) + (utf8 ? e.utf8 : e.shiftJis);
    };
    // All bytes are ASCII and the same in both encodings, so the two TCB entries need no Encoded
    // pair.
    const std::string tcbZero = std::string(kEntryPrefix) +
                                "5443423c3020302030"
                                "3e";
    const std::string tcbOne = std::string(kEntryPrefix) +
                               "5443423c3120302030"
                               "3e";
    struct Case {
        int32_t build;
        bool utf8;
    };
    // The builds on either side of both switches: 1540 and 2518 are the first and last with UTF-8.
    for (const Case c :
         {Case{1539, false}, Case{1540, true}, Case{2518, true}, Case{2519, false}}) {
        // One inner list per menu, in table order; the position of menus, entries and separators
        // all counts.
        const std::vector<std::vector<std::string>> expected = {
            {entry(kPreviousFrames, c.utf8), entry(kPreviousTargets, c.utf8),
             entry(kPreviousChoices, c.utf8), kSeparator, entry(kTargetAll, c.utf8),
             entry(kTargetNone, c.utf8), kSeparator, entry(kPreviewRange, c.utf8), kSeparator,
             entry(kBasicValues, c.utf8), entry(kStoredValues, c.utf8)},
            {entry(kEqualValues, c.utf8), entry(kBasicValues, c.utf8),
             entry(kStoredValues, c.utf8)},
            {entry(kBasicValues, c.utf8), entry(kStoredValues, c.utf8)},
            {tcbZero, tcbOne},
        };
        const char* const* const* tables = fennrake::menuTables(c.build);
        std::vector<std::vector<std::string>> actual;
        // Both levels end with a null pointer, so the walk takes no counts from the test. A menu
        // or entry too many or too few shows up as a difference in length, but a table without its
        // terminator would be read past its end.
        for (size_t m = 0; tables[m] != nullptr; ++m) {
            actual.emplace_back();
            for (size_t i = 0; tables[m][i] != nullptr; ++i) {
                actual.back().push_back(hexOf(tables[m][i]));
            }
        }
        EXPECT_EQ(actual, expected) << "build " << c.build;
    }
}

}  // namespace
