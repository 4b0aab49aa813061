// SPDX-License-Identifier: MIT
// Files the tool saves for the user: whole or not at all, with the mode (and,
// where the process may keep it, the owner) of the file they replace; a file
// the user may not write is refused with the reason and left as it was.
#include "app/saved_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/failure.h"

namespace dervo::app {
namespace {

namespace fs = std::filesystem;

class SavedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/dervo-saved-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    file_ = folder_ + "/export.csv";
  }
  void TearDown() override {
    chmod(folder_.c_str(), 0700);
    fs::remove_all(folder_);
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  // Every name in the folder but those given.
  std::vector<std::string> Others(std::initializer_list<std::string> known) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
    }
    return names;
  }
  // The message of the Failure `save` throws, or "" when it throws none.
  static std::string Refusal(const std::function<void()>& save) {
    try {
      save();
    } catch (const Failure& e) {
      return e.what();
    }
    return "";
  }

  std::string folder_, file_;
};

TEST_F(SavedFileTest, ReplacesWholeKeepingTheMode) {
  Write(file_, "old", 0640);
  SaveFileWhole(file_, "new text\n");
  EXPECT_EQ(Read(file_), "new text\n");
  struct stat info {};
  ASSERT_EQ(stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Others({"export.csv"}), std::vector<std::string>{});
}

TEST_F(SavedFileTest, ANewFileGetsTheModeTheUmaskLeaves) {
  const mode_t mask = umask(027);
  SaveFileWhole(file_, "new");
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Read(file_), "new");
}

// A link is followed to the file it names, which is replaced; the link stays.
TEST_F(SavedFileTest, ALinkIsFollowedToItsFile) {
  const std::string target = folder_ + "/target.csv";
  Write(target, "old", 0600);
  ASSERT_EQ(symlink("target.csv", file_.c_str()), 0);
  SaveFileWhole(file_, "new");
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(Read(target), "new");
}

// What may not be written is refused with the reason, and stays as it was
// (root included: a file with no write permission is read-only for root too).
TEST_F(SavedFileTest, AFileTheUserMayNotWriteIsRefusedWithTheReason) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a read-only file", [&] { Write(file_, "old", 0444); }, "it is read-only (mode 0444)"},
      {"a file no one may write but whose folder may be written", [&] { Write(file_, "old", 0400); },
       "it is read-only (mode 0400)"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0); }, "not a regular file"},
      {"a folder", [&] { ASSERT_EQ(mkdir(file_.c_str(), 0700), 0); }, "not a regular file"},
      {"a link to nothing", [&] { ASSERT_EQ(symlink("missing.csv", file_.c_str()), 0); },
       "a link to a file that does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const fs::file_status before = fs::symlink_status(file_);
    EXPECT_EQ(Refusal([&] { SaveFileWhole(file_, "new"); }), "cannot write \"" + file_ + "\": " + c.reason);
    EXPECT_EQ(fs::symlink_status(file_).type(), before.type());
    if (fs::is_regular_file(file_)) {
      EXPECT_EQ(Read(file_), "old");
    }
    EXPECT_EQ(Others({"export.csv"}), std::vector<std::string>{}) << "nothing is left beside it";
    fs::remove_all(file_);
  }
}

TEST_F(SavedFileTest, AFolderTheUserMayNotWriteIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  Write(file_, "old", 0644);
  ASSERT_EQ(chmod(folder_.c_str(), 0500), 0);
  EXPECT_EQ(Refusal([&] { SaveFileWhole(file_, "new"); }),
            "cannot write \"" + file_ + "\": this user may not write its folder " + folder_ + ": Permission denied");
  EXPECT_EQ(Read(file_), "old");
}

// Another user's file in a folder both may write: replaced only by a process
// that may give it back to its owner, who keeps it.
TEST_F(SavedFileTest, AnotherUsersFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
  constexpr uid_t kNobody = 65534;
  Write(file_, "old", 0644);
  ASSERT_EQ(chown(file_.c_str(), kNobody, kNobody), 0);
  SaveFileWhole(file_, "new");
  struct stat info {};
  ASSERT_EQ(stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(Read(file_), "new");
}

// A save killed part way leaves its new file beside the old one; the next save
// takes it away, but not one that a save under way holds, nor another file's.
TEST_F(SavedFileTest, WhatAKilledSaveLeftIsTakenAwayByTheNext) {
  Write(file_, "old", 0644);
  const std::string killed = file_ + ".saving-Ab12Cd";
  const std::string underWay = file_ + ".saving-Xy34Zw";
  const std::string other = folder_ + "/other.csv.saving-Ab12Cd";
  for (const std::string& path : {killed, underWay, other}) Write(path, "half", 0644);
  const int held = open(underWay.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  SaveFileWhole(file_, "new");
  close(held);
  EXPECT_EQ(Read(file_), "new");
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(underWay));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace dervo::app
