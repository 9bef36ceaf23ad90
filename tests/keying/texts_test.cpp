// The module's Japanese texts, byte for byte, in Shift-JIS (code page 932) and UTF-8. The
// expected bytes were produced independently by encoding the texts with Python's codecs.
#include <gtest/gtest.h>

#include <string>

#include "keying/texts.h"

namespace {

using fennrake::CheckBoxLabel;
using fennrake::MessageText;

std::string hexOf(const char* text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

struct Encoded {
    const char* shiftJis;
    const char* utf8;
};

// "対象/範囲に有効なキーがありません", "アイテムが2つ以上必要です",
// "対象Frame/範囲が±32767を超えています", "開始/終了Frameが同一です", "対象要素/軸が未指定です"
const Encoded kMessages[] = {
    {"91ce8fdb2f94cd88cd82c9974c8cf882c8834c815b82aa82a082e882dc82b982f1",
     "e5afbee8b1a12fe7af84e59bb2e381abe69c89e58ab9e381aae382ade383bce3818ce38182e3828ae381bee3"
     "819be38293"},
    {"834183438365838082aa3282c288c88fe3954b977682c582b7",
     "e382a2e382a4e38386e383a0e3818c32e381a4e4bba5e4b88ae5bf85e8a681e381a7e38199"},
    {"91ce8fdb4672616d652f94cd88cd82aa817d333237363782f092b482a682c482a282dc82b7",
     "e5afbee8b1a14672616d652fe7af84e59bb2e3818cc2b13332373637e38292e8b685e38188e381a6e38184e3"
     "81bee38199"},
    {"8a4a8e6e2f8f4997b94672616d6582aa93af88ea82c582b7",
     "e9968be5a78b2fe7b582e4ba864672616d65e3818ce5908ce4b880e381a7e38199"},
    {"91ce8fdb977691662f8eb282aa96a28e7792e882c582b7",
     "e5afbee8b1a1e8a681e7b4a02fe8bbb8e3818ce69caae68c87e5ae9ae381a7e38199"},
};

// "自身も対象(s)", "制限を適用(r)"
const Encoded kCheckBoxLabels[] = {
    {"8ea9906782e091ce8fdb287329", "e887aae8baabe38282e5afbee8b1a1287329"},
    {"90a78cc082f0934b9770287229", "e588b6e99990e38292e981a9e794a8287229"},
};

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

const char* const kEntryPrefix = "0328693a31372920";  // 0x03 "(i:17) "
const char* const kSeparator =
    "03"
    "28633a4e635f424729"
    "2d2d2d2d2d2d2d2d2d2d2d2d2d2d";  // 0x03 "(c:Nc_BG)" 14 x '-'

TEST(KeyingTexts, MessagesAreShiftJisBelowBuild1540AndUtf8FromThere) {
    for (int i = 0; i < 5; ++i) {
        const auto which = static_cast<MessageText>(i);
        EXPECT_EQ(hexOf(fennrake::messageText(which, 1539)), kMessages[i].shiftJis) << i;
        EXPECT_EQ(hexOf(fennrake::messageText(which, 0)), kMessages[i].shiftJis) << i;
        EXPECT_EQ(hexOf(fennrake::messageText(which, 1540)), kMessages[i].utf8) << i;
        EXPECT_EQ(hexOf(fennrake::messageText(which, 4095)), kMessages[i].utf8) << i;
    }
    for (int i = 0; i < 2; ++i) {
        const auto which = static_cast<CheckBoxLabel>(i);
        EXPECT_EQ(hexOf(fennrake::checkBoxLabel(which, 1539)), kCheckBoxLabels[i].shiftJis);
        EXPECT_EQ(hexOf(fennrake::checkBoxLabel(which, 1540)), kCheckBoxLabels[i].utf8);
    }
}

TEST(KeyingTexts, MenuLabelsAreUtf8FromBuild1540To2518AndShiftJisOtherwise) {
    auto entry = [](const Encoded& e, bool utf8) {
        return std::string(kEntryPrefix) + (utf8 ? e.utf8 : e.shiftJis);
    };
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
    for (const Case c :
         {Case{1539, false}, Case{1540, true}, Case{2518, true}, Case{2519, false}}) {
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
