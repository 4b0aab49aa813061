// SPDX-License-Identifier: MIT
// What `dervo doctor` advises for each problem the facts show, and what it
// gathers from a machine's folders (a made-up /sys, /proc and udev rules).
#include "app/doctor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dervo::app {
namespace {

// Checks the advice drawn from a set of facts, the gathering of those facts from folders on disk,
// and the setup plan that adds an ID and a udev rule. The advice tests start from a healthy
// machine, change a few facts and check what advice follows. The gathering tests use a fixture
// that builds a small machine under a temporary folder and passes its paths to GatherDoctorFacts.
// The setup tests take the same folder as the root for PlanSetup, then write the plan or run its
// shell commands and compare the resulting files.
DoctorIdsPlace Place(const std::string& place, DoctorIdsPlace::State state, std::vector<std::string> ids = {},
                     bool inForce = false) {
  DoctorIdsPlace result;
  result.place = place;
  result.state = state;
  result.ids = std::move(ids);
  result.inForce = inForce;
  return result;
}

// Each device made here gets bus 1, address 5, which the tests expect to see as
// /dev/bus/usb/001/005; only the ID pair and the selection tell two of them apart.
DoctorUsbDevice Device(uint16_t vendor, uint16_t product, bool selected) {
  DoctorUsbDevice device;
  device.vendor = vendor;
  device.product = product;
  device.bus = 1;
  device.address = 5;
  device.selected = selected;
  return device;
}

// A machine where all is well: the IDs set, the recorder present, open to
// this user, and it opens.
DoctorFacts Healthy() {
  // The tests change these facts by position: devices[0] is the one not selected, devices[1] the
  // recorder, recorders[0] its entry in the transport's list. Its name repeats the bus and address
  // that Device() sets.
  DoctorFacts facts;
  facts.idsPlaces = {Place("DERVO_USB_IDS", DoctorIdsPlace::State::kUnset),
                     Place("/etc/dervo/usb-ids", DoctorIdsPlace::State::kRead, {"054c:0abc"}, true)};
  facts.devices = {Device(0x1d6b, 0x0002, false), Device(0x054c, 0x0abc, true)};
  facts.devices[1].udevRules = {"/etc/udev/rules.d/70-dervo.rules"};
  DoctorRecorder recorder;
  recorder.name = "usb:1:5";
  recorder.opened = true;
  facts.recorders = {recorder};
  return facts;
}

// Gives one line for each piece of advice, so the empty string means there is none. It also serves
// as the message when a count is wrong.
std::string All(const std::vector<DoctorAdvice>& advice) {
  std::string text;
  for (const DoctorAdvice& item : advice) text += item.problem + " => " + item.remedy + "\n";
  return text;
}

TEST(DoctorAdvice, NoneWhenAllIsWell) { EXPECT_EQ(All(DoctorAdviceFor(Healthy())), ""); }

TEST(DoctorAdvice, NoIdsSaysWhereToSetThem) {
  DoctorFacts facts = Healthy();
  facts.idsPlaces = {Place("DERVO_USB_IDS", DoctorIdsPlace::State::kUnset),
                     Place("/etc/dervo/usb-ids", DoctorIdsPlace::State::kAbsent)};
  // Without IDs nothing can be selected or listed. Leaving either in place would describe a
  // machine that contradicts itself.
  for (DoctorUsbDevice& device : facts.devices) device.selected = false;
  facts.recorders.clear();
  const auto advice = DoctorAdviceFor(facts);
  ASSERT_EQ(advice.size(), 1u) << All(advice);
  EXPECT_NE(advice[0].problem.find("no recorder IDs are set"), std::string::npos);
  EXPECT_NE(advice[0].remedy.find("dervo doctor --setup"), std::string::npos);
  EXPECT_NE(advice[0].remedy.find("DERVO_USB_IDS"), std::string::npos);
  EXPECT_TRUE(IdsInForce(facts).empty());
}

TEST(DoctorAdvice, AnUnreadableIdsFileSaysWhy) {
  DoctorFacts facts = Healthy();
  DoctorIdsPlace unreadable = Place("/home/a/.config/dervo/usb-ids", DoctorIdsPlace::State::kUnreadable);
  unreadable.why = "Permission denied";
  // Goes between the variable and the system file. The system file's ID is still in force, so this
  // shows that an unreadable file is reported even when another place supplies the IDs.
  facts.idsPlaces.insert(facts.idsPlaces.begin() + 1, unreadable);
  const auto advice = DoctorAdviceFor(facts);
  ASSERT_EQ(advice.size(), 1u) << All(advice);
  EXPECT_NE(advice[0].problem.find("/home/a/.config/dervo/usb-ids cannot be read (Permission denied)"),
            std::string::npos);
}

TEST(DoctorAdvice, IdsThatSelectNothingPresent) {
  DoctorFacts facts = Healthy();
  // Drops the recorder and keeps the device that is not selected, so the bus is not empty but
  // nothing on it matches.
  facts.devices.pop_back();
  facts.recorders.clear();
  const auto advice = DoctorAdviceFor(facts);
  ASSERT_EQ(advice.size(), 1u) << All(advice);
  EXPECT_NE(advice[0].problem.find("no USB device present has the IDs in force (054c:0abc)"), std::string::npos);
}

TEST(DoctorAdvice, NoPermissionWithoutARuleSuggestsSetup) {
  DoctorFacts facts = Healthy();
  facts.devices[1].mayOpen = false;
  facts.devices[1].openWhy = "Permission denied";
  // With no rule naming the device the remedy is to set one up; the next test keeps the rule and
  // gets a different remedy.
  facts.devices[1].udevRules.clear();
  facts.recorders[0].opened = false;
  facts.recorders[0].why = "no permission";
  const auto advice = DoctorAdviceFor(facts);
  // The device's problem comes first and the failed open second, so the cause stands ahead of its
  // consequence.
  ASSERT_EQ(advice.size(), 2u) << All(advice);
  EXPECT_NE(advice[0].problem.find("no permission to open /dev/bus/usb/001/005"), std::string::npos);
  EXPECT_NE(advice[0].remedy.find("sudo dervo doctor --setup 054c:0abc"), std::string::npos);
  EXPECT_NE(advice[1].problem.find("the recorder usb:1:5 does not open: no permission"), std::string::npos);
}

TEST(DoctorAdvice, NoPermissionDespiteARuleNamesTheRule) {
  DoctorFacts facts = Healthy();
  // The recorder stays marked as opened, which keeps the count at one: only the device's own
  // permission is reported.
  facts.devices[1].mayOpen = false;
  facts.devices[1].openWhy = "Permission denied";
  const auto advice = DoctorAdviceFor(facts);
  ASSERT_EQ(advice.size(), 1u) << All(advice);
  EXPECT_NE(advice[0].remedy.find("/etc/udev/rules.d/70-dervo.rules"), std::string::npos);
  EXPECT_NE(advice[0].remedy.find("uaccess"), std::string::npos);
  EXPECT_NE(advice[0].remedy.find("udevadm control --reload-rules"), std::string::npos);
}

TEST(DoctorAdvice, HeldByAnotherProcessNamesIt) {
  DoctorFacts facts = Healthy();
  DoctorHolder holder;
  holder.pid = 4242;
  holder.command = "otherapp";
  // A holder is enough to bring advice, even though the recorder is still marked as opened here.
  facts.devices[1].holders = {holder};
  const auto advice = DoctorAdviceFor(facts);
  ASSERT_EQ(advice.size(), 1u) << All(advice);
  EXPECT_NE(advice[0].problem.find("held by process 4242 (otherapp)"), std::string::npos);
  EXPECT_NE(advice[0].remedy.find("kill 4242"), std::string::npos);
}

TEST(DoctorAdvice, ARecorderThatFailsToOpenGivesItsReason) {
  DoctorFacts facts = Healthy();
  // The device itself may be opened and has no holder, so the only thing left to pass on is the
  // reason given by the open.
  facts.recorders[0].opened = false;
  facts.recorders[0].why = "cannot open the recorder \"usb:1:5\": the device is in use";
  const auto advice = DoctorAdviceFor(facts);
  ASSERT_EQ(advice.size(), 1u) << All(advice);
  EXPECT_NE(advice[0].problem.find("the device is in use"), std::string::npos);
  EXPECT_NE(advice[0].remedy.find("dervo --trace -d usb:1:5 info"), std::string::npos);
}

TEST(DoctorAdvice, APresentRecorderTheTransportDoesNotList) {
  DoctorFacts facts = Healthy();
  // The device is still present and selected; only the transport's list is empty. The build option
  // then explains why, and the remedy has to mention it.
  facts.recorders.clear();
  facts.buildOptions = {"without libusb: the simulated recorder only"};
  const auto advice = DoctorAdviceFor(facts);
  ASSERT_EQ(advice.size(), 1u) << All(advice);
  EXPECT_NE(advice[0].remedy.find("libusb"), std::string::npos);
}

TEST(DoctorAdvice, AProbeThatGotNoAnswer) {
  DoctorFacts facts = Healthy();
  DoctorProbe probe;
  probe.name = "usb:1:5";
  probe.sent = {0x01, 0xFF, 0xB2, 0x7F};
  probe.why = "read the answer to the status inquiry: timed out";
  facts.probe = probe;
  const auto advice = DoctorAdviceFor(facts);
  ASSERT_EQ(advice.size(), 1u) << All(advice);
  EXPECT_NE(advice[0].problem.find("no answer to the status inquiry: read the answer"), std::string::npos);
  EXPECT_NE(advice[0].remedy.find("switched on"), std::string::npos);
  // The reason text from the failed try stays set, so this shows that the answered flag alone
  // decides whether there is advice.
  facts.probe->answered = true;
  facts.probe->answer = {0x0C, 0xFF, 0xB2, 0x70};
  EXPECT_EQ(All(DoctorAdviceFor(facts)), "");
  const std::string json = DoctorJson(facts, {}).Dump();
  EXPECT_NE(json.find("\"sent\": \"01 FF B2 7F\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"answer\": \"0C FF B2 70\""), std::string::npos) << json;
}

TEST(DoctorJson, HoldsTheFactsAndTheAdvice) {
  DoctorFacts facts = Healthy();
  // A lone 0xFF byte is never valid UTF-8. The dump has to put the replacement character U+FFFD,
  // bytes EF BF BD, in its place.
  facts.devices[1].productName = "bad\xff";
  // The advice is handed in rather than worked out from the facts, so a healthy machine can still
  // carry a remedy in its JSON.
  const std::string json = DoctorJson(facts, {{"a problem", "a remedy"}}).Dump();
  EXPECT_NE(json.find("\"idsInForce\": [\n    \"054c:0abc\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"node\": \"/dev/bus/usb/001/005\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"remedy\": \"a remedy\""), std::string::npos) << json;
  EXPECT_NE(json.find("bad\xEF\xBF\xBD"), std::string::npos) << json;  // never bytes that are no UTF-8
}

// A made-up machine: its /sys/bus/usb/devices, /dev/bus/usb, /proc and udev
// rules in a folder of its own.
class DoctorGather : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("dervo-doctor-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process ID may have left behind, since stale files
    // would turn up as extra devices or rules.
    std::filesystem::remove_all(root_);
    places_.sysUsbDevices = (root_ / "sys").string();
    places_.devBusUsb = (root_ / "dev").string();
    places_.proc = (root_ / "proc").string();
    places_.udevRuleFolders = {(root_ / "rules").string()};
    // The maker's name holds a terminal escape sequence that clears the screen, to show that
    // gathering keeps the bytes as they are.
    Device("1-1", "054c", "0abc", "1", "5", "Maker\x1b[2J", "Recorder");
    Device("usb1", "1d6b", "0002", "1", "1", "Linux", "root hub");
    Write("sys/1-1:1.0/idVendor", "ffff\n");  // an interface: left out
    Write("dev/001/005", "");
    // The first line is a comment and must not count. The rule below it writes the vendor as 054C
    // while the device says 054c, so matching has to ignore case.
    Write("rules/70-dervo.rules",
          "# ATTR{idVendor}==\"054c\", ATTR{idProduct}==\"0abc\"\n"
          "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"054C\", ATTR{idProduct}==\"0abc\", "
          "TAG+=\"uaccess\"\n");
    // Names the right IDs, but only in a comment, so this file must not be listed among the
    // device's rules.
    Write("rules/99-other.rules", "# ATTR{idVendor}==\"054c\", ATTR{idProduct}==\"0abc\"\n");
    Write("proc/4242/comm", "otherapp\n");
    std::filesystem::create_directories(root_ / "proc/4242/fd");
    // A process holds the device when one of its descriptors links to the device node; the link's
    // target is the path under the made-up dev folder.
    std::filesystem::create_symlink(root_ / "dev/001/005", root_ / "proc/4242/fd/7");
    std::filesystem::create_directories(root_ / "proc/4243/fd");
    // This process has a descriptor open on something else, so it must not be reported as a
    // holder.
    std::filesystem::create_symlink("/dev/null", root_ / "proc/4243/fd/0");
    // The 1 replaces a value already set, so the outcome does not depend on the environment the
    // tests were started in.
    setenv("DERVO_USB_IDS", "054c:0abc", 1);
  }
  void TearDown() override {
    unsetenv("DERVO_USB_IDS");
    std::filesystem::remove_all(root_);
  }
  // The path must be relative, because joining an absolute one to root_ would drop root_ and write
  // outside the folder. The stream is a temporary that closes at the end of its statement, so the
  // text is in the file before the next step reads it.
  void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  // Writes the attribute files of one device, each value with a line end as sysfs gives it. Inside
  // the fixture this name hides the free function Device().
  void Device(const std::string& folder, const char* vendor, const char* product, const char* bus, const char* address,
              const char* maker, const char* name) {
    Write("sys/" + folder + "/idVendor", std::string(vendor) + "\n");
    Write("sys/" + folder + "/idProduct", std::string(product) + "\n");
    Write("sys/" + folder + "/busnum", std::string(bus) + "\n");
    Write("sys/" + folder + "/devnum", std::string(address) + "\n");
    Write("sys/" + folder + "/manufacturer", std::string(maker) + "\n");
    Write("sys/" + folder + "/product", std::string(name) + "\n");
  }
  std::filesystem::path root_;
  // The folders handed to GatherDoctorFacts; a test may point one elsewhere before it gathers.
  DoctorPlaces places_;
};

TEST_F(DoctorGather, FindsTheDevicesTheirRulesAndWhoHoldsThem) {
  const DoctorFacts facts = GatherDoctorFacts("", places_);
  ASSERT_TRUE(facts.usbListed) << facts.usbWhy;
  ASSERT_EQ(facts.devices.size(), 2u);
  // Address 1 is expected ahead of address 5, although the folder for address 5 was made first.
  EXPECT_EQ(facts.devices[0].address, 1);
  EXPECT_FALSE(facts.devices[0].selected);
  const DoctorUsbDevice& recorder = facts.devices[1];
  EXPECT_TRUE(recorder.selected);
  EXPECT_EQ(recorder.manufacturer, "Maker\x1b[2J");  // as read; escaped where shown
  EXPECT_EQ(recorder.productName, "Recorder");
  ASSERT_EQ(recorder.udevRules.size(), 1u);
  EXPECT_EQ(recorder.udevRules[0], places_.udevRuleFolders[0] + "/70-dervo.rules");
  ASSERT_EQ(recorder.holders.size(), 1u);
  EXPECT_EQ(recorder.holders[0].pid, 4242);
  EXPECT_EQ(recorder.holders[0].command, "otherapp");
  EXPECT_EQ(IdsInForce(facts), std::vector<std::string>{"054c:0abc"});
  ASSERT_FALSE(facts.idsPlaces.empty());
  EXPECT_EQ(facts.idsPlaces[0].place, "DERVO_USB_IDS");
  EXPECT_TRUE(facts.idsPlaces[0].inForce);
  ASSERT_EQ(facts.libraries.size(), 2u);
  EXPECT_FALSE(facts.libraries[0].path.empty());  // libDervoAPI is linked in
}

TEST_F(DoctorGather, AMissingBusIsSaidSo) {
  places_.sysUsbDevices = (root_ / "nothing").string();
  const DoctorFacts facts = GatherDoctorFacts("", places_);
  EXPECT_FALSE(facts.usbListed);
  EXPECT_NE(facts.usbWhy.find("nothing"), std::string::npos);
}

TEST(DoctorSetup, ReadsTheId) {
  EXPECT_EQ(ParseSetupId("054c:0abc"), std::make_optional(std::make_pair<uint16_t, uint16_t>(0x054c, 0x0abc)));
  // Capitals and a missing leading zero are accepted: 54C reads as 0x054c.
  EXPECT_EQ(ParseSetupId("54C:ABC"), std::make_optional(std::make_pair<uint16_t, uint16_t>(0x054c, 0x0abc)));
  // Refused are a missing half, a fifth digit, a letter that is not hexadecimal, a third field and
  // a leading space.
  for (const char* bad : {"", "054c", "054c:", ":0abc", "054c:0abcd", "054g:0abc", "054c:0abc:1", " 054c:0abc"}) {
    EXPECT_FALSE(ParseSetupId(bad).has_value()) << bad;
  }
}

TEST_F(DoctorGather, SetupAddsTheIdToWhatTheFilesHeld) {
  Write("etc/dervo/usb-ids", "1234:5678");  // no final line end
  const DoctorSetup plan = PlanSetup(0x054c, 0x0abc, root_.string());
  ASSERT_EQ(plan.files.size(), 2u);
  EXPECT_EQ(plan.files[0].path, (root_ / "etc/dervo/usb-ids").string());
  // The held line has no end of its own, so one is added before the new ID; otherwise the two
  // would run together as 1234:5678054c:0abc.
  EXPECT_EQ(plan.files[0].text, "1234:5678\n054c:0abc\n");
  EXPECT_EQ(plan.files[1].path, (root_ / "etc/udev/rules.d/70-dervo.rules").string());
  EXPECT_NE(plan.files[1].text.find("SUBSYSTEM==\"usb\", ATTR{idVendor}==\"054c\", ATTR{idProduct}==\"0abc\", "
                                    "TAG+=\"uaccess\"\n"),
            std::string::npos)
      << plan.files[1].text;
  WriteSetup(plan);
  struct stat st {};
  ASSERT_EQ(stat(plan.files[1].path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Planning again after the write must find both lines present and change nothing, so setup can
  // be repeated without piling up duplicates.
  const DoctorSetup again = PlanSetup(0x054c, 0x0abc, root_.string());
  EXPECT_FALSE(again.files[0].changed);
  EXPECT_FALSE(again.files[1].changed);
  EXPECT_EQ(again.files[0].text, "1234:5678\n054c:0abc\n");
  ASSERT_EQ(plan.commands.size(), 4u);
  // The leading line end in the printf format is there because the file does not end with one; tee
  // -a then appends and keeps the old text.
  EXPECT_EQ(plan.commands[1], "printf '\\n%s\\n' '054c:0abc' | sudo tee -a '" + plan.files[0].path + "' >/dev/null");
  EXPECT_NE(plan.commands[3].find("udevadm control --reload-rules"), std::string::npos);
  // The system's own places, read but never written here.
  const DoctorSetup system = PlanSetup(0x054c, 0x0abc, "/");
  EXPECT_EQ(system.files[0].path, "/etc/dervo/usb-ids");
  EXPECT_EQ(system.files[1].path, "/etc/udev/rules.d/70-dervo.rules");
}

// The commands printed for a user without root do what the tool would write:
// only what is missing is added, on a line of its own, however the file ends.
TEST_F(DoctorGather, SetupCommandsAddOnlyWhatIsMissing) {
  const std::string rule = "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"054c\", ATTR{idProduct}==\"0abc\", TAG+=\"uaccess\"";
  struct Case {
    const char* ids;    // the IDs file as it is, or nullptr when absent
    const char* rules;  // the rules file as it is, or nullptr when absent
  };
  const std::string held = "# ours\n" + rule + "\n";
  // Between them the cases cover a file that lacks the line, with and without a final line end,
  // one that already holds it, and one that is absent.
  for (const Case& c : {Case{"1234:5678", held.c_str()}, Case{"1234:5678\n", nullptr},
                        Case{"054c:0abc\n", "# ours, no final line end"}, Case{nullptr, nullptr}}) {
    std::filesystem::remove_all(root_ / "etc");
    if (c.ids) Write("etc/dervo/usb-ids", c.ids);
    if (c.rules) Write("etc/udev/rules.d/70-dervo.rules", c.rules);
    const DoctorSetup plan = PlanSetup(0x054c, 0x0abc, root_.string());
    std::string script;
    for (std::string command : plan.commands) {
      // Reloading the rules would act on the real system, so these commands are left out of the
      // script.
      if (command.find("udevadm") != std::string::npos) continue;
      // Strips each sudo, five characters with its space, so that a pipe into sudo tee becomes a
      // pipe into tee and runs as the current user inside the temporary folder.
      for (size_t at; (at = command.find("sudo ")) != std::string::npos;) command.erase(at, 5);
      script += command + "\n";
    }
    // With set -e the shell stops at the first command that fails, so a failure midway is not
    // hidden by a later success.
    ASSERT_EQ(std::system(("set -e\n" + script).c_str()), 0) << script;
    // Both arrays follow the order of plan.files: the IDs file, then the rules file.
    const std::string lines[] = {plan.id, rule};
    const char* before[] = {c.ids, c.rules};
    for (size_t i = 0; i < 2; ++i) {
      const DoctorSetupFile& file = plan.files[i];
      std::ifstream in(file.path, std::ios::binary);
      const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A file that already holds its line must not be named by any command and must keep its
      // bytes. An absent file has a null entry in before, so it has to be planned as changed.
      if (!file.changed) {
        EXPECT_EQ(script.find(file.path), std::string::npos) << script;
        EXPECT_EQ(now, before[i]);
      } else {
        // A file the commands create holds the line alone, without the tool's header.
        EXPECT_EQ(now, before[i] ? file.text : lines[i] + "\n") << script;
      }
    }
    // The reload is offered only when the rules file changes. The first case adds just an ID, so
    // its commands must not mention udevadm.
    const bool ruleChanged = plan.files[1].changed;
    EXPECT_EQ(std::any_of(plan.commands.begin(), plan.commands.end(),
                          [](const std::string& c) { return c.find("udevadm") != std::string::npos; }),
              ruleChanged);
  }
}

}  // namespace
}  // namespace dervo::app
