// Writing the generator's outputs: every file is written whole to a
// temporary name beside its target and renamed over it, so a build that is
// stopped half-way never leaves a truncated picture, sound or save file.
#pragma once

#include <stdexcept>
#include <string>

namespace assets {

// A source that cannot be read or an output that cannot be written; the
// message names the file and the cause.
class AssetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string ReadSource(const std::string& path);

// Replaces `path` with `bytes`: the build outputs, rewritten every run.
void WriteReplacing(const std::string& path, const std::string& bytes);

// Creates `path` with `bytes` unless a file of that name exists already, in
// which case it is left untouched and false is returned. The player's save
// and name list are made this way, so a rebuild never resets them; the new
// file is linked into place, which fails rather than replaces when another
// writer got there first.
bool WriteIfAbsent(const std::string& path, const std::string& bytes);

// Makes `dir` and its parents as needed.
void MakeFolder(const std::string& dir);

}  // namespace assets
