// Shift-JIS (code page 932) on disk, UTF-8 in the program.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Converts bytes read from a CP932 file to UTF-8. A byte sequence that is not
// valid CP932 is kept losslessly: each such byte becomes a code point of the
// private use area U+F700 + byte, which Utf8ToCp932 turns back into the byte.
// So is a valid code that would not be written back as the same bytes (CP932
// gives some characters two codes, e.g. 0x8790 and 0x81E0 for U+2252), so
// that any text read and written again comes back byte for byte.
std::string Cp932ToUtf8(std::string_view bytes);

// Converts UTF-8 to CP932; the private use escapes above come back as the
// original bytes. Throws std::runtime_error for a character that CP932
// cannot hold, naming it, and for bytes that are not UTF-8.
std::string Utf8ToCp932(std::string_view utf8);

}  // namespace plat
