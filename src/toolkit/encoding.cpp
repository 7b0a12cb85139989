#include "toolkit/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace plat {
namespace {

// Escapes for bytes that CP932 cannot decode. glibc's CP932 maps its user
// area to U+E000..U+E757 and has no code for U+F700..U+F7FF, so an escape can
// never collide with a decoded character or be written as anything else.
constexpr char32_t kEscapeBase = 0xF700;

// One iconv descriptor per conversion call, so two threads never share one.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from +
                               " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Appends the conversion of `in` to `out`. Returns 0, or iconv's errno
  // (EILSEQ: no such character, EINVAL: cut off at the end) with `consumed`
  // saying how many input bytes were converted before it.
  int Convert(std::string_view in, std::string& out, size_t& consumed) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buffer[256];
    int error = 0;
    bool flushed = false;
    while (!flushed) {
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      // Once the input is used up, a call without input ends any shift state.
      flushed = src_left == 0;
      const size_t done = flushed
                              ? iconv(cd_, nullptr, nullptr, &dst, &dst_left)
                              : iconv(cd_, &src, &src_left, &dst, &dst_left);
      const int step_error = done == static_cast<size_t>(-1) ? errno : 0;
      out.append(buffer, dst - buffer);
      if (step_error == E2BIG) {
        flushed = false;
      } else if (step_error != 0) {
        error = step_error;
        break;
      }
    }
    consumed = in.size() - src_left;
    return error;
  }

 private:
  iconv_t cd_;
};

void AppendUtf8(std::string& out, char32_t cp) {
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
}

// Decodes the UTF-8 sequence at `pos`; returns its length, or 0 when the
// bytes there are not well-formed UTF-8 (overlong forms and surrogates too).
size_t DecodeUtf8(std::string_view s, size_t pos, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  size_t length;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(pos + i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view bytes) {
  Converter decode("UTF-8", "CP932");
  Converter encode("CP932", "UTF-8");
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    // CP932's bytes below 0x80 are ASCII, 0x5C and 0x7E included.
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++pos;
      continue;
    }
    // A character is one or two bytes; iconv says EINVAL for a lead byte
    // alone, so the shortest length that converts is the character's.
    std::string character;
    size_t length = 0;
    for (size_t l = 1; l <= 2 && pos + l <= bytes.size(); ++l) {
      character.clear();
      size_t consumed;
      const int error = decode.Convert(bytes.substr(pos, l), character, consumed);
      if (error == 0) {
        length = l;
        break;
      }
      if (error != EINVAL) break;
    }
    if (length != 0) {
      std::string back;
      size_t consumed;
      if (encode.Convert(character, back, consumed) == 0 &&
          back == bytes.substr(pos, length)) {
        out += character;
        pos += length;
        continue;
      }
    } else {
      length = 1;  // the trail byte may start a character of its own
    }
    for (size_t i = 0; i < length; ++i) {
      AppendUtf8(out, kEscapeBase + static_cast<unsigned char>(bytes[pos + i]));
    }
    pos += length;
  }
  return out;
}

std::string Utf8ToCp932(std::string_view utf8) {
  Converter encode("CP932", "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  size_t run_start = 0;
  const auto flush = [&](size_t run_end) {
    const std::string_view run = utf8.substr(run_start, run_end - run_start);
    size_t consumed;
    if (encode.Convert(run, out, consumed) == 0) return;
    char32_t cp = 0;
    const size_t length = DecodeUtf8(utf8, run_start + consumed, cp);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    throw std::runtime_error("\"" +
                             std::string(utf8.substr(run_start + consumed, length)) +
                             "\" (" + code + ") has no Shift-JIS code");
  };
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp;
    const size_t length = DecodeUtf8(utf8, pos, cp);
    if (length == 0) {
      char where[64];
      std::snprintf(where, sizeof where, "byte 0x%02X at offset %zu",
                    static_cast<unsigned char>(utf8[pos]), pos);
      throw std::runtime_error(std::string("text is not UTF-8: ") + where);
    }
    if (cp >= kEscapeBase && cp <= kEscapeBase + 0xFF) {
      flush(pos);
      out += static_cast<char>(cp - kEscapeBase);
      run_start = pos + length;
    }
    pos += length;
  }
  flush(pos);
  return out;
}

}  // namespace plat
