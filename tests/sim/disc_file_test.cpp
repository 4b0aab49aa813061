// SPDX-License-Identifier: MIT
// Disc files: what survives a close, what an interrupted save leaves, what is
// refused, the lock, and what a save keeps of the file it replaces.
#include "simulator/disc_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "sim_test_util.h"
#include "simulator/demo_disc.h"

namespace dervo::sim::test {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so that comparisons with an earlier read are byte for byte. A file that cannot
// be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces whatever the file held, and writes in binary so that line ends reach the disc file
// unchanged.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A disc file whose "disc" holds `key` nesting `open` ... `close` `depth`
// times, with more fields after it.
std::string Nested(const std::string& key, const std::string& open, const std::string& close, size_t depth) {
  // `key` brings its own quotes and colon. The outer object and "disc" are two levels already, so
  // a depth of 6 makes 8 levels and a depth of 7 makes 9.
  std::string text = R"({"format": "dervo-disc", "version": 1, "disc": {)" + key;
  for (size_t i = 0; i < depth; ++i) text += open;
  text += "1";
  for (size_t i = 0; i < depth; ++i) text += close;
  return text + R"(, "loaded": true, "writeProtected": false}, "knobs": {}})";
}

// Changes the first match only. If `from` is absent the test is marked failed and the text comes
// back as it was, so a case cannot quietly test an unedited file.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class DiscFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side out of each other's
    // folders. A folder left under the same name by an earlier run is cleared first.
    dir = fs::temp_directory_path() / ("dervo-disc-" + std::to_string(ProcessId()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "disc.json").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  // Opens `path` and reports the reason if that fails, but does not stop the test: the caller may
  // get null. The returned object holds the file's lock, so it must be destroyed before the same
  // file is opened again.
  std::unique_ptr<DiscFile> Open() {
    std::string why;
    auto file = DiscFile::Open(path, why);
    EXPECT_NE(file, nullptr) << why;
    return file;
  }

  // What the folder holds beside the disc file.
  std::set<std::string> Names() const {
    // Takes in everything in the folder, the disc file and subfolders too. A set makes the
    // comparison independent of the order the system lists them in.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }

  fs::path dir;
  std::string path;
};

TEST_F(DiscFileTest, TheStateRoundTripsThroughJson) {
  for (const RecorderState& state : {DemoState(), SmallState()}) {
    EXPECT_EQ(DiscFromJson(DiscToJson(state), "x"), state);
  }
  // Switches away from plain values one by one, so that a field lost in writing or reading shows
  // up in the comparison of the whole state.
  RecorderState odd = SmallState();
  odd.powerOn = false;
  odd.disc.loaded = false;
  odd.disc.tracks[0].halfTitle = B("41 00 09 88");  // no rendering: kept as bytes alone
  odd.knobs.strict = true;
  odd.knobs.vcom = VcomMode::kSilent;
  odd.knobs.faults.failTransfer = 3;
  odd.knobs.unplugged = true;
  EXPECT_EQ(DiscFromJson(DiscToJson(odd), "x"), odd);
}

TEST_F(DiscFileTest, AMissingFileIsCreatedWithTheDemoDisc) {
  auto file = Open();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Loaded(), DemoState());
  // No Save has been called, so the open itself must have written the new file.
  EXPECT_EQ(DiscFromJson(ReadFile(path), path), DemoState());
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("\"text\": \"Summer Drive Mix\""), std::string::npos) << "titles are readable";
  EXPECT_NE(text.find("\"text\": \"サマー・ドライブ・ミックス\""), std::string::npos);
}

TEST_F(DiscFileTest, AChangeSurvivesClosingAndReopening) {
  {
    auto file = Open();
    // The recorder's save callback borrows the file. The recorder is declared after it and so
    // destroyed first, which keeps the pointer valid for as long as the callback can run.
    DiscFile* raw = file.get();
    Recorder recorder(file->Loaded(), [raw](const RecorderState& s) { return raw->Save(s); });
    // Deletes track 1: the leading 00 of the command comes back as 09, accepted. The twelve tracks
    // become eleven, and the old second track is now the first.
    EXPECT_EQ(ToHex(recorder.Execute(B("00 18 40 FF 01 00 20 10 01 00 00"))), "09 18 40 FF 01 00 20 10 01 00 00");
  }
  // The block's end has closed the first file and released its lock; without that this open would
  // be refused.
  auto file = Open();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->Loaded().disc.tracks.size(), 11u);
  EXPECT_EQ(file->Loaded().disc.tracks[0], DemoState().disc.tracks[1]);
}

TEST_F(DiscFileTest, AnInterruptedSaveLeavesTheOldFileIntact) {
  // Creates the demo disc's file and closes it at once, so that the rounds below can open it.
  Open().reset();
  const std::string before = ReadFile(path);
  RecorderState changed = DemoState();
  // A disc without tracks cannot be mistaken for the demo disc, whichever of the two the file
  // turns out to hold.
  changed.disc.tracks.clear();
  for (SaveStep stop :
       {SaveStep::kCreate, SaveStep::kWrite, SaveStep::kFinishWrite, SaveStep::kSync, SaveStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(stop));
    auto file = Open();
    // The hook answers false at one step, which makes Save give up there. The rounds go from
    // creating the new file up to the rename, the step that would put it in the old one's place.
    file->SetSaveHook([stop](SaveStep step) { return step != stop; });
    EXPECT_FALSE(file->Save(changed));
    EXPECT_EQ(ReadFile(path), before);
    // Closed first, as the lock would refuse the next open. That open also has to cope with
    // whatever the interrupted save left in the folder.
    file.reset();
    EXPECT_EQ(Open()->Loaded(), DemoState()) << "the old disc loads";
  }
  // A save after a crash replaces what the crash left behind, and the
  // crash's new file went at the open before.
  auto file = Open();
  // This is a new DiscFile with no hook set, so the save runs through all its steps.
  EXPECT_TRUE(file->Save(changed));
  EXPECT_EQ(DiscFromJson(ReadFile(path), path), changed);
  EXPECT_EQ(Names(), std::set<std::string>{"disc.json"});
}

TEST_F(DiscFileTest, ASaveThatCannotBeWrittenSaysWhy) {
  auto file = Open();
  const std::string before = ReadFile(path);
  // The folder goes away under the open file: the save has nowhere to write.
  const fs::path moved = dir.string() + "-moved";
  // A folder left by an earlier run would make the rename below fail.
  fs::remove_all(moved);
  fs::rename(dir, moved);
  EXPECT_FALSE(file->Save(SmallState()));
  // Put back before any check, since ReadFile, Names and TearDown all use the old place.
  fs::rename(moved, dir);
  // A search with rfind from position 0 matches at the start only, so this tests the message's
  // first words. The new file's name ends in characters that vary, so only its fixed part is
  // looked for.
  EXPECT_EQ(file->LastError().rfind("cannot create ", 0), 0u) << file->LastError();
  EXPECT_NE(file->LastError().find("disc.json.saving-"), std::string::npos) << file->LastError();
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(Names(), std::set<std::string>{"disc.json"});
}

TEST_F(DiscFileTest, NothingIsLeftBesideTheDiscFile) {
  {
    auto file = Open();
    // Checked while the file is open and therefore locked, again after a save, and once more after
    // the close.
    EXPECT_EQ(Names(), std::set<std::string>{"disc.json"}) << "no lock file beside it";
    EXPECT_TRUE(file->Save(SmallState()));
    EXPECT_EQ(Names(), std::set<std::string>{"disc.json"});
  }
  EXPECT_EQ(Names(), std::set<std::string>{"disc.json"});
}

TEST_F(DiscFileTest, TheLockHoldsThroughEverySave) {
  auto file = Open();
  // A save renames a new file into place, and a lock on the replaced file would not cover the new
  // one. Repeating it also covers a save that starts from a file an earlier save made.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(file->Save(SmallState()));
    EXPECT_EQ(OpenInAnotherProcess(path), kLocked) << "after save " << i;
  }
  // Shows that the refusals above came from this lock and not from the file itself.
  file.reset();
  EXPECT_EQ(OpenInAnotherProcess(path), kOpened);
}

// A crash during a save leaves FILE.saving-XXXXXX; the next open removes it,
// and nothing else.
TEST_F(DiscFileTest, WhatACrashLeftIsRemovedAtTheNextOpen) {
  Open().reset();
  // Near misses of the pattern: five characters after the dash, seven, a space among the six,
  // another disc file's name, no suffix at all, and a lock file. All must stay.
  const std::vector<std::string> kept = {"disc.json.saving-Ab12C",  "disc.json.saving-Ab12Cde",
                                         "disc.json.saving-Ab 2Cd", "other.json.saving-Ab12Cd",
                                         "disc.json.saving",        "disc.json.lock"};
  for (const std::string& name : kept) WriteFile(dir / name, "kept");
  // Six letters or digits after the dash mark a leftover. The name alone decides, so a
  // half-written file and an empty one both go.
  WriteFile(dir / "disc.json.saving-Ab12Cd", "{\"half\": ");
  WriteFile(dir / "disc.json.saving-zz9ZZ0", "");
  // "Folder" has six letters and fits the pattern, but a directory is not something a save leaves
  // behind, so it must stay.
  fs::create_directory(dir / "disc.json.saving-Folder");
  auto file = Open();
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({"disc.json", "disc.json.saving-Folder"});
  EXPECT_EQ(Names(), expected);
}

TEST_F(DiscFileTest, AnythingButARegularFileIsRefused) {
  fs::create_directories(path);  // a directory where the file should be
  std::string why;
  EXPECT_EQ(DiscFile::Open(path, why), nullptr);
  EXPECT_EQ(why, "disc file " + path + ": not a regular file");
  EXPECT_TRUE(fs::is_directory(path));

  // Unlike a missing disc file, which is created, a missing folder is an error. The message ends
  // in the system's own words, so only its start is compared.
  std::string missingDir = (dir / "no" / "such" / "disc.json").string();
  EXPECT_EQ(DiscFile::Open(missingDir, why), nullptr);
  EXPECT_EQ(why.rfind("disc file " + missingDir + ": its folder cannot be reached: ", 0), 0u) << why;
#ifndef _WIN32
  EXPECT_EQ(DiscFile::Open("/dev/null", why), nullptr);
  EXPECT_EQ(why, "disc file /dev/null: not a regular file") << "a device";
#endif
}

// A read-only file: viewed, never written; its disc is write-protected.
TEST_F(DiscFileTest, AFileTheUserMayNotWriteIsOpenedForReading) {
  Open().reset();
  const std::string before = ReadFile(path);
  // Replaces all the permission bits, taking write access from the owner as well.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  {
    auto file = Open();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->ReadOnly());
    // The protection comes from the file's permissions at load. It lets the recorder refuse a
    // change itself, before a save is tried.
    EXPECT_TRUE(file->Loaded().disc.writeProtected);
    DiscFile* raw = file.get();
    Recorder recorder(file->Loaded(), [raw](const RecorderState& s) { return raw->Save(s); });
    // The same delete that is accepted with 09 on a writable file is answered 0A here.
    EXPECT_EQ(ToHex(recorder.Execute(B("00 18 40 FF 01 00 20 10 01 00 00"))), "0A 18 40 FF 01 00 20 10 01 00 00")
        << "a delete is refused as on a write-protected disc";
    EXPECT_EQ(ToHex(recorder.Execute(B("00 18 C3 FF 75 00 00 00"))), "09 18 C3 FF 75 00 00 00") << "play still works";
  }
  // Neither the refused delete nor the accepted play may have touched the file, its permissions or
  // the folder.
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Names(), std::set<std::string>{"disc.json"});
  // With write access given back, the next open must be an ordinary one: being read-only is
  // decided afresh at each open.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_FALSE(Open()->ReadOnly());
}

// Saves land where the disc file was when it was opened.
TEST_F(DiscFileTest, ARelativeNameIsResolvedOnce) {
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directory(elsewhere);
  // The current directory belongs to the whole process, so it is remembered here and restored
  // below, before TearDown removes the folders.
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  std::string why;
  auto file = DiscFile::Open("disc.json", why);
  // Moves away between the open and the save. A save that used the relative name again would put
  // its file in `elsewhere`, which the last check requires to be empty.
  fs::current_path(elsewhere);
  ASSERT_NE(file, nullptr) << why;
  EXPECT_EQ(file->Path(), "disc.json") << "named as the user named it";
  EXPECT_TRUE(file->Save(SmallState())) << file->LastError();
  fs::current_path(home);
  EXPECT_EQ(DiscFromJson(ReadFile(path), path), SmallState());
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

#ifndef _WIN32
// Another user's link, planted where an older save wrote its new file and
// its lock, is never written through.
TEST_F(DiscFileTest, ALinkPlantedBesideTheFileIsNeverFollowed) {
  Open().reset();
  const fs::path victim = dir / "victim";
  WriteFile(victim, "precious");
  fs::create_symlink(victim, path + ".saving");
  // The link's target does not exist, so opening the lock name with leave to create would make
  // that file. The check after the save shows that it was not made.
  fs::create_symlink(dir / "created-through-the-lock", path + ".lock");
  {
    auto file = Open();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Save(SmallState())) << file->LastError();
  }
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_FALSE(fs::exists(dir / "created-through-the-lock"));
  // The link must not be followed, and it must not be removed or replaced either.
  EXPECT_TRUE(fs::is_symlink(path + ".saving"));
  EXPECT_EQ(DiscFromJson(ReadFile(path), path), SmallState());
}

TEST_F(DiscFileTest, ASaveKeepsTheModeAndTheOwner) {
  Open().reset();
  ::chmod(path.c_str(), 0600);
  // Root may give the file to anyone: then the owner is kept as well.
  const bool root = ::geteuid() == 0;
  if (root) {
    // A save makes a new file, which would normally belong to the user running the test. Other ids
    // than root's show whether the old owner is carried over.
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
  }
  // Taken after any change of owner, so the same comparison serves root and ordinary users.
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    auto file = Open();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Save(SmallState())) << file->LastError();
    ::chmod(path.c_str(), 0640);  // changed while open: the next save keeps that
    EXPECT_TRUE(file->Save(DemoState())) << file->LastError();
  }
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The mask drops the file-type bits that st_mode also holds. The expected mode is the one set
  // between the two saves, not the 0600 from before the open.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (root) {
    EXPECT_EQ(after.st_uid, 1234u);
  }
}

// A disc file given through a link is edited at the link's target.
TEST_F(DiscFileTest, ALinkedDiscFileIsEditedAtItsTarget) {
  Open().reset();
  const std::string link = (dir / "link.json").string();
  // The target is a relative name, which is looked up from the link's own folder and not from the
  // current directory.
  fs::create_symlink("disc.json", link);
  {
    std::string why;
    auto file = DiscFile::Open(link, why);
    ASSERT_NE(file, nullptr) << why;
    EXPECT_EQ(file->Path(), link);
    EXPECT_TRUE(file->Save(SmallState())) << file->LastError();
    // The file was opened through the link, yet the other process is refused under the target's
    // name. Two names for one file therefore cannot give two recorders.
    EXPECT_EQ(OpenInAnotherProcess(path), kLocked) << "the target is what is locked";
  }
  // Renaming the new file onto the link's name would have turned the link into a regular file and
  // left the target with the old disc.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(DiscFromJson(ReadFile(path), path), SmallState());
  EXPECT_EQ(Names(), (std::set<std::string>{"disc.json", "link.json"}));

  // A plain missing name gets a new demo disc, but a link to a missing file is refused, so that no
  // file appears in a place the user did not name.
  const std::string dangling = (dir / "dangling.json").string();
  fs::create_symlink(dir / "nowhere.json", dangling);
  std::string why;
  EXPECT_EQ(DiscFile::Open(dangling, why), nullptr);
  EXPECT_EQ(why, "disc file " + dangling + ": a link to a file that does not exist");
  EXPECT_FALSE(fs::exists(dir / "nowhere.json")) << "no file is created at a link's target";
}

// A FIFO would block the open for ever, with the library's lock held.
TEST_F(DiscFileTest, AFifoIsRefusedWithoutWaiting) {
  // The fixture's folder is still empty, so the FIFO takes the disc file's own name. The link
  // checks that the refusal looks at what the name leads to.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::string link = (dir / "fifo-link.json").string();
  fs::create_symlink(path, link);
  for (const std::string& name : {path, link}) {
    // Runs on its own thread so that an open that blocks shows up as a timeout and does not hang
    // the whole test program.
    auto opening = std::async(std::launch::async, [name] {
      std::string why;
      return DiscFile::Open(name, why) == nullptr ? why : std::string("opened");
    });
    if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << name << ": the open waits on the FIFO";
      // A reader blocked on a FIFO goes on once someone opens it for writing. Without this the
      // get() below would wait for ever. The non-blocking open fails if no reader is there, hence
      // the check before the close.
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // lets it go
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(opening.get(), "disc file " + name + ": not a regular file");
  }
}

// In a folder the user may not write, the disc file is still viewed.
TEST_F(DiscFileTest, AFileInAFolderTheUserMayNotWriteIsViewed) {
  Open().reset();
  const std::string before = ReadFile(path);
  ::chmod(dir.string().c_str(), 0555);
  // With mode 0555 no new file can be made in the folder, and a save needs one, so the disc file
  // is opened read-only although its own permissions allow writing.
  EXPECT_EQ(OpenInAnotherProcess(path, true), kOpenedReadOnly);
  ::chmod(dir.string().c_str(), 0755);
  // The folder is writable again by now, which TearDown needs to remove it.
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(Names(), std::set<std::string>{"disc.json"});
}
#endif

TEST_F(DiscFileTest, BadFilesAreRefusedAndLeftUntouched) {
  nlohmann::json good = nlohmann::json::parse(DiscToJson(SmallState()));
  // Each case edits a fresh copy of the good file, so it holds one fault only. A field given twice
  // cannot be made this way, as a JSON object keeps one value for a key; those cases edit the
  // dumped text with Replaced.
  auto with = [&](auto change) {
    nlohmann::json j = good;
    change(j);
    return j.dump(2);
  };
  struct Case {
    // `text` is the whole file and `message` a part of the expected error, which names the field
    // at fault by its path.
    std::string what, text, message;
  } cases[] = {
      {"empty", "", "not JSON"},
      {"not JSON", "{\"format\": \"dervo-disc\", ", "not JSON: parse error"},
      {"not a disc file", "[1, 2, 3]", "expected an object"},
      {"another format", with([](auto& j) { j["format"] = "mixtape"; }), "not a disc file"},
      {"unknown version", with([](auto& j) { j["version"] = 7; }), "version: unknown version 7"},
      {"unknown field", with([](auto& j) { j["disc"]["writeProtect"] = true; }), "disc.writeProtect: unknown field"},
      {"no recording format", with([](auto& j) { j["disc"]["tracks"][2]["formatCode"] = "0x91"; }),
       "disc.tracks[2] (track 3).formatCode: 0x91 is not a recording format"},
      {"a track of no length", with([](auto& j) { j["disc"]["tracks"][0]["frames"] = 0; }),
       "disc.tracks[0] (track 1).frames: 0 is out of range"},
      {"a negative length", with([](auto& j) { j["disc"]["tracks"][0]["frames"] = -5; }), "must not be negative"},
      {"more tracks than the disc holds", with([](auto& j) { j["disc"]["capacityFrames"] = 1000; }),
       "disc.tracks: the tracks need 110 clusters, more than the 5 the disc holds"},
      {"position on a track that does not exist", with([](auto& j) { j["recorder"]["playback"]["track"] = 4; }),
       "recorder.playback.track: 4 is out of range (0 to 3)"},
      {"text and bytes disagree", with([](auto& j) { j["disc"]["title"]["half"]["text"] = "Dusk"; }),
       "disc.title.half: \"text\" and \"hex\" disagree (hex reads \"Disc\")"},
      {"bad hex", with([](auto& j) { j["disc"]["tracks"][1]["title"]["full"]["hex"] = "4G"; }),
       "disc.tracks[1] (track 2).title.full.hex: not hex pairs"},
      {"a title too long", with([](auto& j) {
         // Two hex digits make a byte, so this is 1794 bytes, one more than allowed. The whole
         // title object is replaced, so no "text" is left to disagree with the hex.
         j["disc"]["title"]["full"] = {{"hex", std::string(1794 * 2, 'A')}};
       }),
       "disc.title.full: 1794 bytes, more than the 1793 the recorder holds"},
      {"text the recorder cannot store", with([](auto& j) {
         // Only "text" is given, so the title has to be encoded, and the tab has no code on the
         // recorder.
         j["disc"]["title"]["half"] = {{"text", "tab\tinside"}};
       }),
       "disc.title.half.text: \"tab\tinside\" has characters the recorder cannot store"},
      // Refused while parsing: the arrays would be copied level by level, on
      // the host's stack, as the object that holds them grows.
      {"arrays nested far deeper than the format", Nested("\"tracks\": ", "[", "]", 100000),
       "disc.tracks[0][0][0][0][0][0]: nested deeper than 8 levels"},
      {"objects nested far deeper than the format", Nested("\"title\": ", "{\"a\": ", "}", 100000),
       "disc.title.a.a.a.a.a.a: nested deeper than 8 levels"},
      {"one level deeper than allowed", Nested("\"title\": ", "{\"a\": ", "}", 7),
       "disc.title.a.a.a.a.a.a: nested deeper than 8 levels"},
      {"as deep as allowed: refused for what it holds", Nested("\"title\": ", "{\"a\": ", "}", 6),
       "disc.title.a: unknown field"},
      {"a signed hex number", with([](auto& j) { j["disc"]["tracks"][0]["formatCode"] = "0x-FFFFFFFFFFFFFFFF"; }),
       "disc.tracks[0] (track 1).formatCode: \"0x-FFFFFFFFFFFFFFFF\" is not a hex number"},
      {"a hex number with a plus", with([](auto& j) { j["disc"]["tracks"][0]["attribute"] = "0x+1"; }),
       "disc.tracks[0] (track 1).attribute: \"0x+1\" is not a hex number"},
      {"a hex number with a space", with([](auto& j) { j["disc"]["tracks"][0]["attribute"] = "0x 1"; }),
       "disc.tracks[0] (track 1).attribute: \"0x 1\" is not a hex number"},
      {"a hex number past 64 bits", with([](auto& j) { j["disc"]["capacityFrames"] = "0x10000000000000001"; }),
       "disc.capacityFrames: 0x10000000000000001 is out of range"},
      {"a field given twice", Replaced(good.dump(), "\"loaded\":true", "\"loaded\":true,\"loaded\":false"),
       "disc.loaded: given twice"},
      {"a track's field given twice", Replaced(good.dump(), "\"frames\":86", "\"frames\":86,\"frames\":87"),
       "disc.tracks[1].frames: given twice"},
      {"a field given twice among many",
       Replaced(good.dump(), "\"loaded\":true",
                [] {
                  // Adds x0 to x39 and then x7 again, so the repeat lies far from the first one.
                  // The extra names are unknown fields too, but the repeat is what must be
                  // reported.
                  std::string many = "\"loaded\":true";
                  for (int i = 0; i < 40; ++i) many += ",\"x" + std::to_string(i) + "\":0";
                  return many + ",\"x7\":1";
                }()),
       "disc.x7: given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.text);
    std::string why;
    EXPECT_EQ(DiscFile::Open(path, why), nullptr);
    // The message must begin its account with the file's name, so that a user with several discs
    // knows which one was refused.
    EXPECT_NE(why.find("disc file " + path + ": "), std::string::npos) << why;
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    // A refused file may still be worth mending by hand, so it must keep every byte, even where it
    // was empty or cut short.
    EXPECT_EQ(ReadFile(path), c.text) << "never overwritten";
  }
}

// Found by the disc-file fuzzer: a number too large for JSON made the parser
// throw out_of_range, which left the loader as no DiscFileError at all.
TEST_F(DiscFileTest, ANumberTooLargeForJsonIsRefusedNotThrown) {
  std::string text = DiscToJson(SmallState());
  const size_t at = text.find("\"frames\": 17667");
  // Stops the test if the text is not found, since replacing at npos would itself throw
  // out_of_range.
  ASSERT_NE(at, std::string::npos);
  // 21E715 is well-formed JSON but far beyond the largest double, about 1.8E308, so the number
  // itself overflows in the parser.
  text.replace(at, std::string("\"frames\": 17667").size(), "\"frames\": 21E715");
  // DiscFromJson reports the overflow as a DiscFileError, and DiscFile::Open turns it into null
  // and a message. Both ways in are checked.
  EXPECT_THROW(DiscFromJson(text, "big.json"), DiscFileError);
  WriteFile(path, text);
  std::string why;
  EXPECT_EQ(DiscFile::Open(path, why), nullptr);
  EXPECT_NE(why.find("not JSON: number overflow"), std::string::npos) << why;
}

TEST_F(DiscFileTest, ATitleGivenAsTextIsStoredAsTheRecorderWould) {
  nlohmann::json j = nlohmann::json::parse(DiscToJson(SmallState()));
  // Each title object is replaced whole and has no "hex", so the stored bytes come from the text
  // alone.
  j["disc"]["title"]["half"] = {{"text", "ｻｸﾗ"}};
  j["disc"]["title"]["full"] = {{"text", "サクラ①"}};
  WriteFile(path, j.dump());
  auto file = Open();
  ASSERT_NE(file, nullptr);
  // Half-width katakana take one byte each, so three characters give three bytes. The full-width
  // title's four characters take two bytes each, in the recorder's private codes.
  EXPECT_EQ(ToHex(file->Loaded().disc.halfTitle), "BB B8 D7");
  EXPECT_EQ(ToHex(file->Loaded().disc.fullTitle), "F9 AB F9 A5 F9 DF F6 C9");
}

TEST_F(DiscFileTest, ALockedFileCannotBeOpenedTwice) {
  auto first = Open();
  std::string why;
  // The lock also holds within one process: a second open is refused while `first` lives, and the
  // message says why.
  EXPECT_EQ(DiscFile::Open(path, why), nullptr);
  EXPECT_EQ(why, "disc file " + path + ": in use by another simulated recorder (locked)");

  EXPECT_EQ(OpenInAnotherProcess(path), kLocked) << "another process meets the same lock";

  // Ends the first recorder's hold. The other process can then open the file, and so can this one
  // once that process is done.
  first.reset();
  EXPECT_EQ(OpenInAnotherProcess(path), kOpened) << "closing releases the lock";
  EXPECT_NE(Open(), nullptr);
}

}  // namespace
}  // namespace dervo::sim::test
