// The save file dat/my.dat, the name list dat/name.dat and the record file
// 記録.txt, all Shift-JIS text with CR LF line ends.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

// A failed load or save; the message names the file and the cause, e.g.
// "/game/dat/my.dat line 5: not a number: \"12abc\"".
class InOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed save, knowing how far it got.
class SaveError : public InOutError {
 public:
  enum Written {
    kNothingWritten,
    // The unreadable save file was moved aside, then the new one failed.
    kOnlyUnreadableKept,
    // my.dat is new; 記録.txt failed.
    kSaveFileWritten,
    // The new my.dat is in place but its folder could not be synced;
    // 記録.txt was not written.
    kSaveFileNotSynced,
    // Both files are new, but the folder of 記録.txt could not be synced.
    kRecordFileNotSynced,
  };
  SaveError(const std::string& message, Written written, std::string kept_as = "")
      : InOutError(message), written_(written), kept_as_(std::move(kept_as)) {}
  Written written() const { return written_; }
  // Where the unreadable save file went, relative to the save folder.
  const std::string& kept_as() const { return kept_as_; }

 private:
  Written written_;
  std::string kept_as_;
};

struct SaveOptions {
  // Off only for saves nobody keeps (a replay's root): skips the syncing.
  bool sync = true;
};

struct LoadOptions {
  // Told of each file's bytes as they are read, before they are parsed, by
  // its name in the save folder ("dat/my.dat"): what a recording carries.
  std::function<void(const std::string& name, const std::string& bytes)> on_read;
  // Takes the place of the disk when set (a recording being watched): the
  // bytes of a file by its name, nullopt for a file that is not there. Such
  // a load touches no file, and a save never follows it.
  std::function<std::optional<std::string>(const std::string& name)> source;
};

// `root` is the save folder with a trailing '/'. Reads dat/my.dat into `my`
// (name, the sixteen reserved values, hiscore, play_count), then
// dat/name.dat into names[0..254]. Values read before a failure stay; the
// field whose line failed keeps its old value. A file without any CR has LF
// line ends. When my.dat is there but cannot be read in full, the next
// WriteSaveData for the same root first renames it to a free name
// (dat/my.dat.bad, dat/my.dat.bad.1, ...), which the error's message gives.
void LoadSaveData(const std::string& root, const LoadOptions& options = {});

// Writes dat/my.dat from `my`, then 記録.txt, each through the atomic
// writer (a failure leaves the old file as it was). A failure on my.dat
// skips the record file. Throws SaveError.
void WriteSaveData(const std::string& root, const SaveOptions& options = {});

// One sentence for a failed-save box: which files were written and which
// were not.
std::string WhatWasWritten(const SaveError& e);

// Test hook of the file writer (plat::SetWriteFaultForTesting): called once
// per file saved, just before its data is written, with the file's path; a
// non-zero result is taken as the errno of a failed write. An empty function
// removes the hook.
void SetWriteFaultForTesting(std::function<int(const std::string& path)> fault);
