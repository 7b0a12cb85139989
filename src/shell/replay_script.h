// The replay script: one command a line, on a virtual clock in milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

enum class Action { KeyDown, KeyUp, Press, PressAt, Close, Snapshot, Dismiss };

struct Command {
  int line = 0;
  std::int64_t t = 0;
  Action action = Action::Close;
  int key = 0;            // KeyDown, KeyUp
  std::string name;       // Press: the control
  int x = 0, y = 0;       // PressAt
  int button = 0;         // 0 left, 1 right, 2 middle
  std::string file;       // Snapshot
};

// A file of the root made to hold the given bytes before start-up.
struct SeedFile {
  std::string name;   // relative to the root: dat/my.dat or dat/name.dat
  std::string bytes;  // decoded
};

struct Script {
  std::uint32_t seed = 0;
  std::vector<SeedFile> files;
  std::vector<Command> commands;
  std::int64_t end = 0;  // the run goes on until here, this instant included
};

// A script that does not parse; the message names the line.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Script ParseScript(const std::string& text);

// Standard base64 without line breaks; nullopt for anything else.
std::optional<std::string> DecodeBase64(const std::string& text);
std::string EncodeBase64(std::string_view bytes);

// Controls a press may name.
bool IsControlName(const std::string& name);

}  // namespace replay
