/*
 * Decides whether --trace or --record would write over a file that the game or its save needs, or
 * over each other. RefusedOutput tests a path in two ways: by the folder and name it lands on,
 * which also covers save files not made yet, and by file identity, which finds an existing file
 * under another path. It gives the text of the first objection, or nullopt when there is none.
 */
#include "shell/output_paths.h"

#include <string_view>
#include <vector>

#include "system/files.h"

namespace shell {
namespace {

// A name of ours, or the temporary file that a writer of it leaves.
bool IsOrTemporaryOf(std::string_view name, std::string_view ours) {
  return name == ours || plat::IsTemporaryOf(name, ours);
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// my.dat.bad, my.dat.bad.1, ...: the unreadable saves kept aside, or the
// temporary file of one.
bool IsBadCopy(std::string_view name) {
  // "my.dat.bad.1.tmp-42" is cut to "my.dat.bad.1", whose rest ".1" passes; "my.dat.bad." fails,
  // since AllDigits refuses an empty string.
  if (const std::size_t tmp = name.rfind(".tmp-");
      tmp != std::string_view::npos && AllDigits(name.substr(tmp + 5))) {
    name = name.substr(0, tmp);
  }
  constexpr std::string_view kBad = "my.dat.bad";
  if (name.substr(0, kBad.size()) != kBad) return false;
  const std::string_view rest = name.substr(kBad.size());
  return rest.empty() || (rest[0] == '.' && AllDigits(rest.substr(1)));
}

// Holds the path by reference, so it must not outlive the OutputPaths it was made from.
struct Output {
  const char* option;
  const std::string& path;
};

}  // namespace

bool IsSaveFolderName(const std::string& name, bool in_dat) {
  if (!in_dat) return IsOrTemporaryOf(name, "記録.txt");
  for (const char* ours : {"my.dat", "name.dat", "my.dat.lock", "last.rec", "best.rec"}) {
    if (IsOrTemporaryOf(name, ours)) return true;
  }
  return IsBadCopy(name);
}

std::optional<std::string> RefusedOutput(const OutputPaths& paths) {
  // The files the game reads or writes, as they are now.
  std::vector<std::string> ours;
  for (const std::string& folder :
       {paths.game_folder + "cg/", paths.game_folder + "dat/", paths.save_folder + "dat/"}) {
    for (const std::string& name : plat::NamesIn(folder)) ours.push_back(folder + name);
  }
  ours.push_back(paths.save_folder + "記録.txt");
  if (!paths.play.empty()) ours.push_back(paths.play);

  const std::string save_folder = plat::WhereWritingLands(paths.save_folder);
  const std::string save_dat = plat::WhereWritingLands(paths.save_folder + "dat");

  const auto why = [&](const Output& out) -> std::optional<std::string> {
    if (out.path.empty()) return std::nullopt;
    const std::string head = std::string(out.option) + " " + out.path + ": ";
    const std::string lands = plat::WhereWritingLands(out.path);
    const std::size_t slash = lands.rfind('/');
    // A file directly under the root keeps "/" as its folder: for "/x" the slash is at 0, and
    // cutting there would leave an empty string.
    const std::string folder = lands.substr(0, slash == 0 ? 1 : slash);
    const std::string name = lands.substr(slash + 1);
    if ((folder == save_dat && IsSaveFolderName(name, true)) ||
        (folder == save_folder && IsSaveFolderName(name, false))) {
      return head + "that is " + lands + ", a file of the save; choose another file";
    }
    const auto id = plat::IdentifyFile(out.path);
    // From here on id has a value, so an entry of ours that yields no identity cannot compare
    // equal to it.
    if (!id) return std::nullopt;
    for (const std::string& file : ours) {
      if (plat::IdentifyFile(file) == id) {
        const bool watched = file == paths.play;
        return head + "that is " + (watched ? "the recording being watched, " : "") + file +
               (watched ? "" : ", which the game reads or writes") + "; choose another file";
      }
    }
    return std::nullopt;
  };

  const Output trace{"--trace", paths.trace};
  const Output record{"--record", paths.record};
  for (const Output& out : {trace, record}) {
    if (auto refused = why(out)) return refused;
  }
  if (!paths.trace.empty() && !paths.record.empty()) {
    const auto a = plat::IdentifyFile(paths.trace);
    // Two paths without an identity would compare equal as empty optionals, so a must hold one
    // first; such paths are left to the comparison of where they land.
    const bool same_file = a && a == plat::IdentifyFile(paths.record);
    if (same_file || plat::WhereWritingLands(paths.trace) == plat::WhereWritingLands(paths.record)) {
      return "--trace " + paths.trace + " and --record " + paths.record +
             ": both name one file; give each its own";
    }
  }
  return std::nullopt;
}

}  // namespace shell
