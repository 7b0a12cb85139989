#include "asset_files.h"

#include "platform/files.h"


#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace assets {

std::string ReadSource(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AssetError(path + ": cannot open: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw AssetError(path + ": cannot read");
  return text.str();
}

void WriteReplacing(const std::string& path, const std::string& bytes) {
  try {
    plat::WriteFileAtomically(path, bytes.data(), bytes.size());
  } catch (const plat::FileError& e) {
    throw AssetError(e.what());
  }
}

bool WriteIfAbsent(const std::string& path, const std::string& bytes) {
  try {
    return plat::CreateFileIfAbsent(path, bytes.data(), bytes.size());
  } catch (const plat::FileError& e) {
    throw AssetError(e.what());
  }
}

void MakeFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw AssetError(dir + ": cannot make the folder: " + ec.message());
}

}  // namespace assets
