/*
 * Supplies the tests with scratch folders, a generated game folder, a runner for the replay tool
 * and a private stream of the game's random numbers. RunReplay puts the script and both outputs of
 * the tool in a TempDir, then parses the output into one TraceLine for each non-empty line before
 * that folder goes. The Windows and POSIX branches differ in how they make folders and start
 * processes, but give the same results. Folder paths end in a slash, because names are appended to
 * them directly.
 */
#include "test_support.h"

#ifdef _WIN32
// M_PI, which a strict C++ mode hides on Windows.
#define _USE_MATH_DEFINES
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <random>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "game/game_state.h"
#include "toolkit/bitmap.h"
#include "toolkit/encoding.h"
#include "toolkit/picture.h"

namespace fs = std::filesystem;

namespace testing_support {

#ifdef _WIN32
// No mkdtemp: a random name, made only when nothing has it yet.
TempDir::TempDir() {
  // One generator serves the whole process, so later folders continue its sequence instead of
  // restarting it.
  static std::mt19937_64 names{std::random_device{}()};
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("driftelle-test-" + std::to_string(names() % 1000000007u));
    // create_directory returns false when the folder exists, so making it is also the claim on the
    // name, and two test processes cannot both take it.
    if (fs::create_directory(candidate)) {
      path_ = candidate.generic_string() + "/";
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.generic_string());
}
#else
TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, which
  // afterwards holds the real name.
  std::string tmpl = (fs::temp_directory_path() / "driftelle-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl + "/";
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have made the folder read-only, which would stop its entries from being deleted.
  // The error codes keep this destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

namespace {

// Our paths are UTF-8; a std::string becomes a path in the ANSI code page
// on Windows.
fs::path PathOf(const std::string& path) {
#ifdef _WIN32
  // A path built from a u8string is decoded as UTF-8 whatever the code page.
  return fs::path(std::u8string(path.begin(), path.end()));
#else
  return fs::path(path);
#endif
}

}  // namespace

// Missing parent folders are made and an existing file is replaced. Binary mode keeps "\r\n" as
// given on every platform.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(PathOf(path).parent_path());
  std::ofstream out(PathOf(path), std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing file reads as an empty string; Exists tells the two apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return fs::exists(PathOf(path)); }

namespace {

// Low byte first, as RIFF needs; -2 becomes FE FF.
void Put16(std::string& s, int v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, unsigned v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A mono 16-bit sine of the given length.
std::string Wave(int ms, double hz) {
  const int rate = 22050;
  // Multiplying first keeps the fraction lost below one sample: 60 ms gives 1323 samples, or 2646
  // bytes.
  const int n = rate * ms / 1000;
  std::string data;
  for (int i = 0; i < n; ++i) {
    Put16(data, static_cast<int>(8000 * std::sin(2 * M_PI * hz * i / rate)));
  }
  std::string w = "RIFF";
  // This size counts what follows it: 4 bytes for "WAVE", 24 for the format chunk, 8 for the data
  // header, then the samples.
  Put32(w, 36 + data.size());
  w += "WAVEfmt ";
  Put32(w, 16);
  // PCM, then one channel; below come the rate, 44100 bytes a second, 2 bytes a frame and 16 bits
  // a sample.
  Put16(w, 1);
  Put16(w, 1);
  Put32(w, rate);
  Put32(w, rate * 2);
  Put16(w, 2);
  Put16(w, 16);
  w += "data";
  Put32(w, data.size());
  return w + data;
}

}  // namespace

// Entries of omit must equal the relative path exactly, such as "cg/h1.jpg". Both folders are made
// even when their files are left out.
void MakeGameRoot(const std::string& root, const std::vector<std::string>& omit) {
  auto wanted = [&](const std::string& rel) {
    for (const auto& o : omit) {
      if (o == rel) return false;
    }
    return true;
  };
  fs::create_directories(root + "cg");
  fs::create_directories(root + "dat");
  const char* sprite_files[] = {"cg/my.bmp", "cg/e1.bmp", "cg/e2.bmp",
                                "cg/e3.bmp", "cg/e4.bmp", "cg/e5.bmp"};
  for (int n = 0; n < 6; ++n) {
    if (!wanted(sprite_files[n])) continue;
    // A diamond in a colour of its own on black, so the OR shows.
    plat::Bitmap b(20, 20, 0);
    // The colours run from 0x101090 for the first sprite to 0x6060E0 for the last, with no carry
    // between channels.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        if (std::abs(x - 10) + std::abs(y - 10) < 7) b.SetPixel(x, y, 0x101010u * (n + 1) + 0x80);
    plat::SaveBmp24(root + sprite_files[n], b);
  }
  for (int n = 1; n <= 4; ++n) {
    const std::string rel = "cg/h" + std::to_string(n) + ".jpg";
    if (!wanted(rel)) continue;
    // Red tells the pictures apart, from 40 to 160, though JPEG keeps the colours only
    // approximately.
    plat::Bitmap b(185, 485, plat::MakeColor(40 * n, 20, 120));
    plat::SaveJpeg(root + rel, b, 90);
  }
  // The tone is the same in each; the lengths in milliseconds differ.
  const std::pair<const char*, int> sounds[] = {
      {"dat/1.wav", 60}, {"dat/start.wav", 200}, {"dat/up.wav", 80},
      {"dat/up2.wav", 300}, {"dat/baku.wav", 250}};
  for (const auto& [rel, ms] : sounds) {
    if (wanted(rel)) WriteFile(root + rel, Wave(ms, 440));
  }
  if (wanted("dat/my.dat")) WriteFile(root + "dat/my.dat", SaveFile(0, 0));
  if (wanted("dat/name.dat")) {
    std::string names;
    for (int i = 0; i < 255; ++i) names += "name" + std::to_string(i) + "\r\n";
    WriteFile(root + "dat/name.dat", names);
  }
}

std::string SaveFile(int hiscore, int play_count) {
  std::string s;
  for (int line = 1; line <= 19; ++line) {
    if (line == 3) s += plat::Utf8ToCp932("交響曲１２番");
    else if (line == 18) s += std::to_string(hiscore);
    else if (line == 19) s += std::to_string(play_count);
    else s += "0";
    s += "\r\n";
  }
  return s;
}

const std::string& TraceLine::operator[](const std::string& k) const {
  // Static, because a reference to it is returned. Looking up a missing field adds nothing to the
  // map.
  static const std::string none;
  auto it = fields.find(k);
  return it == fields.end() ? none : it->second;
}

// A missing field and an empty one both throw, so a misspelt name cannot pass as 0.
long long TraceLine::Int(const std::string& k) const {
  const std::string& v = (*this)[k];
  if (v.empty()) throw std::runtime_error("trace line has no field " + k);
  return std::stoll(v);
}

// Returns copies in trace order.
std::vector<TraceLine> ReplayResult::Of(const std::string& ev) const {
  std::vector<TraceLine> out;
  for (const auto& l : lines) {
    if (l["ev"] == ev) out.push_back(l);
  }
  return out;
}

namespace {

// Reads one flat JSON object as the tool prints it: strings, integers,
// booleans and arrays of integers.
TraceLine ParseLine(const std::string& s) {
  // Values are kept as text without their quotes, so {"ev":"x","n":12} gives ev as x and n as 12,
  // and TraceLine::Int converts later.
  TraceLine line;
  size_t i = 0;
  auto skip = [&] { while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i; };
  // Starts on the opening quote and leaves i just past the closing one.
  auto string = [&] {
    std::string out;
    ++i;  // opening quote
    while (i < s.size() && s[i] != '"') {
      if (s[i] == '\\') {
        ++i;
        switch (s[i]) {
          case 'r': out += '\r'; break;
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'u': out += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16)); i += 4; break;
          default: out += s[i];
        }
      } else {
        out += s[i];
      }
      ++i;
    }
    ++i;
    return out;
  };
  if (s.empty() || s[0] != '{') throw std::runtime_error("not a JSON object: " + s);
  i = 1;
  for (;;) {
    skip();
    if (i >= s.size() || s[i] == '}') break;
    const std::string key = string();
    while (s[i] == ' ' || s[i] == ':') ++i;
    std::string value;
    if (s[i] == '"') {
      value = string();
    } else if (s[i] == '[') {
      // An array is kept whole with its brackets, as its inner commas would otherwise end the
      // value.
      const size_t end = s.find(']', i);
      value = s.substr(i, end - i + 1);
      i = end + 1;
    } else {
      const size_t end = s.find_first_of(",}", i);
      value = s.substr(i, end - i);
      i = end;
    }
    line.fields[key] = value;
  }
  return line;
}

}  // namespace

#ifdef _WIN32
namespace {

std::wstring Wide(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of zero.
  if (utf8.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows, so they are counted until the next character
    // is known. One before a quote becomes three: two for itself, one to escape the quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Doubled so that a trailing backslash does not escape the closing quote.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE OutputHandle(const std::string& path) {
  // TRUE makes the handle inheritable, without which the child process could not write to it. The
  // caller closes it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
  return h;
}

}  // namespace

// No shell: the tool is started with its outputs in files and the root as
// its working folder, and its exit status read back.
ReplayResult RunReplay(const std::string& root, const std::string& script) {
  TempDir io;
  const std::string script_path = io.path() + "script.txt";
  WriteFile(script_path, script);
  const std::wstring tool = fs::absolute(fs::path(DRIFTELLE_REPLAY)).wstring();
  // The tool's own path comes first because the child takes the first word as argv[0].
  std::wstring command = Quoted(tool) + L" --root " + Quoted(Wide(root)) + L" " +
                         Quoted(Wide(script_path));
  const HANDLE out = OutputHandle(io.path() + "out");
  const HANDLE err = OutputHandle(io.path() + "err");
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line, hence the mutable buffer. The TRUE passes on the
  // inheritable handles.
  const BOOL started = ::CreateProcessW(tool.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, Wide(root).c_str(), &start, &process);
  ::CloseHandle(out);
  ::CloseHandle(err);
  ReplayResult r;
  if (started) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) r.exit_code = static_cast<int>(code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  }
  r.stderr_text = ReadFile(io.path() + "err");
  std::istringstream lines(ReadFile(io.path() + "out"));
  for (std::string l; std::getline(lines, l);) {
    if (!l.empty()) r.lines.push_back(ParseLine(l));
  }
  return r;
}
#else
ReplayResult RunReplay(const std::string& root, const std::string& script) {
  TempDir io;
  const std::string script_path = io.path() + "script.txt";
  WriteFile(script_path, script);
  // Run from the root, so that a snapshot's relative path lands in it.
  const std::string cmd = "cd '" + root + "' && '" + DRIFTELLE_REPLAY + "' --root '" + root +
                          "' '" + script_path + "' >'" + io.path() + "out' 2>'" +
                          io.path() + "err'";
  const int status = std::system(cmd.c_str());
  ReplayResult r;
  // -1 stands for a shell that did not exit normally. If the cd fails, the tool is not run and the
  // code is the shell's.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.stderr_text = ReadFile(io.path() + "err");
  std::istringstream out(ReadFile(io.path() + "out"));
  for (std::string l; std::getline(out, l);) {
    if (!l.empty()) r.lines.push_back(ParseLine(l));
  }
  return r;
}
#endif

// Lends seed_ to the game's Random through the global rand_seed, then puts the game's seed back. A
// test can thus predict draws without shifting the game's own sequence. The advanced seed must be
// saved before the restore, or each call would repeat the same draw.
std::int32_t Draws::Next(std::int32_t n) {
  const std::uint32_t game_seed = rand_seed;
  rand_seed = seed_;
  const std::int32_t value = Random(n);
  seed_ = rand_seed;
  rand_seed = game_seed;
  return value;
}

// Relies on a draw advancing the seed alike whatever its range. Skip(3).Next(10) gives the fourth
// draw; a count of zero or less skips nothing.
Draws& Draws::Skip(int count) {
  while (count-- > 0) Next(1);
  return *this;
}

}  // namespace testing_support
