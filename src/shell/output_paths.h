// The files that --trace and --record name must never be one that the game
// itself reads or writes: a trace over dat/my.dat would empty the save, a
// recording over the one being watched would empty what is about to be shown.
#pragma once

#include <optional>
#include <string>

namespace shell {

struct OutputPaths {
  std::string trace;   // --trace FILE, empty for none
  std::string record;  // --record FILE, empty for none
  std::string play;    // --play FILE, the recording being watched; empty for none
  std::string game_folder;  // cg/ and dat/ with the game's own files; ends in '/'
  std::string save_folder;  // the save, its lock and its recordings; ends in '/'
};

// The one line that says why an output cannot be used, naming the option,
// the file and what it is; nullopt when both outputs are fine. An output is
// refused when it is the same file (links count) as any file in the game's
// cg/ and dat/, in the save folder's dat/, its 記録.txt or the recording
// being watched; when writing it would land on a name the game may create in
// the save folder (my.dat, name.dat, 記録.txt, the .bad copies, the lock,
// last.rec, best.rec and their temporary files), even before it exists; or
// when both outputs name one file.
std::optional<std::string> RefusedOutput(const OutputPaths& paths);

// Whether `name`, directly in the save folder's dat/ (`in_dat`) or in the
// save folder itself, is one that the game may create there.
bool IsSaveFolderName(const std::string& name, bool in_dat);

}  // namespace shell
