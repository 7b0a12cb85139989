// The save file dat/my.dat, the name list dat/name.dat and the record file
// 記録.txt, all Shift-JIS text with CR LF line ends.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

// A failed load or save; the message names the file and the cause, e.g.
// "/game/dat/my.dat line 5: not a number: \"12abc\"".
class InOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `root` is the game folder with a trailing '/'. Reads dat/my.dat into `my`
// (name, the sixteen reserved values, hiscore, play_count), then
// dat/name.dat into names[0..254]. Values read before a failure stay; the
// field whose line failed keeps its old value. When my.dat was opened but
// could not be read in full, its bytes are held so that the next
// WriteSaveData for the same root keeps them as dat/my.dat.bad before it
// writes over the file; the error's message says so.
void LoadSaveData(const std::string& root);

// Writes dat/my.dat from `my`, then 記録.txt. Each file goes to a temporary
// file in the same folder that replaces the old one only once it is
// complete and synced, so a failure leaves the old file as it was. A
// failure on my.dat skips the record file.
void WriteSaveData(const std::string& root);

// Test hook: called once per file saved, just before its data is written,
// with the file's path (not that of its temporary file); a non-zero result is
// taken as the errno of a failed write. An empty function removes the hook.
void SetWriteFaultForTesting(std::function<int(const std::string& path)> fault);
