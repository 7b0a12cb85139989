/*
 * Thin wrappers that let the asset generator read and write files while handling one kind of
 * failure. Each turns a platform or filesystem error into an AssetError, and those around plat
 * calls carry the original text over unchanged.
 */
#include "asset_files.h"

#include "system/files.h"

#include <filesystem>

namespace assets {

// The asset sources are small text and pictures; nothing of ours comes near.
constexpr std::size_t kMaxSourceBytes = 64u << 20;

std::string ReadSource(const std::string& path) {
  try {
    return plat::ReadRegularFile(path, kMaxSourceBytes, "an asset source");
  } catch (const plat::FileError& e) {
    throw AssetError(e.what());
  }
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
  // The error_code form keeps this from throwing filesystem_error; a folder that already exists
  // sets no error.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw AssetError(dir + ": cannot make the folder: " + ec.message());
}

}  // namespace assets
