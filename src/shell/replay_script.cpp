/*
 * Parses the text of a replay script into a Script, and holds the base64 coding that its save
 * files use. ParseScript cuts the text into lines, strips comments, splits each line into Words
 * and hands `file` and `at` lines to ParseFile and ParseAt. The small helpers check one field
 * each, and bad input of any kind ends in Fail, whose ScriptError carries the line number. Words
 * are views into the caller's text, so whatever the Script keeps is copied or converted to
 * numbers.
 */
#include "shell/replay_script.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace replay {
namespace {

// A Command stores its control as an index into this list in eight bits, so the list must not grow
// past 256 names. Scripts carry the names themselves, so reordering the list does not change what
// a script means.
const char* const kControls[] = {"cg",      "Shape1",   "Shape6",    "state_l",
                                 "start_box", "Label1", "Label2",    "Label3",
                                 "title_cg", "title_cg2", "story_l", "score_l"};

// A word of the script as an error line may show it: in quotes, at most a
// short excerpt, every byte outside printable ASCII (NUL included) escaped,
// so a hostile line can neither flood the terminal nor cut the message.
std::string Quote(std::string_view word) {
  // The limit counts bytes of the word, not of the output: an escaped byte takes four characters,
  // so 40 bytes can become 160.
  constexpr std::size_t kExcerpt = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < word.size() && i < kExcerpt; ++i) {
    // Unsigned, because a negative char would give a negative index into kHex below.
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (word.size() > kExcerpt) out += "...";
  return out + "\"";
}

[[noreturn]] void Fail(int line, const std::string& why) {
  throw ScriptError("line " + std::to_string(line) + ": " + why);
}

// The words of one line, as views into the script's text. Only the first
// few are kept: no command takes more, and a line of a million words must
// not cost a million entries. `size()` still counts them all.
class Words {
 public:
  // The furthest word read is w[6], the surplus one after a `press_at` with its button. A command
  // with more fields than that may need a larger value here.
  static constexpr std::size_t kKept = 8;

  explicit Words(std::string_view line) {
    std::size_t i = 0;
    while (true) {
      while (i < line.size() && IsSpace(line[i])) ++i;
      if (i == line.size()) break;
      std::size_t j = i;
      while (j < line.size() && !IsSpace(line[j])) ++j;
      if (count_ < kKept) words_[count_] = line.substr(i, j - i);
      ++count_;
      i = j;
    }
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // No bounds check: callers compare size() first. As size() also counts the words that were not
  // kept, `k` must stay below kKept as well.
  std::string_view operator[](std::size_t k) const { return words_[k]; }

 private:
  // What separates fields: the spaces of the C locale.
  static bool IsSpace(char c) {
    // Counting '\r' as a space lets scripts with CRLF line ends parse. A newline never gets here,
    // since ParseScript has already split on it.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }
  std::string_view words_[kKept];
  std::size_t count_ = 0;
};

template <class T>
T Number(int line, std::string_view word, const char* what) {
  T value{};
  const char* first = word.data();
  const char* last = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  // The whole word must be used up, so "12x" fails as well as a value too large for T. from_chars
  // takes no leading '+', and no '-' for an unsigned type.
  if (ec != std::errc() || ptr != last || word.empty()) {
    Fail(line, std::string("expected ") + what + ", found " + Quote(word));
  }
  return value;
}

std::int32_t Time(int line, std::string_view word) {
  std::int64_t t = 0;
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), t);
  const bool digits_only = ptr == word.data() + word.size() && !word.empty();
  // A number too long even for 64 bits is set just past the limit, so that it gets the "cannot be
  // above" message and not the one for text that is no number.
  if (ec == std::errc::result_out_of_range && digits_only && word[0] != '-') t = kLastTime + 1;
  else if (ec != std::errc() || !digits_only) {
    Fail(line, "expected a time in milliseconds, found " + Quote(word));
  }
  if (t < 0) Fail(line, "a time cannot be negative: " + Quote(word));
  if (t > kLastTime) {
    Fail(line, "a time cannot be above " + std::to_string(kLastTime) + ": " + Quote(word));
  }
  return static_cast<std::int32_t>(t);
}

// `at` is the place of the optional button word, which must be the last on the line. Left out, it
// means the left button. The numbers returned are those Command::button documents.
int Button(int line, const Words& w, size_t at) {
  if (w.size() <= at) return 0;
  if (w.size() > at + 1) Fail(line, "unexpected " + Quote(w[at + 1]));
  if (w[at] == "left") return 0;
  if (w[at] == "right") return 1;
  if (w[at] == "middle") return 2;
  Fail(line, "unknown mouse button " + Quote(w[at]) + " (left, right or middle)");
}

// `n` counts every word of the line, the command itself included: "seed 5" has an arity of 2. In a
// line that is too long, w[n] is the first surplus word.
void Arity(int line, const Words& w, size_t n) {
  if (w.size() < n) Fail(line, Quote(w[0]) + ": missing arguments");
  if (w.size() > n) Fail(line, "unexpected " + Quote(w[n]));
}

// ParseFile spells these names out again in its error message, so the two must change together.
const char* const kSeedFiles[] = {"dat/my.dat", "dat/name.dat"};

int ControlIndex(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kControls); ++i) {
    if (name == kControls[i]) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// `control` is used as an index unchecked; ParseAt stores only what ControlIndex found.
const char* Command::name() const { return action == Action::Press ? kControls[control] : ""; }

std::optional<std::string> DecodeBase64(std::string_view text) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Text of length zero passes and decodes to zero bytes, which is how ParseFile gets an empty
  // file.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding is accepted only as the third or fourth character of the last group. It counts as
      // zero bits, and `pad` tells how many output bytes to leave out.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Four 6-bit values make 24 bits, or three bytes. For "Zg==" they are 25, 32, 0 and 0, so the
    // top byte is 102, 'f', and pad = 2 drops the other two.
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      // Bytes missing from the last group are taken as zero, and the '=' signs below mark them.
      // "fo" gives the values 25, 38 and 60, so it is written "Zm8=".
      v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += n > 1 ? kDigits[(v >> 6) & 63] : '=';
    out += n > 2 ? kDigits[v & 63] : '=';
  }
  return out;
}

bool IsControlName(std::string_view name) { return ControlIndex(name) >= 0; }

bool IsSnapshotPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // File calls that take a C string would end the path at the NUL, so the name checked would not
  // be the name opened.
  if (path.find('\0') != std::string_view::npos) return false;
  // Whole parts are compared, so "a/.." is refused and "a/..b" is allowed. The `<=` lets the empty
  // part after a trailing '/' be looked at too, after which `from` passes the end.
  for (std::size_t from = 0; from <= path.size();) {
    std::size_t to = path.find('/', from);
    if (to == std::string_view::npos) to = path.size();
    if (path.substr(from, to - from) == "..") return false;
    from = to + 1;
  }
  return true;
}

namespace {

// `file NAME DATA`: the bytes a root's save file is made to hold.
SeedFile ParseFile(int line, const Words& w, const std::vector<SeedFile>& earlier) {
  if (w.size() < 2) Fail(line, "\"file\": missing arguments");
  // An empty file has no data field at all.
  if (w.size() > 3) Fail(line, "unexpected " + Quote(w[3]));
  bool known = false;
  for (const char* name : kSeedFiles) known = known || w[1] == name;
  if (!known) Fail(line, "\"file\" takes dat/my.dat or dat/name.dat, not " + Quote(w[1]));
  // Duplicates are refused, so `earlier` never holds more than one entry for each name in
  // kSeedFiles.
  for (const SeedFile& f : earlier) {
    if (f.name == w[1]) Fail(line, Quote(w[1]) + " given twice");
  }
  std::optional<std::string> bytes = DecodeBase64(w.size() == 3 ? w[2] : std::string_view());
  if (!bytes) Fail(line, "the data of " + Quote(w[1]) + " is not base64");
  return {std::string(w[1]), std::move(*bytes)};
}

// `at T ACTION ...`, with T not earlier than `last_t`. A snapshot's file
// goes to `snapshots`.
Command ParseAt(int line, const Words& w, std::int64_t last_t,
                std::vector<std::string>& snapshots) {
  if (w.size() < 3) Fail(line, "\"at\" needs a time and an action");
  Command c;
  c.t = Time(line, w[1]);
  // Equal times are allowed, and such commands keep their file order. ScriptFeed relies on times
  // that never go back, as it stops at the first command that is too far ahead.
  if (c.t < last_t) Fail(line, "time " + Quote(w[1]) + " is earlier than the line before");
  const std::string_view verb = w[2];
  if (verb == "key_down" || verb == "key_up") {
    Arity(line, w, 4);
    c.action = verb == "key_down" ? Action::KeyDown : Action::KeyUp;
    c.key = Number<std::int32_t>(line, w[3], "a key code");
  } else if (verb == "press") {
    if (w.size() < 4) Fail(line, "\"press\" needs a control name");
    const int control = ControlIndex(w[3]);
    if (control < 0) Fail(line, "unknown control " + Quote(w[3]));
    c.action = Action::Press;
    c.control = static_cast<std::uint8_t>(control);
    c.button = static_cast<std::uint8_t>(Button(line, w, 4));
  } else if (verb == "press_at") {
    if (w.size() < 5) Fail(line, "\"press_at\" needs X and Y");
    c.action = Action::PressAt;
    c.x = Number<std::int32_t>(line, w[3], "an X coordinate");
    c.y = Number<std::int32_t>(line, w[4], "a Y coordinate");
    c.button = static_cast<std::uint8_t>(Button(line, w, 5));
  } else if (verb == "close") {
    Arity(line, w, 3);
    c.action = Action::Close;
  } else if (verb == "dismiss") {
    Arity(line, w, 3);
    c.action = Action::Dismiss;
  } else if (verb == "snapshot") {
    Arity(line, w, 4);
    if (!IsSnapshotPath(w[3])) {
      Fail(line, "a snapshot is a relative path without \"..\", not " + Quote(w[3]));
    }
    c.action = Action::Snapshot;
    // The index is taken before the name is added, so it is the place the name is about to get.
    c.snapshot = static_cast<std::uint32_t>(snapshots.size());
    snapshots.emplace_back(w[3]);
  } else {
    Fail(line, "unknown action " + Quote(verb));
  }
  return c;
}

}  // namespace

Script ParseScript(std::string_view text) {
  Script script;
  int line = 0;
  bool seen_seed = false, seen_at = false, seen_end = false;
  std::int64_t last_t = 0;

  // Lines as getline reads them: a last line without its newline counts,
  // and an empty text has none.
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = text.find('\n', from);
    if (to == std::string_view::npos) to = text.size();
    std::string_view raw = text.substr(from, to - from);
    from = to + 1;
    ++line;
    // A '#' starts a comment wherever it stands, even inside a word, so a snapshot path cannot
    // contain one.
    if (const auto hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
    const Words w(raw);
    // Blank and comment lines are skipped before the check for `end`, so they may still follow it.
    // They are counted, which keeps the line numbers in errors right.
    if (w.empty()) continue;
    if (seen_end) Fail(line, "nothing may follow \"end\"");

    if (w[0] == "seed") {
      if (seen_seed) Fail(line, "\"seed\" given twice");
      if (seen_at) Fail(line, "\"seed\" must come before the first \"at\"");
      Arity(line, w, 2);
      script.seed = Number<std::uint32_t>(line, w[1], "an unsigned 32-bit seed");
      seen_seed = true;
    } else if (w[0] == "file") {
      if (seen_at) Fail(line, "\"file\" must come before the first \"at\"");
      script.files.push_back(ParseFile(line, w, script.files));
    } else if (w[0] == "end") {
      Arity(line, w, 2);
      const std::int64_t t = Time(line, w[1]);
      // An `end` at the same instant as the last `at` is accepted, since the run includes its
      // final instant.
      if (t < last_t) Fail(line, "\"end\" is earlier than the last \"at\"");
      script.end = t;
      seen_end = true;
    } else if (w[0] == "at") {
      script.commands.push_back(ParseAt(line, w, last_t, script.snapshots));
      last_t = script.commands.back().t;
      seen_at = true;
    } else {
      Fail(line, "unknown command " + Quote(w[0]));
    }
  }
  // Without an `end` line the run stops at the last command's time, or at 0 when there are no
  // commands.
  if (!seen_end) script.end = last_t;
  return script;
}

}  // namespace replay
