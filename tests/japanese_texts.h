// The Japanese texts the module hands the host, as their exact bytes in both encodings: UTF-8
// (from build 1540) and Shift-JIS (below it). Typed out here once for every test.
#pragma once

namespace japanese {

struct Encoded {
    const char* utf8;
    const char* shiftJis;
};

// The five messages, in the order of the module's message table.
inline constexpr Encoded kNoValidKey = {
    "対象/範囲に有効なキーがありません",
    "\x91\xCE\x8F\xDB\x2F\x94\xCD\x88\xCD\x82\xC9\x97\x4C\x8C\xF8\x82\xC8\x83\x4C\x81\x5B\x82\xAA"
    "\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"};
inline constexpr Encoded kTwoItemsNeeded = {
    "アイテムが2つ以上必要です",
    "\x83\x41\x83\x43\x83\x65\x83\x80\x82\xAA\x32\x82\xC2\x88\xC8\x8F\xE3\x95\x4B\x97\x76\x82\xC5"
    "\x82\xB7"};
inline constexpr Encoded kFrameOutOfRange = {
    "対象Frame/範囲が±32767を超えています",
    "\x91\xCE\x8F\xDB\x46\x72\x61\x6D\x65\x2F\x94\xCD\x88\xCD\x82\xAA\x81\x7D\x33\x32\x37\x36\x37"
    "\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7"};
inline constexpr Encoded kSameFrames = {
    "開始/終了Frameが同一です",
    "\x8A\x4A\x8E\x6E\x2F\x8F\x49\x97\xB9\x46\x72\x61\x6D\x65\x82\xAA\x93\xAF\x88\xEA\x82\xC5\x82"
    "\xB7"};
inline constexpr Encoded kNoTarget = {
    "対象要素/軸が未指定です",
    "\x91\xCE\x8F\xDB\x97\x76\x91\x66\x2F\x8E\xB2\x82\xAA\x96\xA2\x8E\x77\x92\xE8\x82\xC5\x82\xB7"};

// The two check-box labels.
inline constexpr Encoded kIncludeSelf = {"自身も対象(s)",
                                         "\x8E\xA9\x90\x67\x82\xE0\x91\xCE\x8F\xDB(s)"};
inline constexpr Encoded kApplyLimits = {"制限を適用(r)",
                                         "\x90\xA7\x8C\xC0\x82\xF0\x93\x4B\x97\x70(r)"};

}  // namespace japanese
