// The module's Japanese texts, each stored twice: as Shift-JIS (code page 932) bytes for older
// hosts and as UTF-8 bytes for newer ones, written out as byte escapes so that no compiler or
// editor setting can change them. The comment above each pair gives the text. Every other
// text of the module is ASCII. Tests check every byte against independently encoded texts.
#include "keying/texts.h"

namespace fennrake {
namespace {

// clang-format off
// Messages and check-box labels.
// '対象/範囲に有効なキーがありません'
constexpr const char kNoValidKeyShiftJis[] = "\x91\xCE\x8F\xDB/\x94\xCD\x88\xCD\x82\xC9\x97L\x8C\xF8\x82\xC8\x83L\x81[\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// A hex escape takes in every hex digit that follows it. A slash is not one, so it can follow \xA1
// directly without splitting the literal.
constexpr const char kNoValidKeyUtf8[] = "\xE5\xAF\xBE\xE8\xB1\xA1/\xE7\xAF\x84\xE5\x9B\xB2\xE3\x81\xAB\xE6\x9C\x89\xE5\x8A\xB9\xE3\x81\xAA\xE3\x82\xAD\xE3\x83\xBC\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";
// 'アイテムが2つ以上必要です'
constexpr const char kTwoItemsNeededShiftJis[] = "\x83" "A\x83" "C\x83" "e\x83\x80\x82\xAA" "2\x82\xC2\x88\xC8\x8F\xE3\x95K\x97v\x82\xC5\x82\xB7";
// The literal is split before the 2 because \x8C2 would be read as one escape too large for a
// char. The Shift-JIS form is split before A, C and e for the same reason: there they are the
// second bytes of two-byte characters, not separate letters.
constexpr const char kTwoItemsNeededUtf8[] = "\xE3\x82\xA2\xE3\x82\xA4\xE3\x83\x86\xE3\x83\xA0\xE3\x81\x8C" "2\xE3\x81\xA4\xE4\xBB\xA5\xE4\xB8\x8A\xE5\xBF\x85\xE8\xA6\x81\xE3\x81\xA7\xE3\x81\x99";
// '対象Frame/範囲が±32767を超えています'
constexpr const char kFrameOutOfRangeShiftJis[] = "\x91\xCE\x8F\xDB" "Frame/\x94\xCD\x88\xCD\x82\xAA\x81}32767\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
// Both splits are needed: F is a hex digit, and the digits of 32767 would all be drawn into the
// escape \xB1. Adjacent literals are joined only after their escapes are read, so the stored text
// has no gap.
constexpr const char kFrameOutOfRangeUtf8[] = "\xE5\xAF\xBE\xE8\xB1\xA1" "Frame/\xE7\xAF\x84\xE5\x9B\xB2\xE3\x81\x8C\xC2\xB1" "32767\xE3\x82\x92\xE8\xB6\x85\xE3\x81\x88\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99";
// '開始/終了Frameが同一です'
constexpr const char kSameFramesShiftJis[] = "\x8AJ\x8En/\x8FI\x97\xB9" "Frame\x82\xAA\x93\xAF\x88\xEA\x82\xC5\x82\xB7";
constexpr const char kSameFramesUtf8[] = "\xE9\x96\x8B\xE5\xA7\x8B/\xE7\xB5\x82\xE4\xBA\x86" "Frame\xE3\x81\x8C\xE5\x90\x8C\xE4\xB8\x80\xE3\x81\xA7\xE3\x81\x99";
// '対象要素/軸が未指定です'
constexpr const char kNoTargetShiftJis[] = "\x91\xCE\x8F\xDB\x97v\x91" "f/\x8E\xB2\x82\xAA\x96\xA2\x8Ew\x92\xE8\x82\xC5\x82\xB7";
// In the Shift-JIS form above, the f before the slash is the second byte of a character. Removing
// it as a stray letter would break the text.
constexpr const char kNoTargetUtf8[] = "\xE5\xAF\xBE\xE8\xB1\xA1\xE8\xA6\x81\xE7\xB4\xA0/\xE8\xBB\xB8\xE3\x81\x8C\xE6\x9C\xAA\xE6\x8C\x87\xE5\xAE\x9A\xE3\x81\xA7\xE3\x81\x99";
// '自身も対象(s)'
constexpr const char kIncludeSelfShiftJis[] = "\x8E\xA9\x90g\x82\xE0\x91\xCE\x8F\xDB(s)";
constexpr const char kIncludeSelfUtf8[] = "\xE8\x87\xAA\xE8\xBA\xAB\xE3\x82\x82\xE5\xAF\xBE\xE8\xB1\xA1(s)";
// '制限を適用(r)'
constexpr const char kApplyLimitsShiftJis[] = "\x90\xA7\x8C\xC0\x82\xF0\x93K\x97p(r)";
constexpr const char kApplyLimitsUtf8[] = "\xE5\x88\xB6\xE9\x99\x90\xE3\x82\x92\xE9\x81\xA9\xE7\x94\xA8(r)";

// Context-menu entries: 0x03, a formatting prefix, then the text.
// '\x03(i:17) 前回Frame(F)'
constexpr const char kPreviousFramesShiftJis[] = "\x03(i:17) \x91O\x89\xF1" "Frame(F)";
// The menu prefix up to the space is plain ASCII and the same in both encodings, so only the label
// after it differs.
constexpr const char kPreviousFramesUtf8[] = "\x03(i:17) \xE5\x89\x8D\xE5\x9B\x9E" "Frame(F)";
// '\x03(i:17) 前回対象  (A)'
constexpr const char kPreviousTargetsShiftJis[] = "\x03(i:17) \x91O\x89\xF1\x91\xCE\x8F\xDB  (A)";
constexpr const char kPreviousTargetsUtf8[] = "\x03(i:17) \xE5\x89\x8D\xE5\x9B\x9E\xE5\xAF\xBE\xE8\xB1\xA1  (A)";
// '\x03(i:17) 前回指定  (R)'
constexpr const char kPreviousChoicesShiftJis[] = "\x03(i:17) \x91O\x89\xF1\x8Ew\x92\xE8  (R)";
constexpr const char kPreviousChoicesUtf8[] = "\x03(i:17) \xE5\x89\x8D\xE5\x9B\x9E\xE6\x8C\x87\xE5\xAE\x9A  (R)";
// '\x03(i:17) 全てを対象'
constexpr const char kTargetAllShiftJis[] = "\x03(i:17) \x91S\x82\xC4\x82\xF0\x91\xCE\x8F\xDB";
constexpr const char kTargetAllUtf8[] = "\x03(i:17) \xE5\x85\xA8\xE3\x81\xA6\xE3\x82\x92\xE5\xAF\xBE\xE8\xB1\xA1";
// '\x03(i:17) 対象を解除'
constexpr const char kClearTargetsShiftJis[] = "\x03(i:17) \x91\xCE\x8F\xDB\x82\xF0\x89\xF0\x8F\x9C";
constexpr const char kClearTargetsUtf8[] = "\x03(i:17) \xE5\xAF\xBE\xE8\xB1\xA1\xE3\x82\x92\xE8\xA7\xA3\xE9\x99\xA4";
// '\x03(i:17) Prev 範囲'
constexpr const char kPreviewRangeShiftJis[] = "\x03(i:17) Prev \x94\xCD\x88\xCD";
constexpr const char kPreviewRangeUtf8[] = "\x03(i:17) Prev \xE7\xAF\x84\xE5\x9B\xB2";
// '\x03(i:17) 基本値入力'
constexpr const char kBasicValuesShiftJis[] = "\x03(i:17) \x8A\xEE\x96{\x92l\x93\xFC\x97\xCD";
constexpr const char kBasicValuesUtf8[] = "\x03(i:17) \xE5\x9F\xBA\xE6\x9C\xAC\xE5\x80\xA4\xE5\x85\xA5\xE5\x8A\x9B";
// '\x03(i:17) 初期値復帰'
constexpr const char kInitialValuesShiftJis[] = "\x03(i:17) \x8F\x89\x8A\xFA\x92l\x95\x9C\x8B" "A";
// The Shift-JIS form ends in the letter A, which is the second byte of its last character and not
// a shortcut like the (A) of another entry.
constexpr const char kInitialValuesUtf8[] = "\x03(i:17) \xE5\x88\x9D\xE6\x9C\x9F\xE5\x80\xA4\xE5\xBE\xA9\xE5\xB8\xB0";
// '\x03(i:17) 同一値入力'
constexpr const char kSameValueShiftJis[] = "\x03(i:17) \x93\xAF\x88\xEA\x92l\x93\xFC\x97\xCD";
constexpr const char kSameValueUtf8[] = "\x03(i:17) \xE5\x90\x8C\xE4\xB8\x80\xE5\x80\xA4\xE5\x85\xA5\xE5\x8A\x9B";

// Pure ASCII, so one string serves the menus of both encodings.
constexpr const char kSeparator[] = "\x03(c:Nc_BG)--------------";
constexpr const char kTcbZero[] = "\x03(i:17) TCB<0 0 0>";
constexpr const char kTcbOne[] = "\x03(i:17) TCB<1 0 0>";
// clang-format on

const char* const kMessagesShiftJis[] = {kNoValidKeyShiftJis, kTwoItemsNeededShiftJis,
                                         kFrameOutOfRangeShiftJis, kSameFramesShiftJis,
                                         kNoTargetShiftJis};
const char* const kCheckBoxLabelsShiftJis[] = {kIncludeSelfShiftJis, kApplyLimitsShiftJis};

// Separators take up positions too: they stand at 3, 6 and 8, which puts the basic values entry at
// 9 and the initial values entry at 10. Inserting or moving an entry shifts the positions after
// it, and the UTF-8 list must change in step.
const char* const kMainMenuShiftJis[] = {kPreviousFramesShiftJis,
                                         kPreviousTargetsShiftJis,
                                         kPreviousChoicesShiftJis,
                                         kSeparator,
                                         kTargetAllShiftJis,
                                         kClearTargetsShiftJis,
                                         kSeparator,
                                         kPreviewRangeShiftJis,
                                         kSeparator,
                                         kBasicValuesShiftJis,
                                         kInitialValuesShiftJis,
                                         nullptr};
// The same label can have a different position in each menu: the basic values entry is 1 here, 0
// in the group menu and 9 in the main menu.
const char* const kValueMenuShiftJis[] = {kSameValueShiftJis, kBasicValuesShiftJis,
                                          kInitialValuesShiftJis, nullptr};
const char* const kGroupMenuShiftJis[] = {kBasicValuesShiftJis, kInitialValuesShiftJis, nullptr};

// Ordered by the values of MessageText, so SameFrames (3) picks the fourth text. Unlike the menus,
// this list has no null at its end, so an index past NoTarget would read beyond it.
const char* const kMessagesUtf8[] = {kNoValidKeyUtf8, kTwoItemsNeededUtf8, kFrameOutOfRangeUtf8,
                                     kSameFramesUtf8, kNoTargetUtf8};
// Ordered by the values of CheckBoxLabel, like its Shift-JIS counterpart; a new label needs an
// entry at the same position in both.
const char* const kCheckBoxLabelsUtf8[] = {kIncludeSelfUtf8, kApplyLimitsUtf8};

const char* const kMainMenuUtf8[] = {
    kPreviousFramesUtf8, kPreviousTargetsUtf8, kPreviousChoicesUtf8, kSeparator,
    kTargetAllUtf8,      kClearTargetsUtf8,    kSeparator,           kPreviewRangeUtf8,
    kSeparator,          kBasicValuesUtf8,     kInitialValuesUtf8,   nullptr};
const char* const kValueMenuUtf8[] = {kSameValueUtf8, kBasicValuesUtf8, kInitialValuesUtf8,
                                      nullptr};
const char* const kGroupMenuUtf8[] = {kBasicValuesUtf8, kInitialValuesUtf8, nullptr};
// Stands in both menu tables, as its labels are ASCII.
const char* const kTcbMenu[] = {kTcbZero, kTcbOne, nullptr};

// The four menus in the order main, value field, group, TCB, then an empty entry.
const char* const* const kMenuTablesShiftJis[] = {kMainMenuShiftJis, kValueMenuShiftJis,
                                                  kGroupMenuShiftJis, kTcbMenu, nullptr};
// Must keep the menu order of the Shift-JIS table, so that a menu's index means the same whichever
// table is handed out.
const char* const* const kMenuTablesUtf8[] = {kMainMenuUtf8, kValueMenuUtf8, kGroupMenuUtf8,
                                              kTcbMenu, nullptr};

}  // namespace

// Returns a pointer to constant data of the module: callers neither free it nor may use it after
// the module is unloaded. The index is not checked, so which must be one of the enumerators.
const char* messageText(MessageText which, int32_t hostBuild) {
    const auto index = static_cast<int>(which);
    // There is no upper bound here, unlike in menuTables: build 1539 gets Shift-JIS, while 1540
    // and every later build get UTF-8.
    return hostBuild < kBuildUtf8Messages ? kMessagesShiftJis[index] : kMessagesUtf8[index];
}

const char* checkBoxLabel(CheckBoxLabel which, int32_t hostBuild) {
    const auto index = static_cast<int>(which);
    return hostBuild < kBuildUtf8Messages ? kCheckBoxLabelsShiftJis[index]
                                          : kCheckBoxLabelsUtf8[index];
}

// The result is indexed by menu, then by entry: [1][0] is the same-value label of the value field
// menu, and [4] is the null that ends the table.
const char* const* const* menuTables(int32_t hostBuild) {
    // Both ends are inclusive. For build 2519 the menus are Shift-JIS again while messageText and
    // checkBoxLabel still give UTF-8, so the encoding of one must not be inferred from the other.
    const bool utf8 = hostBuild >= kBuildUtf8Messages && hostBuild <= kBuildLastUtf8Menus;
    return utf8 ? kMenuTablesUtf8 : kMenuTablesShiftJis;
}

}  // namespace fennrake
