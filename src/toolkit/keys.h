// Virtual key codes: the numbers the game's key handlers receive, as the old
// desktop toolkit gave them. The front ends translate their own key events to
// these; a key with no code here reaches the game as nothing.
#pragma once

namespace plat::vk {

constexpr int kBack = 8;
constexpr int kTab = 9;
constexpr int kClear = 12;  // keypad 5 with NumLock off
constexpr int kReturn = 13;
constexpr int kShift = 16;
constexpr int kControl = 17;
constexpr int kMenu = 18;  // Alt
constexpr int kPause = 19;
constexpr int kCapital = 20;
constexpr int kEscape = 27;
constexpr int kSpace = 32;
constexpr int kPrior = 33;  // Page Up
constexpr int kNext = 34;   // Page Down
constexpr int kEnd = 35;
constexpr int kHome = 36;
constexpr int kLeft = 37;
constexpr int kUp = 38;
constexpr int kRight = 39;
constexpr int kDown = 40;
constexpr int kSnapshot = 44;  // Print Screen
constexpr int kInsert = 45;
constexpr int kDelete = 46;
// '0'..'9' and 'A'..'Z' are their upper-case ASCII codes.
constexpr int k0 = '0';
constexpr int kA = 'A';
constexpr int kLWin = 91;
constexpr int kRWin = 92;
constexpr int kApps = 93;
constexpr int kNumpad0 = 96;  // .. kNumpad0 + 9, with NumLock on
constexpr int kMultiply = 106;
constexpr int kAdd = 107;
constexpr int kSubtract = 109;
constexpr int kDecimal = 110;
constexpr int kDivide = 111;
constexpr int kF1 = 112;  // .. kF1 + 23 for F24
constexpr int kNumLock = 144;
constexpr int kScroll = 145;
// The punctuation keys of a US layout.
constexpr int kOem1 = 186;       // ;:
constexpr int kOemPlus = 187;    // =+
constexpr int kOemComma = 188;   // ,<
constexpr int kOemMinus = 189;   // -_
constexpr int kOemPeriod = 190;  // .>
constexpr int kOem2 = 191;       // /?
constexpr int kOem3 = 192;       // `~
constexpr int kOem4 = 219;       // [{
constexpr int kOem5 = 220;       // backslash |
constexpr int kOem6 = 221;       // ]}
constexpr int kOem7 = 222;       // '"
// The extra key of a European keyboard, left of Z (<> on a German one).
constexpr int kOem102 = 226;

}  // namespace plat::vk
