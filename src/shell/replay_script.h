// The replay script: one command a line, on a virtual clock in milliseconds.
//
// A script may be as large as the input cap (a recording of hours, a save
// carried whole), so a parsed one is kept compact: a command is a few plain
// numbers, the rare snapshot names live beside the commands, and nothing of
// the text is kept once it is parsed.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

// The largest time a script may name: the schedule's instants are 32-bit.
inline constexpr std::int64_t kLastTime = 2147483647;

enum class Action : std::uint8_t { KeyDown, KeyUp, Press, PressAt, Close, Snapshot, Dismiss };

struct Command {
  std::int32_t t = 0;
  Action action = Action::Close;
  std::uint8_t button = 0;   // 0 left, 1 right, 2 middle
  std::uint8_t control = 0;  // Press: the control, by its place in the list of names
  std::int32_t key = 0;      // KeyDown, KeyUp
  std::int32_t x = 0, y = 0;  // PressAt
  std::uint32_t snapshot = 0;  // Snapshot: its file in Script::snapshots

  // Press: the control's name; empty for any other command.
  const char* name() const;
};

// A file of the root made to hold the given bytes before start-up.
struct SeedFile {
  std::string name;   // relative to the root: dat/my.dat or dat/name.dat
  std::string bytes;  // decoded
};

struct Script {
  std::uint32_t seed = 0;
  std::vector<SeedFile> files;
  // In file order. A deque grows by blocks: a script of millions of lines
  // never holds its commands twice while it is read.
  std::deque<Command> commands;
  std::vector<std::string> snapshots;  // the files the snapshot commands name
  std::int64_t end = 0;  // the run goes on until here, this instant included

  const std::string& SnapshotFile(const Command& c) const { return snapshots[c.snapshot]; }
};

// A script that does not parse; the message names the line.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Script ParseScript(std::string_view text);

// Standard base64 without line breaks; nullopt for anything else.
std::optional<std::string> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view bytes);

// Controls a press may name.
bool IsControlName(std::string_view name);

// Whether `path` may be a snapshot's file: a relative path of named parts,
// none of them "..", so that it lands under the working folder.
bool IsSnapshotPath(std::string_view path);

}  // namespace replay
