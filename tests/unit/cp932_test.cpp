// Our CP932 table against glibc's converter, which the game used before it:
// every byte, every pair of bytes and every Unicode scalar value.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "toolkit/encoding.h"

namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv");
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // The whole of `in` converted, or iconv's errno.
  int Convert(std::string_view in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buffer[256];
    out.clear();
    for (;;) {
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      const bool done = src_left == 0;
      const size_t r = done ? iconv(cd_, nullptr, nullptr, &dst, &dst_left)
                            : iconv(cd_, &src, &src_left, &dst, &dst_left);
      const int error = r == static_cast<size_t>(-1) ? errno : 0;
      out.append(buffer, dst - buffer);
      if (error != 0 && error != E2BIG) return error;
      if (done && error == 0) return 0;
    }
  }

 private:
  iconv_t cd_;
};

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

std::string Escape(unsigned char byte) { return Utf8(0xF700 + byte); }

// The reading rule on glibc's converter: a character of one byte, or else of
// two, is kept when it is written back as the same bytes; otherwise its bytes
// are escaped, only the first when they are no character at all.
std::string ReadWithIconv(std::string_view bytes, Iconv& decode, Iconv& encode) {
  std::string out, character, back;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t length = 0;
    for (size_t l = 1; l <= 2 && pos + l <= bytes.size(); ++l) {
      const int error = decode.Convert(bytes.substr(pos, l), character);
      if (error == 0) {
        length = l;
        break;
      }
      if (error != EINVAL) break;
    }
    if (length != 0 && encode.Convert(character, back) == 0 && back == bytes.substr(pos, length)) {
      out += character;
    } else {
      if (length == 0) length = 1;
      for (size_t i = 0; i < length; ++i) out += Escape(bytes[pos + i]);
    }
    pos += length;
  }
  return out;
}

// What Utf8ToCp932 gives, or "error: " and its message.
std::string Written(std::string_view utf8) {
  try {
    return plat::Utf8ToCp932(utf8);
  } catch (const std::runtime_error& e) {
    return std::string("error: ") + e.what();
  }
}

std::string Name(char32_t cp) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  return name;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char two[4];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out;
}

TEST(Cp932Test, ReadsEveryCodeAsGlibcDoesAndWritesItBackByteForByte) {
  Iconv decode("UTF-8", "CP932"), encode("CP932", "UTF-8");
  const auto check = [&](const std::string& bytes) {
    const std::string read = plat::Cp932ToUtf8(bytes);
    ASSERT_EQ(read, ReadWithIconv(bytes, decode, encode)) << Hex(bytes);
    ASSERT_EQ(plat::Utf8ToCp932(read), bytes) << Hex(bytes);
  };
  // Every single byte, and every pair: a lead byte with every trail byte,
  // a lone or bad byte with whatever follows it.
  for (unsigned first = 0; first < 0x100; ++first) {
    check(std::string(1, static_cast<char>(first)));
    for (unsigned second = 0; second < 0x100; ++second) {
      check({static_cast<char>(first), static_cast<char>(second)});
    }
  }
  // Runs of mostly lead bytes, where a bad trail byte starts the next
  // character and a code cut off at the end must still come back.
  std::mt19937 random(932);
  for (int n = 0; n < 3000; ++n) {
    std::string bytes(1 + random() % 24, '\0');
    for (char& b : bytes) {
      const unsigned r = random() % 4;
      b = static_cast<char>(r == 0 ? random() % 0x100 : r == 1 ? 0x40 + random() % 0xC0
                                                               : 0x80 + random() % 0x80);
    }
    check(bytes);
  }
}

TEST(Cp932Test, WritesEveryCharacterAsGlibcDoes) {
  Iconv encode("CP932", "UTF-8");
  std::string expected, code, all, all_expected;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string utf8 = Utf8(cp);
    const int error = encode.Convert(utf8, code);
    if (cp >= 0xF700 && cp <= 0xF7FF) {
      // The escapes of bytes that are not CP932 are no character of it.
      ASSERT_EQ(error, EILSEQ) << Name(cp);
      expected = std::string(1, static_cast<char>(cp - 0xF700));
    } else if (error == 0) {
      expected = code;
      all += utf8;
      all_expected += code;
    } else {
      ASSERT_EQ(error, EILSEQ) << Name(cp);
      expected = "error: \"" + utf8 + "\" (" + Name(cp) + ") has no Shift-JIS code";
    }
    ASSERT_EQ(Written(utf8), expected) << Name(cp);
  }
  EXPECT_EQ(plat::Utf8ToCp932(all), all_expected);

  // Of a character without a code and bytes that are not UTF-8, the one
  // reported is the first unless an escape comes between them.
  const std::string smile = "\xF0\x9F\x98\x80", escape = Escape(0x80);
  const struct {
    std::string utf8, written;
  } cases[] = {
      {"a" + smile + "\xC3", "error: text is not UTF-8: byte 0xC3 at offset 5"},
      {"a" + smile + escape + "\xC3", "error: \"" + smile + "\" (U+1F600) has no Shift-JIS code"},
      {"a\xC3" + smile, "error: text is not UTF-8: byte 0xC3 at offset 1"},
      {"\xED\xA0\x80", "error: text is not UTF-8: byte 0xED at offset 0"},  // a surrogate
      {"\xC0\xAF", "error: text is not UTF-8: byte 0xC0 at offset 0"},      // overlong
      {"\xE2\x98\x83" + smile, "error: \"\xE2\x98\x83\" (U+2603) has no Shift-JIS code"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.utf8), c.written) << Hex(c.utf8);
}

}  // namespace
