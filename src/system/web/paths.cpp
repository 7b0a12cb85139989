#include "system/paths.h"

#include <emscripten.h>
#include <sys/stat.h>

#include <cstdlib>

// There is no /proc/self/exe. A page puts the program's files (cg/, dat/,
// fonts/) in one fixed folder of its virtual file system, /driftelle/. Node
// running a build on its real file system (the replay tool) names the .js
// file it runs as the program, by its absolute path, which that file system
// then holds: its folder is the executable's folder, as on Linux.
namespace plat {
namespace {

constexpr const char kPageFolder[] = "/driftelle/";

// The program's name as Emscripten gives it to main: node's script, or a
// page's "./this.program".
EM_JS(char*, ProgramName, (), { return allocateUTF8(thisProgram); });

std::string FindExecutableFolder() {
  char* name = ProgramName();
  const std::string program = name ? name : "";
  std::free(name);
  struct stat st {};
  if (program.empty() || program.front() != '/' || ::stat(program.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return kPageFolder;
  }
  return program.substr(0, program.rfind('/') + 1);
}

}  // namespace

std::string ExecutableFolder() {
  static const std::string folder = FindExecutableFolder();
  return folder;
}

std::string PathForPeople(const std::string& path) { return path; }

}  // namespace plat
