// SPDX-License-Identifier: MIT
// The sim backend behind the transport's seven functions: the status record,
// the pending answer, the knobs, Vcom, names, the trace and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "DervoUSB.h"
#include "app/utf8.h"
#include "sim_test_util.h"
#include "simulator/demo_disc.h"
#include "simulator/disc_file.h"
#include "simulator/disc_format.h"
#include "usb/registry.h"
#include "usb/sim/sim_control.h"

namespace dervo::sim::test {
namespace {

namespace fs = std::filesystem;
namespace control = dervo::usb::sim;

// One simulated recorder spoken to transfer by transfer.
struct Pipe {
  // Pipe has no destructor and closes nothing, so copies are harmless. A test that depends on the
  // close, to free a disc file's lock or to save it, calls HaluUsbClose itself.
  DeviceHandle handle = 0;

  std::string Status() const {
    // The EE filler makes any byte that the backend counts but does not write show up in the text.
    uint8_t record[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t received = 0;
    if (HaluUsbControlRecive(handle, DERVO_REQUEST_STATUS, record, DERVO_STATUS_RECORD_SIZE, &received) == 0)
      return "failed";
    return ToHex(record, received);
  }
  bool Send(std::string_view hex) const {
    const Bytes frame = B(hex);
    return HaluUsbControlSend(handle, DERVO_REQUEST_AVC_COMMAND, frame.data(), static_cast<uint32_t>(frame.size())) !=
           0;
  }
  // Gives an empty string when the transfer works but nothing waits, and "failed" when the
  // transfer itself fails. `length` must not exceed the 600 bytes of the buffer.
  std::string Read(uint32_t length = 512) const {
    uint8_t buffer[600];
    uint32_t received = 0;
    if (HaluUsbControlRecive(handle, DERVO_REQUEST_AVC_RESPONSE, buffer, length, &received) == 0) return "failed";
    return ToHex(buffer, received);
  }
  // One whole exchange as the library runs it, INTERIM answers skipped.
  std::string Exchange(std::string_view hex) const {
    if (!Send(hex)) return "send failed";
    // Polls that find nothing and INTERIM answers draw on the same 100 rounds, and there is no
    // pause between them. A long latencyMs could therefore use them up and end in "no answer".
    for (int round = 0; round < 100; ++round) {
      const std::string status = Status();
      // Compares the two leading bytes alone, as the length after them differs from answer to
      // answer.
      if (status.rfind("01 81", 0) != 0) continue;
      const std::string answer = Read();
      if (answer.rfind("0F", 0) != 0) return answer;
    }
    return "no answer";
  }
};

// Why this thread's last open failed, as the transport says it.
std::string OpenReason() {
  // Zeroed first, so the result is an empty string if the call writes nothing. The reason belongs
  // to the calling thread's last open, so ask on the same thread and before the next open.
  char why[1024] = {};
  HaluUsbGetOpenError(why, sizeof why);
  return why;
}

// Uses EXPECT because ASSERT works only in functions that return void. After a failed open the
// test goes on with whatever handle is in the pipe.
Pipe OpenPipe(const std::string& name) {
  Pipe pipe;
  EXPECT_EQ(HaluUsbOpen(name.c_str(), &pipe.handle), 1u) << OpenReason();
  return pipe;
}

class SimBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the simulated recorders a test names: real ones would be listed first.
    SetEnvironment("DERVO_SIM", nullptr);
    // Cleared for each test, since some tests set these variables and TearDown does not restore
    // them.
    SetEnvironment("DERVO_USB_IDS", nullptr);
    SetEnvironment("DERVO_USB_TRACE", nullptr);
    // The process id keeps test processes that run side by side out of each other's folder.
    // Removing it first clears what an earlier run with the same id left behind.
    dir = fs::temp_directory_path() / ("dervo-sim-" + std::to_string(ProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string File(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(SimBackend, TheStatusRecordAnnouncesThePendingAnswer) {
  Pipe pipe = OpenPipe("sim:");
  EXPECT_EQ(pipe.Status(), "00 00 00 00");
  // An empty read is a success with zero bytes, which is why this is not "failed".
  EXPECT_EQ(pipe.Read(), "") << "nothing waits";
  ASSERT_TRUE(pipe.Send("00 18 08 80 00 01 00"));
  EXPECT_EQ(pipe.Status(), "01 81 07 00");
  EXPECT_EQ(pipe.Status(), "01 81 07 00") << "asking again changes nothing";
  EXPECT_EQ(pipe.Read(), "09 18 08 80 00 01 00");
  EXPECT_EQ(pipe.Status(), "00 00 00 00");

  // A 512-byte answer announces 00 02.
  ASSERT_TRUE(control::ModifyState(pipe.handle, [](RecorderState& s) { s.disc.halfTitle.assign(600, 0x41); }));
  // The 600-byte title is longer than a whole frame, so the answer stops at 512 bytes: 0x0200, low
  // byte first.
  ASSERT_TRUE(pipe.Send("00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 00 00 00"));
  EXPECT_EQ(pipe.Status(), "01 81 00 02");
  EXPECT_EQ(HaluUsbClose(pipe.handle), 1u);
}

TEST_F(SimBackend, LatencyAndInterimKnobs) {
  Pipe pipe = OpenPipe("sim:");
  Knobs knobs;
  // The first two polls after a command report nothing and the third announces the answer. The
  // delay applies once per command: the INTERIM answers and the final one follow each other
  // without new empty polls.
  knobs.latencyPolls = 2;
  knobs.interimAnswers = 2;
  ASSERT_TRUE(control::SetKnobs(pipe.handle, knobs));
  ASSERT_TRUE(pipe.Send("00 18 08 80 00 01 00"));
  EXPECT_EQ(pipe.Status(), "00 00 00 00");
  EXPECT_EQ(pipe.Status(), "00 00 00 00");
  EXPECT_EQ(pipe.Status(), "01 81 07 00");
  EXPECT_EQ(pipe.Read(), "0F 18 08 80 00 01 00");
  EXPECT_EQ(pipe.Status(), "01 81 07 00");
  EXPECT_EQ(pipe.Read(), "0F 18 08 80 00 01 00");
  // Read without asking for the status first: the announcement is information, not a condition for
  // the read.
  EXPECT_EQ(pipe.Read(), "09 18 08 80 00 01 00");
  EXPECT_EQ(pipe.Status(), "00 00 00 00");

  // SetKnobs takes the whole set, so starting from fresh Knobs switches off the polls and INTERIM
  // answers from above.
  knobs = Knobs{};
  knobs.latencyMs = 40;
  ASSERT_TRUE(control::SetKnobs(pipe.handle, knobs));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(pipe.Send("00 18 08 80 00 01 00"));
  std::string status = pipe.Status();
  // The empty record is certain only if the poll came back within the 40 ms. On a slow machine the
  // answer may already be due, and then this check is skipped.
  if (std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(40)) {
    EXPECT_EQ(status, "00 00 00 00");
  }
  while (status == "00 00 00 00") status = pipe.Status();
  // `sent` was taken before the send, so the time measured can only be longer than the recorder's
  // own wait and the lower bound holds.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(40));
  EXPECT_EQ(status, "01 81 07 00");
}

TEST_F(SimBackend, TransferAndStaleAnswerFaults) {
  Pipe pipe = OpenPipe("sim:");
  Knobs knobs;
  // Counts transfers from the moment the knobs are set: the first status read passes, the second
  // fails and the third passes again.
  knobs.faults.failTransfer = 2;
  ASSERT_TRUE(control::SetKnobs(pipe.handle, knobs));
  EXPECT_EQ(pipe.Status(), "00 00 00 00");
  EXPECT_EQ(pipe.Status(), "failed");
  EXPECT_EQ(pipe.Status(), "00 00 00 00") << "the fault fires once";

  knobs = Knobs{};
  knobs.faults.staleAnswer = true;
  ASSERT_TRUE(control::SetKnobs(pipe.handle, knobs));
  // No command was sent on this pipe, so what waits can come only from the knob.
  EXPECT_EQ(pipe.Status(), "01 81 07 00") << "an answer nobody asked for waits";
  EXPECT_EQ(pipe.Read(), "09 18 08 80 00 01 00");
  // The knob clears itself once it has fired, so a later command meets no second stale answer.
  EXPECT_FALSE(control::GetKnobs(pipe.handle)->faults.staleAnswer);
}

TEST_F(SimBackend, TheControlPipeRefusesWhatNoRecorderTakes) {
  Pipe pipe = OpenPipe("sim:");
  // One byte more than the 512 of the longest frame.
  const Bytes big(513, 0x00);
  EXPECT_EQ(HaluUsbControlSend(pipe.handle, DERVO_REQUEST_AVC_COMMAND, big.data(), 513), 0u)
      << "longer than an AV/C frame";
  const uint8_t byte = 0;
  uint8_t buffer[4];
  uint32_t received = 0;
  // 0x42 is none of the requests the recorder knows, and it is refused in both directions.
  EXPECT_EQ(HaluUsbControlSend(pipe.handle, 0x42, &byte, 1), 0u);
  EXPECT_EQ(HaluUsbControlRecive(pipe.handle, 0x42, buffer, 4, &received), 0u);
  EXPECT_EQ(HaluUsbControlSend(pipe.handle + 100, DERVO_REQUEST_AVC_COMMAND, &byte, 1), 0u) << "no such handle";
  // The refused transfers leave the recorder usable: even a command of two bytes gets its answer,
  // with 08 for not implemented.
  EXPECT_EQ(pipe.Exchange("00 18"), "08 18 00");
}

TEST_F(SimBackend, VcomEchoesUnlessAKnobSaysOtherwise) {
  Pipe pipe = OpenPipe("sim:");
  const Bytes sent = B("01 02 03 04 05");
  uint8_t buffer[8] = {};
  uint32_t received = 99;
  ASSERT_EQ(HaluUsbControlSend(pipe.handle, DERVO_REQUEST_VCOM, sent.data(), 5), 1u);
  // A short read takes the front of the echo and leaves the rest: 3 of the 5 bytes now, 2 on the
  // next read, then none. An AV/C answer differs here, as its remainder is dropped.
  ASSERT_EQ(HaluUsbControlRecive(pipe.handle, DERVO_REQUEST_VCOM, buffer, 3, &received), 1u);
  EXPECT_EQ(ToHex(buffer, received), "01 02 03");
  ASSERT_EQ(HaluUsbControlRecive(pipe.handle, DERVO_REQUEST_VCOM, buffer, 8, &received), 1u);
  EXPECT_EQ(ToHex(buffer, received), "04 05");
  ASSERT_EQ(HaluUsbControlRecive(pipe.handle, DERVO_REQUEST_VCOM, buffer, 8, &received), 1u);
  EXPECT_EQ(received, 0u);

  Knobs knobs;
  // Silent means that both transfers succeed but nothing comes back, while kFail below makes the
  // transfers themselves fail.
  knobs.vcom = VcomMode::kSilent;
  control::SetKnobs(pipe.handle, knobs);
  EXPECT_EQ(HaluUsbControlSend(pipe.handle, DERVO_REQUEST_VCOM, sent.data(), 5), 1u);
  ASSERT_EQ(HaluUsbControlRecive(pipe.handle, DERVO_REQUEST_VCOM, buffer, 8, &received), 1u);
  EXPECT_EQ(received, 0u);
  knobs.vcom = VcomMode::kFail;
  control::SetKnobs(pipe.handle, knobs);
  EXPECT_EQ(HaluUsbControlSend(pipe.handle, DERVO_REQUEST_VCOM, sent.data(), 5), 0u);
  EXPECT_EQ(HaluUsbControlRecive(pipe.handle, DERVO_REQUEST_VCOM, buffer, 8, &received), 0u);
}

TEST_F(SimBackend, SimulatedRecordersAppearOnlyWhenNamed) {
  EXPECT_EQ(HaluUsbEnumerateDevices(), 0) << "no simulated recorder unasked";
  DeviceHandle handle = 0;
  EXPECT_EQ(HaluUsbOpen("usb:1:2", &handle), 0u) << "never a silent fallback";

  // Five entries, of which two count: spaces around a name are trimmed, empty entries are skipped
  // and usb:1:2 is no simulated recorder.
  SetEnvironment("DERVO_SIM", (" sim: ;sim:" + File("a.json") + ";usb:1:2;;").c_str());
  ASSERT_EQ(HaluUsbEnumerateDevices(), 2);
  char name[DERVO_DEVICE_NAME_MAX];
  ASSERT_EQ(HaluUsbGetDeviceName(0, name), 1u);
  EXPECT_STREQ(name, "sim:");
  ASSERT_EQ(HaluUsbGetDeviceName(1, name), 1u);
  EXPECT_EQ(std::string(name), "sim:" + File("a.json"));
  // Index 2 is one past the end. The failed call must leave `name` as it was, because the open
  // below still uses it for a.json.
  EXPECT_EQ(HaluUsbGetDeviceName(2, name), 0u);
  ASSERT_EQ(HaluUsbOpen(name, &handle), 1u);
  EXPECT_TRUE(fs::exists(File("a.json"))) << "a missing disc file is created";
  EXPECT_EQ(control::DiscFilePath(handle), File("a.json"));
  EXPECT_EQ(HaluUsbClose(handle), 1u);
}

TEST_F(SimBackend, EachOpenOfTheDemoIsItsOwnRecorder) {
  Pipe a = OpenPipe("sim:");
  Pipe b = OpenPipe("sim:");
  EXPECT_NE(a.handle, b.handle);
  // Erases the disc in the first recorder. The second still has its 12 tracks, so the two share no
  // state.
  EXPECT_EQ(a.Exchange("00 18 40 FF 00 00"), "09 18 40 FF 00 00");
  EXPECT_TRUE(control::GetState(a.handle)->disc.tracks.empty());
  EXPECT_EQ(control::GetState(b.handle)->disc.tracks.size(), 12u);
  EXPECT_EQ(control::DiscFilePath(a.handle), "") << "the demo disc lives in memory";
}

TEST_F(SimBackend, ADiscFileOpenFailsClearly) {
  DeviceHandle handle = 0;
  std::ofstream(File("bad.json")) << "not json";
  const std::string name = "sim:" + File("bad.json");
  EXPECT_EQ(HaluUsbOpen(name.c_str(), &handle), 0u);
  // Searches for the start of the reason only, since further detail may follow it.
  EXPECT_NE(OpenReason().find("disc file " + File("bad.json") + ": not JSON"), std::string::npos);

  const std::string good = "sim:" + File("good.json");
  Pipe first = OpenPipe(good);
  // The lock also holds within one process: a second open of the same file is refused while the
  // first handle is open.
  EXPECT_EQ(HaluUsbOpen(good.c_str(), &handle), 0u);
  EXPECT_NE(OpenReason().find("in use by another simulated recorder"), std::string::npos);
  EXPECT_EQ(HaluUsbClose(first.handle), 1u);
  EXPECT_EQ(HaluUsbOpen(good.c_str(), &handle), 1u) << "the close released the lock";
  EXPECT_EQ(HaluUsbClose(handle), 1u);
}

TEST_F(SimBackend, TheReasonOfAFailedOpenIsTheCallingThreadsToRead) {
  // HaluUsbGetOpenError: the words, whether the recorder is held elsewhere,
  // cut whole characters only, and nothing once an open went well.
  char text[256] = {};
  DeviceHandle handle = 0;
  // The missing folder makes the open fail, and the three-byte character in the name puts
  // multi-byte text into the reason, which the cut below needs.
  const std::string missing = "sim:" + File("no-such-folder") + "/\xE3\x83\x86.json";  // テ
  EXPECT_EQ(HaluUsbOpen(missing.c_str(), &handle), 0u);
  EXPECT_EQ(HaluUsbGetOpenError(text, sizeof text), DERVO_USB_OPEN_FAILED);
  const std::string why = text;
  dervo::usb::OpenFailure failure;
  // A direct call to the registry fails in the same way, so its text can be compared with what the
  // export gave.
  EXPECT_EQ(dervo::usb::Registry::Instance().Open(missing, failure), 0u);
  EXPECT_EQ(why, failure.why) << "the registry's reason, as the export gives it";
  // substr(4) drops "sim:", leaving the path that the reason names.
  EXPECT_EQ(why.rfind("disc file " + missing.substr(4) + ": ", 0), 0u) << why;

  const size_t cut = why.find("\xE3\x83\x86") + 2;  // room for two of the character's three bytes
  std::memset(text, 'x', sizeof text);
  // The size includes the terminator, so cut + 1 leaves room for `cut` bytes, two of them from the
  // character. Those two must go, and the text ends at cut - 2. The x filler shows whether the
  // terminator was written.
  EXPECT_EQ(HaluUsbGetOpenError(text, static_cast<uint32_t>(cut + 1)), DERVO_USB_OPEN_FAILED);
  EXPECT_EQ(std::string(text), why.substr(0, cut - 2));
  // With no room, or no buffer, the call returns 0 although the last open failed, so 0 alone does
  // not prove that an open went well.
  EXPECT_EQ(HaluUsbGetOpenError(text, 0), 0u);
  EXPECT_EQ(HaluUsbGetOpenError(nullptr, sizeof text), 0u);

  // A name that is not UTF-8 (code page 932 bytes) still gives a reason in
  // UTF-8: each stray byte is U+FFFD, the rest as given.
  const std::string cp932 = "sim:" + File("no-such-folder") + "/\x83\x65.json";
  EXPECT_EQ(HaluUsbOpen(cp932.c_str(), &handle), 0u);
  EXPECT_EQ(HaluUsbGetOpenError(text, sizeof text), DERVO_USB_OPEN_FAILED);
  // Text that is already well formed passes through unchanged, so equality proves the reason is
  // UTF-8.
  EXPECT_EQ(dervo::app::WellFormedUtf8(text), text);
  // 0x83 becomes U+FFFD, and 0x65 is a plain "e". The literal is split there because "e" is a hex
  // digit and would otherwise be read as part of the \xBD escape.
  EXPECT_NE(std::string(text).find("no-such-folder/\xEF\xBF\xBD"
                                   "e.json"),
            std::string::npos)
      << text;

  const std::string good = "sim:" + File("held.json");
  Pipe first = OpenPipe(good);
  EXPECT_EQ(HaluUsbGetOpenError(text, sizeof text), 0u) << "the last open went well";
  EXPECT_EQ(HaluUsbOpen(good.c_str(), &handle), 0u);
  EXPECT_EQ(HaluUsbGetOpenError(text, sizeof text), DERVO_USB_OPEN_IN_USE);
  EXPECT_NE(std::string(text).find("in use by another simulated recorder"), std::string::npos) << text;
  std::thread([&] {
    char other[64] = {};
    EXPECT_EQ(HaluUsbGetOpenError(other, sizeof other), 0u) << "another thread has opened nothing";
  }).join();
  // A null name counts as a failed open too, and its result replaces the "in use" one from before.
  EXPECT_EQ(HaluUsbOpen(nullptr, &handle), 0u);
  EXPECT_EQ(HaluUsbGetOpenError(text, sizeof text), DERVO_USB_OPEN_FAILED);
  EXPECT_EQ(HaluUsbClose(first.handle), 1u);
}

TEST_F(SimBackend, TheControlInterfaceChangesAndSavesTheState) {
  const std::string path = File("disc.json");
  Pipe pipe = OpenPipe("sim:" + path);
  EXPECT_TRUE(control::IsSimulated(pipe.handle));
  EXPECT_FALSE(control::IsSimulated(pipe.handle + 1));
  EXPECT_FALSE(control::GetState(pipe.handle + 1));
  // A disc file that did not exist starts out with the demo disc.
  EXPECT_EQ(control::GetState(pipe.handle)->disc, DemoState().disc);
  ASSERT_TRUE(control::ModifyState(pipe.handle, [](RecorderState& s) { s.disc.writeProtected = true; }));
  // The same erase command that succeeds on the demo disc is now answered with 0A, rejected.
  EXPECT_EQ(pipe.Exchange("00 18 40 FF 00 00"), "0A 18 40 FF 00 00");
  // Closed before the file is opened directly, because the recorder holds its lock until then.
  HaluUsbClose(pipe.handle);
  std::string why;
  auto file = DiscFile::Open(path, why);
  ASSERT_NE(file, nullptr) << why;
  EXPECT_TRUE(file->Loaded().disc.writeProtected);
}

TEST_F(SimBackend, TheTraceWritesEveryTransfer) {
  const std::string trace = File("trace.txt");
  // Set before the open, because an open is what reads the setting.
  SetEnvironment("DERVO_USB_TRACE", trace.c_str());
  Pipe pipe = OpenPipe("sim:");
  pipe.Exchange("00 18 08 80 00 01 00");
  DeviceHandle none = 0;
  HaluUsbOpen("sim:/no/such/dir/x.json", &none);
  SetEnvironment("DERVO_USB_TRACE", nullptr);
  HaluUsbOpen("sim:", &none);  // reading the setting again turns the trace off
  // Runs with the trace off, so it must add no line to the file.
  pipe.Status();
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  const std::string h = std::to_string(pipe.handle);
  const std::string failedOpen =
      "dervo-usb open sim:/no/such/dir/x.json failed: disc file /no/such/dir/x.json: "
      "its folder cannot be reached: ";
  const std::string lines = text.str();
  // Compares exactly up to the fixed part of the failed open. The system's own words come after it
  // and differ between platforms.
  EXPECT_EQ(lines.substr(0, lines.find(failedOpen) + failedOpen.size()),
            "dervo-usb open sim: as #" + h + "\n" + "dervo-usb #" + h + " send 80: 00 18 08 80 00 01 00\n" +
                "dervo-usb #" + h + " recv 01: 01 81 07 00\n" + "dervo-usb #" + h + " recv 81: 09 18 08 80 00 01 00\n" +
                failedOpen)
      << lines;
  // The next line break after the failed open is the file's last character, so neither the later
  // open nor the status read was traced.
  EXPECT_EQ(lines.find('\n', lines.find(failedOpen)), lines.size() - 1) << "the system's reason, on one line";
}

// Several handles from several threads, and Vcom beside an exchange on the
// same handle: every answer stays with its command.
TEST_F(SimBackend, HandlesAndVcomMayBeUsedFromSeveralThreads) {
  Pipe shared = OpenPipe("sim:");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each of these threads has its own recorder, so a wrong answer here means that state leaked
    // between handles.
    threads.emplace_back([&failures] {
      Pipe own = OpenPipe("sim:");
      for (int i = 0; i < 200; ++i) {
        // The answer repeats the 17-byte head with 00 08 as its data length, then carries those 8
        // bytes of data.
        if (own.Exchange("00 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00") !=
            "09 18 06 02 10 10 01 30 00 10 00 10 00 00 08 00 00 00 06 00 10 00 02 00 0C")
          ++failures;
      }
      HaluUsbClose(own.handle);
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) {
      if (shared.Exchange("00 18 08 80 00 01 00") != "09 18 08 80 00 01 00") ++failures;
    }
  });
  // No other thread uses Vcom on this handle, so the two bytes read back must be the two just
  // sent, whatever the exchange beside it does.
  threads.emplace_back([&] {
    const uint8_t bytes[2] = {0xAB, 0xCD};
    uint8_t back[2];
    for (int i = 0; i < 200; ++i) {
      uint32_t received = 0;
      if (HaluUsbControlSend(shared.handle, DERVO_REQUEST_VCOM, bytes, 2) != 1 ||
          HaluUsbControlRecive(shared.handle, DERVO_REQUEST_VCOM, back, 2, &received) != 1 || received != 2 ||
          back[0] != 0xAB)
        ++failures;
    }
  });
  // The threads hold references to `failures` and `shared`, so they must end before the count is
  // read and the test returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// A disc file of this size is saved by the recorder's own thread, soon
// after a change and without waiting for the close.
bool SavedSoon(const std::string& path, const std::string& title) {
  // The limit matters only when the save never comes; a healthy run leaves the loop as soon as the
  // title matches.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (SavedTitle(path) != title) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Returns false when the change is refused. The title must be one that EncodeDeviceText can
// encode, because its result is used without a check.
bool SetTitle(DeviceHandle handle, const char* title) {
  return control::ModifyState(
      handle, [&](RecorderState& s) { s.disc.halfTitle = *EncodeDeviceText(title, TitleWidth::kHalf); });
}

TEST_F(SimBackend, ALargeDiscFileIsSavedSoonAfterAChangeAndWhollyAtTheClose) {
  const std::string path = File("large.json");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // recorder opens it.
  std::ofstream(path) << DiscToJson(LargeState());
  Pipe pipe = OpenPipe("sim:" + path);
  ASSERT_TRUE(SetTitle(pipe.handle, "First"));
  EXPECT_TRUE(SavedSoon(path, "First")) << "the change reaches the disc file while the recorder is open";
  // Changes made in quick succession may still be waiting when the close comes, and the file must
  // then hold the last one.
  for (const char* title : {"Second", "Third", "Last"}) ASSERT_TRUE(SetTitle(pipe.handle, title));
  EXPECT_EQ(HaluUsbClose(pipe.handle), 1u);
  EXPECT_EQ(SavedTitle(path), "Last") << "the close saves what waited";
  // Asked from another process, because the lock has to keep other programs out as well as other
  // handles.
  EXPECT_EQ(OpenInAnotherProcess(path), kOpened) << "and gives up the lock";
}

#ifndef _WIN32
std::string ChangeError() {
  char why[1024] = {};
  HaluUsbGetChangeError(why, sizeof why);
  return why;
}

// (On Windows the folder of a file that is open cannot be taken away.)
TEST_F(SimBackend, ALargeDiscFileThatCannotBeSavedRefusesTheNextChangeAndTheClose) {
  // A folder of its own, so that it can be removed without touching the one TearDown cleans up.
  const fs::path folder = dir / "gone";
  fs::create_directories(folder);
  const std::string path = (folder / "large.json").string();
  std::ofstream(path) << DiscToJson(LargeState());
  Pipe pipe = OpenPipe("sim:" + path);
  ASSERT_TRUE(SetTitle(pipe.handle, "Kept in memory"));
  fs::remove_all(folder);
  // Accepted while the save waits; once the save has failed, the next change
  // is saved at once and refused with the reason.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool refused = false;
  std::string attempt;
  // Each attempt has a new title, so each is a real change. After the loop `attempt` holds the
  // refused title, which must not be found in the state.
  for (int n = 0; !refused && std::chrono::steady_clock::now() < giveUp; ++n) {
    attempt = "Attempt " + std::to_string(n);
    refused = !SetTitle(pipe.handle, attempt.c_str());
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(refused);
  const std::string why = ChangeError();
  // The text stops at ".saving-" because the rest of the temporary file's name is not fixed.
  EXPECT_NE(why.find("the disc file " + path + " could not be saved: cannot create " + path + ".saving-"),
            std::string::npos)
      << why;
  // The last title that was accepted, either the first one or an earlier attempt. It must also
  // survive the next refusal.
  const Bytes kept = control::GetState(pipe.handle)->disc.halfTitle;
  EXPECT_NE(RenderDeviceText(kept), attempt) << "the refused change is undone";
  EXPECT_FALSE(SetTitle(pipe.handle, "Refused")) << "each change is saved at once now";
  EXPECT_EQ(control::GetState(pipe.handle)->disc.halfTitle, kept);
  EXPECT_EQ(HaluUsbClose(pipe.handle), 0u) << "what was accepted could not be saved";
  EXPECT_NE(ChangeError().find("could not be saved: cannot create"), std::string::npos);
}

TEST_F(SimBackend, ALargeDiscFileKeepsAChangeWhenASignalEndsTheProcess) {
  const std::string path = File("large.json");
  std::ofstream(path) << DiscToJson(LargeState());
  const pid_t child = ::fork();
  // The child does nothing but start this same program afresh with kChangeAndEnd and the path. If
  // that fails it leaves through _exit, so it never runs the parent's remaining tests.
  if (child == 0) {
    const char* arguments[] = {"dervo_sim_tests", kChangeAndEnd, path.c_str(), nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(arguments));
    ::_exit(-1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A normal exit would also end the wait, so the test first makes sure that a signal ended the
  // child; WTERMSIG has a meaning only then.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM) << "it ends as the signal would end it";
  // Read after waitpid, when the child has ended and can no longer be writing the file.
  EXPECT_EQ(SavedTitle(path), kEndedTitle);
}
#endif

}  // namespace
}  // namespace dervo::sim::test
