/* SPDX-License-Identifier: MIT */
// Why a recorder does not work: the facts of this machine that decide it (the
// libraries loaded, the recorder IDs and where they came from, the USB devices
// present and who may open them, what the transport lists and whether each
// opens) and what to do about each problem they show. Gathering them sends
// nothing to any recorder; the facts are a plain value, so that the advice is
// worked out (and tested) apart from the machine, and the tool's report and
// its document are made from the same value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"

namespace dervo::app {

// A shared library of the process: its file and the version its name carries.
struct DoctorLibrary {
  std::string name;     // "libDervoAPI"
  std::string path;     // "" when it is not loaded
  std::string version;  // "0.1.0", from the file's name; "" when it has none
};

// One place the recorder IDs can be set, as the transport reads them in order.
struct DoctorIdsPlace {
  enum class State { kUnset, kAbsent, kUnreadable, kRead };
  std::string place;  // "DERVO_USB_IDS" or a file's path
  State state = State::kUnset;
  std::string why;               // of kUnreadable: "not a regular file", "Permission denied"
  std::vector<std::string> ids;  // of kRead: the IDs it holds, "vvvv:pppp"
  bool inForce = false;          // the first place read, whose IDs count
};

// A process that has a device node open.
struct DoctorHolder {
  int pid = 0;
  std::string command;  // its /proc/PID/comm, as read
};

// A USB device present on the bus.
struct DoctorUsbDevice {
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint8_t bus = 0;
  uint8_t address = 0;
  std::string manufacturer;  // as the device says, "" when unreadable
  std::string productName;
  bool selected = false;  // the IDs in force name it
  // Of a selected one: whether this user may open its node, the udev rule
  // files that name its IDs, and who has it open.
  bool mayOpen = true;
  std::string openWhy;  // why not, when not
  std::vector<std::string> udevRules;
  std::vector<DoctorHolder> holders;
};

// A recorder the transport lists, and what opening it gave.
struct DoctorRecorder {
  std::string name;
  bool opened = false;
  std::string why;  // the reason it did not open
};

// What the recorder answered to the status inquiry, when asked to (--probe).
struct DoctorProbe {
  std::string name;
  std::vector<uint8_t> sent;
  bool answered = false;
  std::vector<uint8_t> answer;
  std::string meaning;  // "switched on", "switched off", or "" when the answer says neither
  std::string why;      // of no answer: why the recorder did not open or answer
};

struct DoctorFacts {
  std::string toolVersion;
  std::vector<DoctorLibrary> libraries;
  std::vector<std::string> buildOptions;
  std::string platform;
  std::vector<DoctorIdsPlace> idsPlaces;
  bool usbListed = true;  // the USB devices could be read at all
  std::string usbWhy;     // why not
  std::vector<DoctorUsbDevice> devices;
  std::vector<DoctorRecorder> recorders;
  bool simulated = false;  // the simulated recorder was asked for (--sim or DERVO_SIM)
  std::optional<DoctorProbe> probe;
};

// A problem the facts show, and what to do about it.
struct DoctorAdvice {
  std::string problem;
  std::string remedy;
};

// The IDs in force (those of the place in force), "vvvv:pppp" each.
std::vector<std::string> IdsInForce(const DoctorFacts& facts);
// What to do, for each problem the facts show, in the order they stand in
// the way: IDs, the device node, another program, the open itself.
std::vector<DoctorAdvice> DoctorAdviceFor(const DoctorFacts& facts);
// The facts and the advice as one document (without schemaVersion, which
// the tool's output adds).
Json DoctorJson(const DoctorFacts& facts, const std::vector<DoctorAdvice>& advice);

// Where GatherDoctorFacts looks, apart so that the tests point it elsewhere.
struct DoctorPlaces {
  std::string sysUsbDevices = "/sys/bus/usb/devices";
  std::string devBusUsb = "/dev/bus/usb";
  std::string proc = "/proc";
  std::vector<std::string> udevRuleFolders = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                              "/lib/udev/rules.d"};
};

// The facts of this machine and process; opens each listed recorder once and
// closes it (an open sends nothing to the recorder). `device`, when not empty,
// is the one recorder asked for (such as "sim:"), listed beside the others.
DoctorFacts GatherDoctorFacts(const std::string& device, const DoctorPlaces& places = {});

// Opens the recorder `name` and sends it the one status inquiry the tool
// asks before anything else (the unit's power status, 01 FF B2 7F): the only
// thing the doctor ever sends, and only when asked.
DoctorProbe ProbeRecorder(const std::string& name);
// "01 FF B2 7F"
std::string DoctorHex(const std::vector<uint8_t>& bytes);

// What `dervo doctor --setup VENDOR:PRODUCT` does for a recorder: the IDs
// file and a udev rule tagged uaccess, each with the ID added to what it
// held, and the commands that do the same by hand.
struct DoctorSetupFile {
  std::string path;
  std::string text;           // the whole file, as written
  bool changed = true;        // false: it holds the ID already
  std::string line;           // what is added
  bool newlineFirst = false;  // the file as it is does not end its last line
};
struct DoctorSetup {
  std::string id;  // "054c:0abc"
  std::vector<DoctorSetupFile> files;
  std::vector<std::string> commands;  // for a shell, as a user with sudo types them: only what is missing
  std::string reload;                 // the command that makes udev apply its rules
};
// "vvvv:pppp" in hex (1 to 4 digits each), or nothing.
std::optional<std::pair<uint16_t, uint16_t>> ParseSetupId(const std::string& text);
// The files under `root` ("/" for this system): /etc/dervo/usb-ids and
// /etc/udev/rules.d/70-dervo.rules, read as they are now.
DoctorSetup PlanSetup(uint16_t vendor, uint16_t product, const std::string& root);
// Writes the plan's changed files (each replaced whole, mode 0644, its
// folder made); throws a Failure naming the file that could not be written.
void WriteSetup(const DoctorSetup& setup);
// Reloads udev's rules and replays the USB devices' events, so that the new
// rule applies to a recorder already plugged in; "" when done, else why not.
std::string ReloadUdev();

// Of a device node's path, "/dev/bus/usb/BBB/AAA".
std::string UsbNodePath(const std::string& devBusUsb, uint8_t bus, uint8_t address);

}  // namespace dervo::app
