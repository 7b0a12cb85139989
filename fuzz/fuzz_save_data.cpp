// The save file and the name list through LoadSaveData, with what a load
// promises checked on every input:
// - it succeeds or throws InOutError, nothing else;
// - a save file that loaded is written back, and that file loads again to
//   the same values and is written again byte for byte the same;
// - a save file that could not be read in full is kept whole as
//   dat/my.dat.bad by the next save.
//
// The input holds both files: the bytes before the first two NULs in a row
// are dat/my.dat, the bytes after them dat/name.dat. Without the separator
// there is no name list, which the load must report too.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_file.h"
#include "game/game_state.h"
#include "persist/save_data.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fields that the save file holds, for comparing two loads.
bool SameSavedFields(const tmy& a, const tmy& b) {
  return a.name == b.name && a.stat_r == b.stat_r && a.stat_q == b.stat_q &&
         a.stat_i == b.stat_i && a.stat_a == b.stat_a && a.stat_c == b.stat_c &&
         a.stat_d == b.stat_d && a.stat_k == b.stat_k && a.stat_n == b.stat_n &&
         a.stat_l == b.stat_l && a.stat_m == b.stat_m && a.stat_o == b.stat_o &&
         a.stat_p == b.stat_p && a.stat_e == b.stat_e && a.stat_f == b.stat_f &&
         a.stat_g == b.stat_g && a.stat_h == b.stat_h && a.hiscore == b.hiscore &&
         a.play_count == b.play_count;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_save_data: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string root = [] {
    const std::string r = fuzz::ScratchFolder() + "game/";
    std::filesystem::create_directories(r + "dat");
    return r;
  }();
  const std::string save_path = root + "dat/my.dat";
  const std::string names_path = root + "dat/name.dat";
  const std::string bad_path = root + "dat/my.dat.bad";

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find(std::string_view("\0\0", 2));
  const std::string_view save = input.substr(0, split);
  fuzz::PutFile(save_path, reinterpret_cast<const std::uint8_t*>(save.data()), save.size());
  std::filesystem::remove(names_path);
  std::filesystem::remove(bad_path);
  if (split != std::string_view::npos) {
    const std::string_view list = input.substr(split + 2);
    fuzz::PutFile(names_path, reinterpret_cast<const std::uint8_t*>(list.data()), list.size());
  }

  my = tmy{};
  names = {};
  try {
    LoadSaveData(root);
  } catch (const InOutError& e) {
    const std::string message = e.what();
    const bool damaged = message.rfind(save_path, 0) == 0 &&
                         message.find("could not be read in full") != std::string::npos;
    Check(damaged || message.rfind(names_path, 0) == 0, "a failed load names neither file");
    Check(damaged || split == std::string_view::npos, "a name list failed to load");
    // Whatever was read so far must still be writable, and a damaged save
    // file is kept as it was.
    WriteSaveData(root);
    Check(std::filesystem::exists(bad_path) == damaged, "my.dat.bad kept or lost wrongly");
    if (damaged) Check(Slurp(bad_path) == save, "my.dat.bad differs from the damaged file");
    return 0;
  }
  Check(split != std::string_view::npos, "loaded without a name list");

  const tmy loaded = my;
  WriteSaveData(root);
  const std::string written = Slurp(save_path);
  my = tmy{};
  LoadSaveData(root);
  Check(SameSavedFields(my, loaded), "a written save file loads to other values");
  WriteSaveData(root);
  Check(Slurp(save_path) == written, "a save file does not write back the same");
  return 0;
}
