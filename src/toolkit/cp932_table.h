// CP932 (Windows Shift-JIS) as glibc's converter has it, in two sorted
// tables that tools/cp932/make_cp932_table.cpp writes. What follows a rule
// is left to the code that reads them (encoding.cpp):
//   0x00..0x7F      ASCII, 0x5C and 0x7E included
//   0xA1..0xDF      half-width katakana U+FF61..U+FF9F
//   0xF040..0xF9FC  the user area U+E000..U+E757, 188 codes a lead byte
//                   (trail bytes 0x40..0x7E, 0x80..0xFC)
//   U+E0000..U+E007F, the language tags, are written as nothing.
// The other single bytes (0x80, 0xA0, 0xFD..0xFF) are no character; a lead
// byte (0x81..0x9F, 0xE0..0xFC) makes a character only with a trail byte
// whose code is in the first table or in the user area.
#pragma once

#include <cstdint>
#include <span>

namespace plat::cp932 {

struct Pair {
  std::uint16_t from;
  std::uint16_t to;
};

// Every double-byte code outside the user area, by code, with the character
// it is read as; 0 for a code that is read as a character whose own code is
// another one (NEC's and IBM's second codes, e.g. 0x8790 for U+2252 = 0x81E0).
std::span<const Pair> DecodeTable();

// Every character outside the ranges above that CP932 can hold, by code
// point, with the code it is written as; a code below 0x100 is one byte
// (U+00A5 is written as 0x5C). Some are read back as another character.
std::span<const Pair> EncodeTable();

}  // namespace plat::cp932
