/*
 * Tests how saves are loaded and written, comparing exact file bytes, error texts and folder
 * contents, and how CP932 text converts to UTF-8 and back. The save tests share the globals `my`
 * and `names`: they place raw bytes in a temporary folder, call LoadSaveData or WriteSaveData on
 * it, then inspect the globals or read the files back. The fixture resets that state and gives
 * each test its own folder, so the tests can run in any order. Failures are provoked through
 * global fault hooks, real folder permissions and, at the end, by killing a child process while it
 * saves.
 */
#include "persist/save_data.h"
#include "system/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "toolkit/encoding.h"

namespace {

namespace fs = std::filesystem;

// CP932 bytes of the texts below.
const std::string kMilua = "\x83\x7E\x83\x8B\x83\x41";  // ミルア
// Kept as bytes because the save files hold CP932, while `my.name` is compared with the UTF-8 text
// "Ｍ" after loading.
const std::string kFullM = "\x82\x6C";                  // Ｍ
const std::string kSymphony =                            // 交響曲１２番
    "\x8C\xF0\x8B\xBF\x8B\xC8\x82\x50\x82\x51\x94\xD4";

// The integer fields of `my` in the order of my.dat's lines, line 3 (the
// name) left out.
std::vector<std::int32_t> SavedIntegers() {
  return {my.stat_r, my.stat_q, my.stat_i, my.stat_a, my.stat_c, my.stat_d,
          my.stat_k, my.stat_n, my.stat_l, my.stat_m, my.stat_o, my.stat_p,
          my.stat_e, my.stat_f, my.stat_g, my.stat_h, my.hiscore, my.play_count};
}

// The inverse of SavedIntegers. Both lists must keep the same order, or the expected tables below
// would point at the wrong lines.
void SetSavedIntegers(const std::vector<std::int32_t>& v) {
  std::int32_t* fields[] = {&my.stat_r, &my.stat_q, &my.stat_i, &my.stat_a,
                            &my.stat_c, &my.stat_d, &my.stat_k, &my.stat_n,
                            &my.stat_l, &my.stat_m, &my.stat_o, &my.stat_p,
                            &my.stat_e, &my.stat_f, &my.stat_g, &my.stat_h,
                            &my.hiscore, &my.play_count};
  // With fewer than 18 values, at() throws instead of leaving the remaining fields unset.
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = v.at(i);
}

// Lines 1..count of a save file: line k holds k, line 3 the name "Ｍ".
std::vector<std::string> Numbered(int count) {
  std::vector<std::string> lines;
  // A value equal to its own line number makes a shifted or skipped line show up at once in the
  // loaded fields.
  for (int k = 1; k <= count; ++k) lines.push_back(k == 3 ? kFullM : std::to_string(k));
  return lines;
}

// Takes the lines by value, so calls can be nested to change several lines without touching the
// caller's list.
std::vector<std::string> Replace(std::vector<std::string> lines, int line,
                                 const std::string& text) {
  lines.at(line - 1) = text;
  return lines;
}

std::string Crlf(const std::vector<std::string>& lines) {
  std::string bytes;
  // The last line gets its CR LF too, and an empty string becomes a bare CR LF, which is an empty
  // line and not a missing one.
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Gives each test a fresh root folder with an empty dat folder in it, plus helpers that take paths
// relative to that root.
class SaveDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameState();
    // The hook is global and would otherwise outlive the test that set it.
    SetWriteFaultForTesting({});
    std::string pattern = (fs::temp_directory_path() / "driftelle-save-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The trailing slash lets the tests form paths by plain concatenation, and it is part of the
    // paths expected in error messages.
    root_ = pattern + "/";
    fs::create_directory(root_ + "dat");
  }

  void TearDown() override {
    SetWriteFaultForTesting({});
    std::error_code ignored;
    // A test may have taken away write permission on dat, and then remove_all could not delete the
    // files inside. The error code overload keeps this quiet when a test has removed dat itself.
    fs::permissions(root_ + "dat", fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  void Put(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the next call reads it. Binary mode keeps CR, LF and Ctrl-Z as given.
    std::ofstream(root_ + name, std::ios::binary) << bytes;
  }

  // The file's bytes, or "(missing)".
  std::string Get(const std::string& name) {
    std::ifstream in(root_ + name, std::ios::binary);
    if (!in) return "(missing)";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Lists files and subfolders alike, so a leftover temporary file shows up in a comparison. The
  // set removes the dependence on directory order, which is unspecified.
  std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ + folder)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  std::string root_;
};

// A byte that cannot be decoded becomes the character U+F700 plus that byte: 0x81 before a space
// turns into U+F781, written EF 9E 81 in UTF-8, and the space stays a space. Encoding maps it back
// to the single byte, so damaged names survive.
TEST(EncodingTest, KeepsEveryByteThroughARoundTrip) {
  const struct {
    std::string cp932, utf8;
  } cases[] = {
      {kMilua, "ミルア"},
      {"\x5C\x7E", "\\~"},                  // ASCII, not yen and overline
      {"\xB1", "ｱ"},                        // half-width katakana
      {"\x81\xE0", "≒"},
      {"\x81\x20", "\xEF\x9E\x81 "},        // bad trail byte: lead escaped
      {"\xA0", "\xEF\x9E\xA0"},             // U+F7A0
      {"\xFD\xFE\xFF", "\xEF\x9F\xBD\xEF\x9F\xBE\xEF\x9F\xBF"},
      {"\x80", "\xEF\x9E\x80"},
      {"A\x82", "A\xEF\x9E\x82"},           // lead byte cut off at the end
      {"\x85\x81\x40", "\xEF\x9E\x85\xE3\x80\x80"},  // unassigned row 0x85, then "　"
      // The second code of ≒, which would be written back as 0x81E0.
      {"\x87\x90", "\xEF\x9E\x87\xEF\x9E\x90"},
  };
  // Both directions are checked, since a decoding that looks right could still write different
  // bytes, as 0x8790 would if it were read as ≒.
  for (const auto& c : cases) {
    EXPECT_EQ(plat::Cp932ToUtf8(c.cp932), c.utf8) << c.utf8;
    EXPECT_EQ(plat::Utf8ToCp932(c.utf8), c.cp932) << c.utf8;
  }
}

TEST(EncodingTest, NamesTheCharacterShiftJisCannotHold) {
  try {
    plat::Utf8ToCp932("ミルア\xF0\x9F\x98\x80");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "\"\xF0\x9F\x98\x80\" (U+1F600) has no Shift-JIS code");
  }
  // 0xC3 opens a two-byte UTF-8 sequence, and here the text ends before the second byte.
  EXPECT_THROW(plat::Utf8ToCp932("a\xC3"), std::runtime_error);  // not UTF-8
}

// Each row loads one my.dat over known old values. Lines missing at the end set their fields to 0,
// while a bad number throws and leaves its field and the later ones as they were.
TEST_F(SaveDataTest, ReaderRules) {
  // 77 marks a field the reader did not touch, which tells it apart from a field set to 0 for a
  // missing line.
  const std::vector<std::int32_t> kOld(18, 77);
  const struct {
    const char* what;
    std::string my_dat;
    std::vector<std::int32_t> integers;
    std::string name;
    std::string error;  // start of the message after the root; empty: none
  } cases[] = {
      {"19 lines", Crlf(Numbered(19)),
       {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, "Ｍ", ""},
      {"18 lines", Crlf(Numbered(18)),
       {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0}, "Ｍ", ""},
      {"empty file", "", std::vector<std::int32_t>(18, 0), "", ""},
      {"text after a space", Crlf(Replace(Numbered(19), 5, "12 abc")),
       {1, 2, 4, 12, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, "Ｍ", ""},
      {"text glued to the number", Crlf(Replace(Numbered(19), 5, "12abc")),
       {1, 2, 4, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77}, "Ｍ",
       "dat/my.dat line 5: not a number: \"12abc\""},
      {"leading spaces and minus", Crlf(Replace(Numbered(19), 5, "  -5")),
       {1, 2, 4, -5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, "Ｍ", ""},
      {"plus sign", Crlf(Replace(Numbered(19), 5, "+5")),
       {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, "Ｍ", ""},
      {"empty integer line shifts the rest", Crlf(Replace(Numbered(19), 5, "")),
       {1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0}, "Ｍ", ""},
      {"bad number after an empty line",
       Crlf(Replace(Replace(Numbered(19), 5, ""), 6, "x6")),
       {1, 2, 4, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77}, "Ｍ",
       "dat/my.dat line 6: not a number: \"x6\""},
      {"300-character name", Crlf(Replace(Numbered(19), 3, Repeat("\x96\xBC", 300))),
       {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
       Repeat("名", 300), ""},
      {"empty name", Crlf(Replace(Numbered(19), 3, "")),
       {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, "", ""},
      {"Ctrl-Z ends the file", Crlf(Numbered(10)) + "\x1A" + Crlf({"11", "12"}),
       {1, 2, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Ｍ", ""},
      {"lone LF stays inside a line",
       Crlf(Replace(Replace(Numbered(19), 3, "a\nb"), 4, "4\n99")),
       {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, "a\nb", ""},
      // No CR anywhere: an editor's or dos2unix's file, read with LF ends.
      {"LF line ends without any CR", "1\n2\n" + kFullM + "\n4\n5\n",
       {1, 2, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Ｍ", ""},
      {"CR line ends", "1\r2\r" + kFullM + "\r4\r5\r",
       {1, 2, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Ｍ", ""},
      {"32 bytes at most", Crlf(Replace(Numbered(19), 5, std::string(32, '0') + "7")),
       {1, 2, 4, 0, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, "Ｍ", ""},
      {"2^31 is out of range", Crlf(Replace(Numbered(19), 18, "2147483648")),
       {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 77, 77}, "Ｍ",
       "dat/my.dat line 18: not a number: \"2147483648\""},
      {"-2^31 is in range", Crlf(Replace(Numbered(19), 18, "-2147483648")),
       {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, INT32_MIN, 19}, "Ｍ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGameState();
    // Set after the reset, so that the old values are 77 and not whatever the reset leaves.
    SetSavedIntegers(kOld);
    my.name = "old";
    names[0] = "old";
    Put("dat/my.dat", c.my_dat);
    // A valid name list is always present, so names[0] shows whether the reader got as far as the
    // second file.
    Put("dat/name.dat", kMilua + "\r\n");
    std::string error;
    try {
      LoadSaveData(root_);
    } catch (const InOutError& e) {
      error = e.what();
    }
    EXPECT_EQ(SavedIntegers(), c.integers);
    EXPECT_EQ(my.name, c.name);
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(names[0], "ミルア");
    } else {
      // Compares only the start, because the message goes on to say that a bad copy will be kept.
      EXPECT_EQ(error.substr(0, root_.size() + c.error.size()), root_ + c.error);
      EXPECT_NE(error.find("dat/my.dat.bad"), std::string::npos) << error;
      EXPECT_EQ(names[0], "old");  // name.dat is not read after a failure
    }
  }
}

TEST_F(SaveDataTest, NameListOfTenLinesFillsTheFirstTen) {
  Put("dat/my.dat", Crlf(Numbered(19)));
  Put("dat/name.dat", Crlf({kMilua, "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"}));
  // Slot 10 lies just past the ten lines of the file, so this checks that loading empties unused
  // slots instead of keeping old text.
  names[10] = "stale";
  LoadSaveData(root_);
  EXPECT_EQ(names[0], "ミルア");
  for (int k = 1; k < 10; ++k) EXPECT_EQ(names[k], "n" + std::to_string(k));
  for (int k = 10; k < kNameSlots; ++k) EXPECT_EQ(names[k], "") << k;
}

TEST_F(SaveDataTest, MissingFilesNameThePathAndCause) {
  try {
    LoadSaveData(root_);
    FAIL() << "no error";
  } catch (const InOutError& e) {
    EXPECT_EQ(std::string(e.what()),
              root_ + "dat/my.dat: cannot open: No such file or directory");
  }

  // A missing name list fails only once my.dat has been read in full.
  Put("dat/my.dat", Crlf(Numbered(19)));
  try {
    LoadSaveData(root_);
    FAIL() << "no error";
  } catch (const InOutError& e) {
    EXPECT_EQ(std::string(e.what()),
              root_ + "dat/name.dat: cannot open: No such file or directory");
  }
  // The values of my.dat stay in `my` although the load as a whole threw; 19 is the value on its
  // last line.
  EXPECT_EQ(my.play_count, 19);
}

TEST_F(SaveDataTest, WritesTheSaveAndRecordBytes) {
  my.name = "交響曲１２番";
  SetSavedIntegers({7, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, -1234, 42});
  my.score = 999;  // not saved
  my.distance = 55;
  WriteSaveData(root_);
  EXPECT_EQ(Get("dat/my.dat"),
            "7\r\n-3\r\n" + kSymphony + "\r\n"
            "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"
            "1\r\n0\r\n1\r\n0\r\n-1234\r\n42\r\n");
  EXPECT_EQ(Get("記録.txt"),
            "\x81\x9A\x82\x63\x82\x92\x82\x89\x82\x86\x82\x94\x82\x85\x82\x8C"
            "\x82\x8C\x82\x85\x8B\x4C\x98\x5E\r\n"                   // ★Ｄｒｉｆｔｅｌｌｅ記録
            "\x83\x6E\x83\x43\x83\x58\x83\x52\x83\x41\x81\x46"       // ハイスコア：
            "-1234Pt.\r\n"
            "\x97\xF6\x97\x8E\x89\xBA\x89\xF1\x90\x94\x81\x46"       // 恋落下回数：
            "42\x89\xF1\r\n");                                       // 回
  // No temporary file is left behind, and saving does not create name.dat.
  EXPECT_EQ(Entries("dat"), (std::set<std::string>{"my.dat"}));
}

TEST_F(SaveDataTest, NamesComeBackByteForByte) {
  // Mixes bad trail bytes, unassigned bytes and a second code of ≒, and ends in a lone lead byte.
  // That last byte stands right before the line's CR, which must not be taken as its trail byte.
  const std::string bad_name = "\x81\x20\xA0\xFD\xFE\xFF\x87\x90\x80" + kMilua + "A\x82";
  for (const std::string& name : {kMilua, bad_name, Repeat("\x96\xBC", 300)}) {
    const std::string file = Crlf(Replace(Numbered(19), 3, name));
    Put("dat/my.dat", file);
    // Loading fails without a name list, but an empty one is enough.
    Put("dat/name.dat", "");
    LoadSaveData(root_);
    WriteSaveData(root_);
    EXPECT_EQ(Get("dat/my.dat"), file);
  }
}

// The name is converted before any file is opened for writing, so both the old save and the absent
// record file stay as they were.
TEST_F(SaveDataTest, NameWithoutShiftJisCodeFailsBeforeTouchingTheFile) {
  Put("dat/my.dat", "old");
  my.name = "ミルア\xF0\x9F\x98\x80";
  try {
    WriteSaveData(root_);
    FAIL() << "no error";
  } catch (const InOutError& e) {
    EXPECT_EQ(std::string(e.what()), root_ + "dat/my.dat: cannot write the name: "
                                             "\"\xF0\x9F\x98\x80\" (U+1F600) has no Shift-JIS code");
  }
  EXPECT_EQ(Get("dat/my.dat"), "old");
  EXPECT_EQ(Get("記録.txt"), "(missing)");
}

TEST_F(SaveDataTest, MissingDatFolderFailsOnTheSaveFile) {
  // This remove works only on an empty folder, which dat is after SetUp.
  fs::remove(root_ + "dat");
  try {
    WriteSaveData(root_);
    FAIL() << "no error";
  } catch (const InOutError& e) {
    EXPECT_EQ(std::string(e.what()), root_ + "dat/my.dat: no such folder");
  }
  EXPECT_EQ(Get("記録.txt"), "(missing)");
}

// The save file is written before the record. A failure on my.dat therefore leaves both old files,
// while one on 記録.txt leaves a new my.dat beside the old record.
TEST_F(SaveDataTest, FailedWriteKeepsTheOldFile) {
  const struct {
    int error;
    std::string file;  // the one that fails
    std::string cause;
  } cases[] = {
      {ENOSPC, "dat/my.dat", "disk full"},
      {EACCES, "dat/my.dat", "access denied"},
      {EROFS, "dat/my.dat", "access denied"},
      {ENOSPC, "記録.txt", "disk full"},
  };
  const std::string kNew = Crlf({"0", "0", "", "0", "0", "0", "0", "0", "0", "0",
                                 "0", "0", "0", "0", "0", "0", "0", "5000", "0"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.cause);
    Put("dat/my.dat", "old save");
    Put("記録.txt", "old record");
    ResetGameState();
    my.hiscore = 5000;
    // The hook gets the path about to be written and returns the errno to simulate, or 0 to let
    // the write go ahead.
    SetWriteFaultForTesting([&](const std::string& path) {
      return path == root_ + c.file ? c.error : 0;
    });
    try {
      WriteSaveData(root_);
      FAIL() << "no error";
    } catch (const InOutError& e) {
      EXPECT_EQ(std::string(e.what()), root_ + c.file + ": " + c.cause);
    }
    EXPECT_EQ(Get("dat/my.dat"), c.file == "dat/my.dat" ? "old save" : kNew);
    EXPECT_EQ(Get("記録.txt"), "old record");
    // Both listings also prove that the failed attempt cleaned up its temporary files, in dat and
    // in the root.
    EXPECT_EQ(Entries("dat"), (std::set<std::string>{"my.dat"}));
    EXPECT_EQ(Entries(""), (std::set<std::string>{"dat", "記録.txt"}));
  }
}

// A folder that cannot be synced after the rename: the new file is in place,
// and the error says so rather than that the old one was kept.
TEST_F(SaveDataTest, FailedFolderSyncSaysTheNewFileIsInPlace) {
  const struct {
    std::string folder;  // the one whose sync fails
    SaveError::Written written;
    std::string record;  // 記録.txt afterwards
    const char* says;
  } cases[] = {
      {"dat", SaveError::kSaveFileNotSynced, "old record", "dat/my.dat is in place"},
      {"", SaveError::kRecordFileNotSynced, "", "記録.txt are in place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    Put("dat/my.dat", "old save");
    Put("記録.txt", "old record");
    ResetGameState();
    my.hiscore = 5000;
    // The hook sees folder paths without a trailing slash, so the root must lose its own before
    // the comparison.
    const std::string failing = c.folder.empty() ? root_.substr(0, root_.size() - 1)
                                                 : root_ + c.folder;
    plat::SetFolderSyncFaultForTesting(
        [&](const std::string& folder) { return folder == failing ? EIO : 0; });
    try {
      WriteSaveData(root_);
      FAIL() << "no error";
    } catch (const SaveError& e) {
      EXPECT_EQ(e.written(), c.written);
      EXPECT_NE(WhatWasWritten(e).find(c.says), std::string::npos) << WhatWasWritten(e);
    }
    // TearDown clears only the write hook, so this one has to be cleared here.
    plat::SetFolderSyncFaultForTesting({});
    EXPECT_NE(Get("dat/my.dat"), "old save");
    // A failed sync of dat stops the save before the record is written. A failed sync of the root
    // comes after the record's rename, so the old text is gone.
    if (c.record.empty()) {
      EXPECT_NE(Get("記録.txt"), "old record");
    } else {
      EXPECT_EQ(Get("記録.txt"), c.record);
    }
  }
}

TEST_F(SaveDataTest, ReadOnlyFolderIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Put("dat/my.dat", "old save");
  // Only the folder becomes read-only; my.dat keeps its own permissions and can still be read
  // back. The save is refused because it needs to create a new file in the folder.
  fs::permissions(root_ + "dat", fs::perms::owner_read | fs::perms::owner_exec);
  try {
    WriteSaveData(root_);
    FAIL() << "no error";
  } catch (const InOutError& e) {
    EXPECT_EQ(std::string(e.what()), root_ + "dat/my.dat: access denied");
  }
  EXPECT_EQ(Get("dat/my.dat"), "old save");
  EXPECT_EQ(Get("記録.txt"), "(missing)");
}

TEST_F(SaveDataTest, UnreadableSaveIsKeptAsBadCopy) {
  const std::string damaged =
      Crlf(Replace(Replace(Numbered(19), 5, "12abc"), 18, "5000"));
  Put("dat/my.dat", damaged);
  Put("dat/name.dat", "");
  try {
    LoadSaveData(root_);
    FAIL() << "no error";
  } catch (const InOutError& e) {
    EXPECT_EQ(std::string(e.what()),
              root_ + "dat/my.dat line 5: not a number: \"12abc\"; the file could not "
                      "be read in full, so its unreadable copy will be kept as "
                      "dat/my.dat.bad when the game saves");
  }
  my.hiscore = 300;
  WriteSaveData(root_);
  EXPECT_EQ(Get("dat/my.dat.bad"), damaged);
  EXPECT_EQ(Get("dat/my.dat"),
            Crlf({"1", "2", kFullM, "4", "0", "0", "0", "0", "0", "0", "0", "0",
                  "0", "0", "0", "0", "0", "300", "0"}));

  // The copy is made once; a later save leaves the folder alone.
  fs::remove(root_ + "dat/my.dat.bad");
  WriteSaveData(root_);
  EXPECT_EQ(Entries("dat"), (std::set<std::string>{"my.dat", "name.dat"}));
}

// The first load marks the file as unreadable and the second one clears that mark, so the save
// finds nothing to keep.
TEST_F(SaveDataTest, CleanLoadAndSaveWritesNoBadCopy) {
  Put("dat/my.dat", Crlf(Replace(Numbered(19), 5, "12abc")));
  Put("dat/name.dat", "");
  EXPECT_THROW(LoadSaveData(root_), InOutError);
  Put("dat/my.dat", Crlf(Numbered(19)));
  LoadSaveData(root_);  // the later load is the one that counts
  WriteSaveData(root_);
  EXPECT_EQ(Entries("dat"), (std::set<std::string>{"my.dat", "name.dat"}));
}

// A save killed at any moment leaves my.dat either as it was or as the new
// one, never cut short: every integer line holds the same value.
TEST_F(SaveDataTest, KilledSaveLeavesOldOrNewFile) {
  my.name = "交響曲１２番";
  // Puts a complete save in place first, because the child of the first round may be killed before
  // it has finished one.
  WriteSaveData(root_);
  Put("dat/name.dat", "");
  // The fixed seed repeats the same delays on each run, though the point at which the child is hit
  // still varies.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child loops without end, so it must die with the test process if that one is stopped
      // first.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Each save writes one value into all 18 integer fields, so a mix of two saves would show as
      // unequal lines. Rounds start a million apart: round 3 begins at 3000001.
      for (std::int32_t v = round * 1000000 + 1;; ++v) {
        SetSavedIntegers(std::vector<std::int32_t>(18, v));
        try {
          WriteSaveData(root_);
        } catch (...) {
          // Leaves without returning into the test framework, which the child shares a copy of.
          // The normal exit also makes the WIFSIGNALED check in the parent fail.
          _exit(1);
        }
      }
    }
    // Waits less than 20 milliseconds, so the kill can land at any stage of a save.
    usleep(rng() % 20000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself";

    // The child changed only its own copy of `my`; the reset makes sure that the values checked
    // next come from the file.
    ResetGameState();
    ASSERT_NO_THROW(LoadSaveData(root_));
    // Compares every field with the first line's value, since the parent cannot know which save
    // was the last to finish.
    EXPECT_EQ(SavedIntegers(), std::vector<std::int32_t>(18, my.stat_r)) << round;
    EXPECT_EQ(my.name, "交響曲１２番");
    const std::string bytes = Get("dat/my.dat");
    // Nineteen CRs show that each of the 19 lines has its ending, which equal values alone would
    // not prove.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 19);
  }
}

}  // namespace
