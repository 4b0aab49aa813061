// The note a running dervo serve leaves for its recorder: found for the same
// recorder however it is named, gone with its server, and never believed when
// its process is dead or its folder is not the user's own.
#include "app/serve_note.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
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

TEST_F(ServeNoteTest, ANoteOfADeadProcessOrOfAnotherRecorderIsNotBelieved) {
  std::string path;
  {
    const ServeNote note("usb:1:5", "http://127.0.0.1:8123/");
    ASSERT_TRUE(ServingPage("usb:1:5"));
    // The note's file: the only one in the folder.
    const std::string list = folder_ + "/list";
    std::system(("ls '" + folder_ + "/dervo' > '" + list + "'").c_str());
    std::ifstream names(list);
    std::getline(names, path);
    path = folder_ + "/dervo/" + path;
  }
  const auto write = [&](const std::string& text) { std::ofstream(path) << text; };
  struct Case {
    const char* what;
    std::string text;
    bool believed;
  };
  const Case cases[] = {
      {"a live process", std::to_string(getpid()) + "\nhttp://127.0.0.1:8123/\nusb:1:5\n", true},
      {"a dead process", "999999999\nhttp://127.0.0.1:8123/\nusb:1:5\n", false},
      {"another recorder", std::to_string(getpid()) + "\nhttp://127.0.0.1:8123/\nusb:1:6\n", false},
      {"an address with an escape", std::to_string(getpid()) + "\nhttp://127.0.0.1:8123/\x1b[2J\nusb:1:5\n", false},
      {"not an address", std::to_string(getpid()) + "\nfile:///etc/passwd\nusb:1:5\n", false},
      {"a pid that is no number", "12ab\nhttp://127.0.0.1:8123/\nusb:1:5\n", false},
      {"cut short", std::to_string(getpid()) + "\n", false},
  };
  for (const Case& c : cases) {
    write(c.text);
    EXPECT_EQ(ServingPage("usb:1:5").has_value(), c.believed) << c.what;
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
