// SPDX-License-Identifier: MIT
// The note a running dervo serve leaves for its recorder: found for the same
// recorder however it is named, gone with its server, and never believed when
// its process is gone (its id perhaps another process's now), when it is no
// regular file, or when its folder is not the user's own.
#include "app/serve_note.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace dervo::app {
namespace {

class ServeNoteTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/dervo-note-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime) saved_ = runtime;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    disc_ = folder_ + "/disc.json";
    std::ofstream(disc_) << "{}";
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  // The file of the note for `device`, found by leaving one (and taking it away).
  std::string NoteFile(const std::string& device) {
    const std::string notes = folder_ + "/dervo";
    std::set<std::string> before;
    if (std::filesystem::exists(notes)) {
      for (const auto& entry : std::filesystem::directory_iterator(notes)) before.insert(entry.path().string());
    }
    const ServeNote note(device, "http://127.0.0.1:8123/");
    for (const auto& entry : std::filesystem::directory_iterator(notes)) {
      if (!before.count(entry.path().string())) return entry.path().string();
    }
    ADD_FAILURE() << "no note was left for " << device;
    return notes + "/missing";
  }

  std::string folder_, disc_;
  std::optional<std::string> saved_;
};

TEST_F(ServeNoteTest, IsFoundForTheSameRecorderHoweverNamedAndGoesWithItsServer) {
  {
    const ServeNote note("sim:" + disc_, "http://127.0.0.1:8123/");
    EXPECT_EQ(ServingPage("sim:" + disc_), "http://127.0.0.1:8123/");
    EXPECT_EQ(ServingPage("sim:" + folder_ + "/./disc.json"), "http://127.0.0.1:8123/");
    EXPECT_EQ(ServingPage("sim:" + folder_ + "/other.json"), std::nullopt);
    EXPECT_EQ(ServingPage("sim:"), std::nullopt);
    struct stat info {};
    ASSERT_EQ(stat((folder_ + "/dervo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(ServingPage("sim:" + disc_), std::nullopt);
}

// When this process started, as /proc/self/stat gives it (field 22).
std::string OwnStart() {
  std::ifstream file("/proc/self/stat");
  std::string line;
  std::getline(file, line);
  std::istringstream fields(line.substr(line.rfind(')') + 1));
  std::string field;
  for (int number = 3; number <= 22; ++number) fields >> field;
  return field;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

TEST_F(ServeNoteTest, ANoteIsBelievedOnlyFromTheLiveServerThatWroteIt) {
  const std::string path = NoteFile("usb:1:5");
  const std::string me = std::to_string(getpid()) + "\n" + OwnStart() + "\n";
  const std::string rest = "http://127.0.0.1:8123/\nusb:1:5\n";
  struct Case {
    const char* what;
    std::string text;
    bool believed;
    bool kept;  // a note that is not believed and stays
  };
  const Case cases[] = {
      {"this process, as it wrote it", me + rest, true, true},
      {"a dead process", "999999999\n" + OwnStart() + "\n" + rest, false, false},
      // The process id of a server that died, now another process's.
      {"a process that started at another time",
       std::to_string(getpid()) + "\n" + std::to_string(std::stoull(OwnStart()) + 1) + "\n" + rest, false, false},
      {"no start time (as servers wrote notes before)", std::to_string(getpid()) + "\n" + rest, false, false},
      {"another recorder", me + "http://127.0.0.1:8123/\nusb:1:6\n", false, true},
      {"an address with an escape", me + "http://127.0.0.1:8123/\x1b[2J\nusb:1:5\n", false, true},
      {"not an address", me + "file:///etc/passwd\nusb:1:5\n", false, true},
      {"a pid that is no number", "12ab\n" + OwnStart() + "\n" + rest, false, false},
      {"cut short", me, false, false},
      {"more than a note", me + rest + std::string(10000, '#') + "\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path) << c.text;
    EXPECT_EQ(ServingPage("usb:1:5").has_value(), c.believed);
    EXPECT_EQ(Exists(path), c.believed || c.kept) << "a stale note is taken away when it is seen";
  }
}

// What is at a note's place and no note: read as none, at once, and taken
// away. A note's text is waiting in the FIFO and in the file the link names.
TEST_F(ServeNoteTest, ALinkAFifoOrAFolderAtTheNotesPlaceIsNoNote) {
  const std::string path = NoteFile("usb:1:5");
  const std::string elsewhere = folder_ + "/elsewhere";
  const std::string text = std::to_string(getpid()) + "\n" + OwnStart() + "\nhttp://127.0.0.1:8123/\nusb:1:5\n";
  std::ofstream(elsewhere) << text;
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  int fifo = -1;
  const Case cases[] = {
      {"a link to a note", [&] { ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); }},
      {"a FIFO with a note in it",
       [&] {
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         // Held open for writing, so that an open for reading would not wait.
         fifo = open(path.c_str(), O_RDWR | O_NONBLOCK);
         ASSERT_GE(fifo, 0);
         ASSERT_EQ(write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
       }},
      {"a folder", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    EXPECT_EQ(ServingPage("usb:1:5"), std::nullopt);
    if (fifo >= 0) close(fifo);
    fifo = -1;
    EXPECT_FALSE(Exists(path));
    std::system(("rm -rf '" + path + "'").c_str());
  }
}

TEST_F(ServeNoteTest, AServerThatStartsTakesAwayTheNotesOfServersThatAreGone) {
  const std::string stale = NoteFile("usb:1:5");
  const std::string live = NoteFile("usb:1:6");
  const std::string rest = "http://127.0.0.1:8123/\nusb:1:5\n";
  std::ofstream(stale) << "999999999\n" + OwnStart() + "\n" + rest;
  std::ofstream(live) << std::to_string(getpid()) + "\n" + OwnStart() + "\nhttp://127.0.0.1:8124/\nusb:1:6\n";
  const std::string killed = stale + ".new-999999999";  // a server killed while it wrote its note
  const std::string writing = live + ".new-" + std::to_string(getpid());
  std::ofstream(killed) << rest;
  std::ofstream(writing) << rest;
  const std::string other = folder_ + "/dervo/not-a-note";
  std::ofstream(other) << "999999999\n";
  {
    const ServeNote note("usb:1:7", "http://127.0.0.1:8125/");
    EXPECT_FALSE(Exists(stale));
    EXPECT_FALSE(Exists(killed));
    EXPECT_TRUE(Exists(live));
    EXPECT_TRUE(Exists(writing)) << "a live process may be writing it";
    EXPECT_TRUE(Exists(other)) << "only what the notes' names look like is touched";
    EXPECT_EQ(ServingPage("usb:1:6"), "http://127.0.0.1:8124/");
  }
}

TEST_F(ServeNoteTest, AFolderOthersMayWriteIsNotUsed) {
  const std::string notes = folder_ + "/dervo";
  ASSERT_EQ(mkdir(notes.c_str(), 0777), 0);
  ASSERT_EQ(chmod(notes.c_str(), 0777), 0);
  // The note goes to the fallback folder instead, never into this one.
  const ServeNote note("usb:1:5", "http://127.0.0.1:8123/");
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + notes + "')\"").c_str()), 0) << "a note went into a shared folder";
}

}  // namespace
}  // namespace dervo::app
