// The replay fixtures of tests/replay/: each script runs on a fresh copy of
// the game's own files as the generator makes them (never the build's game
// folder, whose dat/ a player may have played in) and must give the trace,
// snapshots and written files recorded in its .expected file, digest for
// digest.
//
// A fixture NAME is NAME.txt (the script), NAME.expected (the record) and
// optionally NAME.root/, whose files are laid over the game folder before
// the run (a prepared save, a broken picture). To record a new fixture, or
// one whose change is wanted, run
//   DRIFTELLE_UPDATE_FIXTURES=1 build/tests/driftelle_tests --gtest_filter='ReplayFixtures.*'
// and read the diff of the .expected files before committing them.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

const fs::path kFixtureDir = fs::path(DRIFTELLE_SOURCE_DIR) / "tests/replay";

// 64-bit FNV-1a; every digest in a record is one of these in hexadecimal.
std::string Digest(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// A snapshot's digest is of its pixels, not of its compressed bytes, so a
// different zlib does not count as a change of the picture.
std::string PixelDigest(const fs::path& png_file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png_file.c_str())) {
    return std::string("unreadable: ") + image.message;
  }
  image.format = PNG_FORMAT_RGB;
  std::string pixels(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    return std::string("unreadable: ") + image.message;
  }
  return std::to_string(image.width) + "x" + std::to_string(image.height) + ":" + Digest(pixels);
}

// Snapshot digests depend on the face and on FreeType's rasteriser; they
// were recorded with IPAPGothic, the game's first choice.
bool RecordedFontPresent() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("IPAPGothic"));
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* set = FcFontList(config, pattern, os);
  const bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return found;
}

// What a run left, or what a record says it must leave.
struct Outcome {
  int exit_code = -1;
  // The trace lines with the root's path written as "<root>/"; a record
  // holds only each line's digest and its "t" and "ev" for the reader.
  std::vector<std::string> lines;
  std::vector<std::string> line_digests;
  std::map<std::string, std::string> snapshots;  // file -> pixel digest
  std::map<std::string, std::string> written;    // root-relative -> digest
};

std::map<std::string, std::string> FileDigests(const fs::path& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) {
      out[fs::relative(e.path(), dir).string()] = Digest(ReadFile(e.path().string()));
    }
  }
  return out;
}

std::string Field(const std::string& line, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  const size_t at = line.find(k);
  if (at == std::string::npos) return "?";
  const size_t from = at + k.size();
  const size_t to = line.find_first_of(",}", from);
  std::string v = line.substr(from, to - from);
  v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
  return v;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

Outcome RunFixture(const std::string& name) {
  TempDir root, work;
  for (const char* sub : {"cg", "dat"}) {
    fs::copy(fs::path(DRIFTELLE_DEFAULTS_DIR) / sub, root.path() + sub,
             fs::copy_options::recursive);
  }
  const fs::path overlay = kFixtureDir / (name + ".root");
  if (fs::exists(overlay)) {
    fs::copy(overlay, root.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  const auto before = FileDigests(root.path());

  const std::string cmd = "cd " + Quote(work.path()) + " && " + Quote(DRIFTELLE_REPLAY) +
                          " --root " + Quote(root.path()) + " " +
                          Quote((kFixtureDir / (name + ".txt")).string()) + " >.trace 2>.stderr";
  const int status = std::system(cmd.c_str());
  Outcome o;
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  std::istringstream trace(ReadFile(work.path() + ".trace"));
  for (std::string l; std::getline(trace, l);) {
    for (size_t at; (at = l.find(root.path())) != std::string::npos;) {
      l.replace(at, root.path().size(), "<root>/");
    }
    o.lines.push_back(l);
    o.line_digests.push_back(Digest(l));
  }
  for (const auto& e : fs::directory_iterator(work.path())) {
    if (e.path().extension() == ".png") {
      o.snapshots[e.path().filename().string()] = PixelDigest(e.path());
    }
  }
  for (const auto& [file, digest] : FileDigests(root.path())) {
    auto it = before.find(file);
    if (it == before.end() || it->second != digest) o.written[file] = digest;
  }
  return o;
}

std::string Record(const Outcome& o) {
  std::ostringstream r;
  r << "exit " << o.exit_code << "\n";
  for (size_t i = 0; i < o.lines.size(); ++i) {
    r << "line " << o.line_digests[i] << " " << Field(o.lines[i], "t") << " "
      << Field(o.lines[i], "ev") << "\n";
  }
  for (const auto& [file, d] : o.snapshots) r << "snapshot " << file << " " << d << "\n";
  for (const auto& [file, d] : o.written) r << "written " << file << " " << d << "\n";
  return r.str();
}

Outcome ReadRecord(const fs::path& file) {
  Outcome o;
  std::istringstream in(ReadFile(file.string()));
  for (std::string l; std::getline(in, l);) {
    std::istringstream words(l);
    std::string kind, a, b, c;
    words >> kind >> a >> b >> c;
    if (kind == "exit") o.exit_code = std::stoi(a);
    if (kind == "line") {
      o.line_digests.push_back(a);
      o.lines.push_back("t=" + b + " ev=" + c);
    }
    if (kind == "snapshot") o.snapshots[a] = b;
    if (kind == "written") o.written[a] = b;
  }
  return o;
}

std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kFixtureDir)) {
    if (e.path().extension() == ".txt") names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Updating() {
  const char* v = std::getenv("DRIFTELLE_UPDATE_FIXTURES");
  return v && *v && std::string(v) != "0";
}

// The first trace line where the run leaves its record, or nothing.
std::string TraceDifference(const Outcome& want, const Outcome& got) {
  const size_t n = std::min(want.line_digests.size(), got.line_digests.size());
  for (size_t i = 0; i < n; ++i) {
    if (want.line_digests[i] != got.line_digests[i]) {
      return "trace line " + std::to_string(i + 1) + " differs; recorded " + want.lines[i] +
             ", got\n    " + got.lines[i];
    }
  }
  if (got.lines.size() > n) {
    return "trace has " + std::to_string(got.lines.size() - n) +
           " more lines than recorded, from line " + std::to_string(n + 1) + ":\n    " +
           got.lines[n];
  }
  if (want.lines.size() > n) {
    return "trace ends after line " + std::to_string(n) + "; recorded next: " + want.lines[n];
  }
  return "";
}

std::string MapDifference(const char* what, const std::map<std::string, std::string>& want,
                          const std::map<std::string, std::string>& got) {
  std::string out;
  for (const auto& [file, d] : want) {
    auto it = got.find(file);
    if (it == got.end())
      out += std::string(what) + " " + file + " missing\n";
    else if (it->second != d)
      out += std::string(what) + " " + file + " differs\n";
  }
  for (const auto& [file, d] : got) {
    if (!want.count(file)) out += std::string(what) + " " + file + " not recorded\n";
  }
  return out;
}

TEST(ReplayFixtures, TracesAndWrittenFilesMatchTheirRecords) {
  const auto names = FixtureNames();
  ASSERT_FALSE(names.empty()) << "no fixtures in " << kFixtureDir;
  if (Updating()) {
    ASSERT_TRUE(RecordedFontPresent()) << "recording needs IPAPGothic, for the snapshots";
    for (const auto& name : names) {
      std::ofstream(kFixtureDir / (name + ".expected"), std::ios::binary)
          << Record(RunFixture(name));
    }
    GTEST_SKIP() << "recorded " << names.size() << " fixtures; nothing compared";
  }
  for (const auto& name : names) {
    const fs::path record = kFixtureDir / (name + ".expected");
    if (!fs::exists(record)) {
      ADD_FAILURE() << name << ": no record " << record;
      continue;
    }
    const Outcome want = ReadRecord(record);
    const Outcome got = RunFixture(name);
    EXPECT_EQ(got.exit_code, want.exit_code) << name << ": exit status";
    const std::string trace = TraceDifference(want, got);
    if (!trace.empty()) ADD_FAILURE() << name << ": " << trace;
    const std::string files = MapDifference("written", want.written, got.written);
    if (!files.empty()) ADD_FAILURE() << name << ":\n" << files;
  }
}

TEST(ReplayFixtures, SnapshotsMatchTheirRecords) {
  if (Updating()) GTEST_SKIP() << "recording";
  if (!RecordedFontPresent()) {
    GTEST_SKIP() << "fontconfig knows no IPAPGothic (fonts-ipafont-gothic): the snapshot "
                    "digests were recorded with it and are not checked; the traces are";
  }
  for (const auto& name : FixtureNames()) {
    const Outcome want = ReadRecord(kFixtureDir / (name + ".expected"));
    const Outcome got = RunFixture(name);
    const std::string pictures = MapDifference("snapshot", want.snapshots, got.snapshots);
    if (!pictures.empty()) ADD_FAILURE() << name << ":\n" << pictures;
  }
}

}  // namespace
