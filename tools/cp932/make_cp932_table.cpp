// Writes src/toolkit/cp932_table.cpp from glibc's CP932 converter, so that
// the game reads and writes Shift-JIS the same way on every system without
// iconv. Run once, when the table should change, and check the result in:
//
//   g++ -std=c++20 -O2 tools/cp932/make_cp932_table.cpp -o make_cp932_table
//   ./make_cp932_table > src/toolkit/cp932_table.cpp
//
// The ranges that follow a rule (ASCII, half-width katakana, the user area,
// the language tags) are left out of the tables and handled by the code that
// reads them; this program checks that glibc really follows each rule, and
// that none of its characters fall among the escapes of bytes that are not
// CP932, and stops with a message otherwise.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, unsigned value) {
  std::fprintf(stderr, "make_cp932_table: %s (0x%X)\n", what, value);
  std::exit(1);
}

// One conversion of a whole input; false when iconv refuses any of it.
bool Convert(iconv_t cd, std::string_view in, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buffer[64];
  char* dst = buffer;
  size_t dst_left = sizeof buffer;
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ||
      iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) {
    return false;
  }
  out.assign(buffer, dst - buffer);
  return true;
}

// iconv's errno for a lone byte: 0 (a character), EINVAL (a lead byte) or
// EILSEQ.
int ConvertByte(iconv_t cd, unsigned char byte) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in = static_cast<char>(byte);
  char* src = &in;
  size_t src_left = 1;
  char buffer[16];
  char* dst = buffer;
  size_t dst_left = sizeof buffer;
  return iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ? errno : 0;
}

std::string Utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The one code point of a UTF-32BE string, or 0 when it holds another count.
char32_t OnlyCodePoint(const std::string& utf32) {
  if (utf32.size() != 4) return 0;
  char32_t cp = 0;
  for (unsigned char c : utf32) cp = cp << 8 | c;
  return cp;
}

// The user area: 188 codes a lead byte from 0xF040, in order from U+E000.
constexpr unsigned kUserFirst = 0xF040, kUserLast = 0xF9FC;
constexpr char32_t kUserBase = 0xE000, kUserEnd = 0xE000 + 10 * 188;

bool InUserArea(unsigned code) {
  return code >= kUserFirst && code <= kUserLast && (code & 0xFF) >= 0x40 &&
         (code & 0xFF) <= 0xFC && (code & 0xFF) != 0x7F;
}

char32_t UserAreaCodePoint(unsigned code) {
  const unsigned trail = code & 0xFF;
  return kUserBase + ((code >> 8) - 0xF0) * 188 + trail - (trail < 0x80 ? 0x40 : 0x41);
}

struct Pair {
  unsigned from, to;
};

void Print(const char* name, const std::vector<Pair>& pairs) {
  std::printf("constexpr Pair %s[] = {\n", name);
  for (size_t i = 0; i < pairs.size(); ++i) {
    std::printf("%s{0x%04X, 0x%04X},%s", i % 5 == 0 ? "    " : " ", pairs[i].from,
                pairs[i].to, i % 5 == 4 || i + 1 == pairs.size() ? "\n" : "");
  }
  std::printf("};\n\n");
}

}  // namespace

int main() {
  iconv_t to_unicode = iconv_open("UTF-32BE", "CP932");
  iconv_t to_cp932 = iconv_open("CP932", "UTF-8");
  if (to_unicode == reinterpret_cast<iconv_t>(-1) ||
      to_cp932 == reinterpret_cast<iconv_t>(-1)) {
    Fail("iconv has no CP932", 0);
  }
  const auto encode = [&](char32_t cp, std::string& code) {
    return Convert(to_cp932, Utf8(cp), code);
  };

  // One byte: ASCII, half-width katakana, lead bytes, nothing else.
  for (unsigned b = 0; b < 0x100; ++b) {
    const int error = ConvertByte(to_unicode, static_cast<unsigned char>(b));
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    const bool single = b < 0x80 || (b >= 0xA1 && b <= 0xDF);
    if (error != (single ? 0 : lead ? EINVAL : EILSEQ)) Fail("unexpected single byte", b);
    std::string utf32;
    if (single && (!Convert(to_unicode, std::string(1, static_cast<char>(b)), utf32) ||
                   OnlyCodePoint(utf32) != (b < 0x80 ? b : 0xFF61 + b - 0xA1))) {
      Fail("single byte read otherwise", b);
    }
  }

  // Two bytes: every valid code outside the user area, with the character it
  // is read as, or 0 when that character is written as another code.
  std::vector<Pair> decode;
  for (unsigned code = 0x8000; code <= 0xFFFF; ++code) {
    const unsigned lead = code >> 8;
    if (ConvertByte(to_unicode, static_cast<unsigned char>(lead)) != EINVAL) continue;
    const std::string bytes{static_cast<char>(lead), static_cast<char>(code & 0xFF)};
    std::string utf32;
    const bool valid = Convert(to_unicode, bytes, utf32);
    if (InUserArea(code) && !(valid && OnlyCodePoint(utf32) == UserAreaCodePoint(code))) {
      Fail("user area read otherwise", code);
    }
    if (!valid || InUserArea(code)) continue;
    const char32_t cp = OnlyCodePoint(utf32);
    if (cp == 0 || cp > 0xFFFF) Fail("code read as no single BMP character", code);
    std::string back;
    decode.push_back({code, encode(cp, back) && back == bytes ? cp : 0});
  }

  // Every scalar value with a code, outside the ranges handled by rule.
  std::vector<Pair> encode_table;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string code;
    const bool ok = encode(cp, code);
    const bool escape = cp >= 0xF700 && cp <= 0xF7FF;
    const bool tag = cp >= 0xE0000 && cp <= 0xE007F;
    if (escape && ok) Fail("an escape has a code", cp);
    if (tag != (ok && code.empty())) Fail("language tags written otherwise", cp);
    const bool ruled = cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F) ||
                       (cp >= kUserBase && cp < kUserEnd);
    if (ruled && !ok) Fail("a character of a ruled range has no code", cp);
    if (!ok || tag) continue;
    if (code.size() > 2) Fail("written as more than two bytes", cp);
    const unsigned value = code.size() == 1
                               ? static_cast<unsigned char>(code[0])
                               : static_cast<unsigned char>(code[0]) << 8 |
                                     static_cast<unsigned char>(code[1]);
    if (cp < 0x80) {
      if (value != cp) Fail("ASCII written otherwise", cp);
    } else if (cp >= 0xFF61 && cp <= 0xFF9F) {
      if (value != 0xA1 + cp - 0xFF61) Fail("half-width katakana written otherwise", cp);
    } else if (cp >= kUserBase && cp < kUserEnd) {
      if (!InUserArea(value) || UserAreaCodePoint(value) != cp) {
        Fail("user area written otherwise", cp);
      }
    } else {
      if (cp > 0xFFFF) Fail("a character beyond the BMP has a code", cp);
      encode_table.push_back({static_cast<unsigned>(cp), value});
    }
  }

  std::printf(
      "// Generated by tools/cp932/make_cp932_table.cpp from glibc's CP932; do not\n"
      "// edit by hand.\n"
      "#include \"toolkit/cp932_table.h\"\n\n"
      "namespace plat::cp932 {\n"
      "namespace {\n\n");
  Print("kDecode", decode);
  Print("kEncode", encode_table);
  std::printf(
      "}  // namespace\n\n"
      "std::span<const Pair> DecodeTable() { return kDecode; }\n"
      "std::span<const Pair> EncodeTable() { return kEncode; }\n\n"
      "}  // namespace plat::cp932\n");
  std::fprintf(stderr, "make_cp932_table: %zu codes, %zu characters, %zu bytes\n",
               decode.size(), encode_table.size(),
               (decode.size() + encode_table.size()) * 2 * sizeof(std::uint16_t));
  iconv_close(to_unicode);
  iconv_close(to_cp932);
  return 0;
}
