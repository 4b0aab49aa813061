// SPDX-License-Identifier: MIT
#include "app/doctor.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "DervoAPI.h"
#include "app/devices.h"
#include "app/exchange.h"
#include "app/failure.h"
#include "app/recorder.h"
#include "app/utf8.h"
#include "usb/environment.h"
#include "usb/libusb/usb_ids.h"

namespace dervo::app {
namespace {

// Collects what can keep a USB recorder from being used, turns it into advice and JSON, and can
// write the two system files that grant access. GatherDoctorFacts reads the environment, sysfs,
// the udev rules and /proc into DoctorFacts; DoctorAdviceFor and DoctorJson then work from those
// facts without touching the system. ProbeRecorder separately sends a status inquiry. Setup runs
// in steps: ParseSetupId, PlanSetup, which changes nothing, then WriteSetup and ReloadUdev. Most
// readers treat a missing or unreadable source as an empty result, so one gap does not end the
// report.
constexpr size_t kIdsFileMax = 64 * 1024;  // as the transport reads it
constexpr size_t kSysValueMax = 512;       // a USB string or number in sysfs
// The bound for rule files, and also for the files WithLine reads before it adds to them.
constexpr size_t kRuleFileMax = 1024 * 1024;

// The whole of a small regular file, without waiting on a FIFO or following
// a device; `why` says what stood in the way.
std::optional<std::string> ReadSmall(const std::string& path, size_t sizeMax, std::string* why = nullptr,
                                     bool* absent = nullptr) {
  // O_NONBLOCK makes the open of a FIFO return at once, O_NOCTTY keeps a terminal from becoming
  // the controlling one, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR counts as absent too: a part of the path is a file, so nothing can exist below it.
    // `absent` is written only when the open fails, so callers set it beforehand.
    if (absent != nullptr) *absent = errno == ENOENT || errno == ENOTDIR;
    if (why != nullptr) *why = std::strerror(errno);
    return std::nullopt;
  }
  std::optional<std::string> text;
  struct stat st {};
  // The check is made on the open descriptor, so it applies to the very file that is read next,
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why != nullptr) *why = "not a regular file";
  } else {
    // The size is found by reading: a file of /sys says 4096 bytes and one
    // of /proc none, whatever they hold.
    std::string read;
    char buffer[4096];
    ssize_t count = 0;
    // Reading stops once more than `sizeMax` bytes are held, so a huge file costs little memory.
    // With a limit of 65536, a file of 70000 bytes is given up after 17 blocks (69632 bytes) and
    // one more read, which is not stored.
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0 && read.size() <= sizeMax) {
      read.append(buffer, static_cast<size_t>(count));
    }
    // Both tests are needed. A count of 0 means the end was reached, but a file slightly over the
    // limit can also end there: 600 bytes under a limit of 512 arrive in one block. A file of
    // exactly `sizeMax` bytes is accepted.
    if (count == 0 && read.size() <= sizeMax) {
      text = std::move(read);
    } else if (why != nullptr) {
      *why = count < 0 ? std::string(std::strerror(errno)) : "larger than " + std::to_string(sizeMax) + " bytes";
    }
  }
  ::close(fd);
  return text;
}

// Only the end is trimmed; leading spaces and tabs stay.
std::string TrimLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

template <typename Number>
std::optional<Number> ReadNumber(const std::string& text, int base, size_t maxDigits) {
  // The digit limit refuses overlong text before it is parsed, and the whole text must be used up.
  // In base 16 with 4 digits, "0a1b" gives 2587, while "0a1bc", "0x1b" and "1b " give nothing. A
  // value too large for the type, such as 300 for a uint8_t, gives nothing too.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // An unreadable folder looks like an empty one to the caller. UsbDevices needs the difference,
  // so it opens its folder once itself.
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir gives no useful order, so sorting keeps the report the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// "libDervoAPI.so.0.1.0" gives "0.1.0".
std::string VersionOfFile(const std::string& path) {
  const size_t so = path.rfind(".so.");
  // A slash after ".so." means the match was in a folder name, not in the file name, so there is
  // no version to take.
  if (so == std::string::npos || path.find('/', so) != std::string::npos) return "";
  return path.substr(so + 4);
}

// Carries the list through the void pointer that dl_iterate_phdr hands to its callback.
struct LoadedLibraries {
  std::vector<DoctorLibrary>* libraries;
};

int NoteLibrary(dl_phdr_info* info, size_t, void* data) {
  auto* loaded = static_cast<LoadedLibraries*>(data);
  // The main program is listed with an empty name and is passed over. Returning 0 tells
  // dl_iterate_phdr to go on; another value would end the walk.
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
  const std::string path = info->dlpi_name;
  const size_t slash = path.rfind('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  for (DoctorLibrary& library : *loaded->libraries) {
    // The first match is kept. The test is for a prefix, so "libDervoAPI.so" and
    // "libDervoAPI.so.0" both match.
    if (!library.path.empty() || file.rfind(library.name + ".so", 0) != 0) continue;
    char real[PATH_MAX];
    // The loader often knows a library by a link such as libDervoAPI.so.0. Resolving it leads to
    // the real file, whose name carries the full version; if that fails, the loader's own path is
    // kept.
    library.path = ::realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
    library.version = VersionOfFile(library.path);
  }
  return 0;
}

std::vector<DoctorLibrary> Libraries() {
  // A path still empty after the walk means no shared library of that name is loaded, and
  // DoctorJson shows it as null.
  std::vector<DoctorLibrary> libraries = {{"libDervoAPI", "", ""}, {"libDervoUSB", "", ""}};
  LoadedLibraries loaded{&libraries};
  dl_iterate_phdr(&NoteLibrary, &loaded);
  return libraries;
}

std::vector<std::string> BuildOptions() {
  std::vector<std::string> options;
#ifdef DERVO_DOCTOR_BUILD_TYPE
  if (std::strlen(DERVO_DOCTOR_BUILD_TYPE) > 0) options.push_back(std::string("build type ") + DERVO_DOCTOR_BUILD_TYPE);
#endif
#ifdef DERVO_DOCTOR_WITH_LIBUSB
  // DoctorAdviceFor searches for this exact text to tell whether the build has libusb, so both
  // places have to change together.
  options.emplace_back("real recorders over libusb");
#else
  options.emplace_back("without libusb: the simulated recorder only");
#endif
#ifdef NDEBUG
  options.emplace_back("assertions off");
#else
  options.emplace_back("assertions on");
#endif
#if defined(__SANITIZE_ADDRESS__)
  options.emplace_back("AddressSanitizer");
#endif
#if defined(__SANITIZE_THREAD__)
  options.emplace_back("ThreadSanitizer");
#endif
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as gcc.
  options.push_back(std::string("clang ") + __clang_version__);
#elif defined(__GNUC__)
  options.push_back(std::string("gcc ") + __VERSION__);
#endif
  return options;
}

std::string Platform() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::vector<DoctorIdsPlace> IdsPlaces() {
  std::vector<DoctorIdsPlace> places;
  // The places are visited by precedence: the variable, the user's file, the system file. `found`
  // records that one is already in force, so later ones are listed with their IDs but not used.
  bool found = false;
  DoctorIdsPlace variable;
  variable.place = "DERVO_USB_IDS";
  if (const auto value = usb::EnvironmentValue("DERVO_USB_IDS")) {
    variable.state = DoctorIdsPlace::State::kRead;
    for (const usb::UsbId id : usb::ParseUsbIds(*value)) variable.ids.push_back(usb::FormatUsbId(id));
    // A variable that is set takes force even if no ID could be parsed from it, and so hides the
    // files below.
    variable.inForce = found = true;
  }
  places.push_back(std::move(variable));
  for (const std::string& file : {usb::UserUsbIdsFile(), std::string(usb::kSystemUsbIdsFile)}) {
    if (file.empty()) continue;
    DoctorIdsPlace place;
    place.place = file;
    bool absent = false;
    std::string why;
    if (const auto text = ReadSmall(file, kIdsFileMax, &why, &absent)) {
      place.state = DoctorIdsPlace::State::kRead;
      for (const usb::UsbId id : usb::ParseUsbIds(*text)) place.ids.push_back(usb::FormatUsbId(id));
      // Must be set before `found` changes, or no file would ever be in force. A file that can be
      // read but holds no ID still takes force.
      place.inForce = !found;
      found = true;
    } else {
      // A file that cannot be read leaves `found` alone, so the next place can still come into
      // force. The reason is kept only when the file exists.
      place.state = absent ? DoctorIdsPlace::State::kAbsent : DoctorIdsPlace::State::kUnreadable;
      if (!absent) place.why = why;
    }
    places.push_back(std::move(place));
  }
  return places;
}

std::string Lower(std::string text) {
  // The cast matters: tolower is undefined for negative values, which plain char can give for
  // bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The rule files whose rules name both IDs (a line, not a comment, that
// holds idVendor and idProduct with them).
std::vector<std::string> RulesNaming(const std::vector<std::string>& folders, uint16_t vendor, uint16_t product) {
  // The quotes are part of the search text, so an ID matches as a whole value and not inside a
  // longer one. Two quotes, four digits and the NUL take 7 of the 8 bytes.
  char vendorText[8], productText[8];
  std::snprintf(vendorText, sizeof vendorText, "\"%04x\"", vendor);
  std::snprintf(productText, sizeof productText, "\"%04x\"", product);
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    for (const std::string& name : FolderEntries(folder)) {
      // The length test comes first because size() - 6 would wrap around for a shorter name and
      // make compare throw.
      if (name.size() < 6 || name.compare(name.size() - 6, 6, ".rules") != 0) continue;
      const std::string path = folder + "/" + name;
      const auto text = ReadSmall(path, kRuleFileMax);
      if (!text) continue;
      size_t start = 0;
      while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        // The line is put in lower case because rules may write their hex digits in capitals,
        // while the search texts come from %04x.
        const std::string line = Lower(text->substr(start, end - start));
        start = end + 1;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const size_t v = line.find("idvendor");
        const size_t p = line.find("idproduct");
        // Each value is looked for from its own key onwards, so an ID that stands only before its
        // key does not count. One matching line is enough, and the file is then listed once.
        if (v != std::string::npos && p != std::string::npos && line.find(vendorText, v) != std::string::npos &&
            line.find(productText, p) != std::string::npos) {
          files.push_back(path);
          break;
        }
      }
    }
  }
  return files;
}

std::vector<DoctorHolder> HoldersOf(const std::string& proc, const std::string& node) {
  std::vector<DoctorHolder> holders;
  const int self = static_cast<int>(::getpid());
  for (const std::string& entry : FolderEntries(proc)) {
    // Entries of /proc that are not process numbers, such as "self", drop out here. Nine digits
    // fit an int. This process is passed over, since it is no obstacle to itself.
    const auto pid = ReadNumber<int>(entry, 10, 9);
    if (!pid || *pid == self) continue;
    const std::string fds = proc + "/" + entry + "/fd";
    // The descriptor folder of another user's process is usually closed to us and then reads as
    // empty, so holders may be missing from the list unless this runs as root.
    for (const std::string& fd : FolderEntries(fds)) {
      char target[PATH_MAX];
      const ssize_t length = ::readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
      // readlink adds no terminator, so the text is built from the returned length. A descriptor
      // closed since the folder was listed gives -1 and is passed over.
      if (length <= 0 || std::string(target, static_cast<size_t>(length)) != node) continue;
      DoctorHolder holder;
      holder.pid = *pid;
      if (const auto comm = ReadSmall(proc + "/" + entry + "/comm", kSysValueMax)) holder.command = TrimLine(*comm);
      holders.push_back(std::move(holder));
      // A process may hold the node through several descriptors, but it is listed once.
      break;
    }
  }
  return holders;
}

std::string ReadSysValue(const std::string& folder, const char* name) {
  const auto text = ReadSmall(folder + "/" + name, kSysValueMax);
  // A missing attribute gives an empty text. ReadNumber refuses that, so a device without one of
  // its numbers is dropped, while a missing manufacturer just stays blank.
  return text ? TrimLine(*text) : std::string();
}

std::vector<DoctorUsbDevice> UsbDevices(const DoctorPlaces& places, bool& listed, std::string& why) {
  std::vector<DoctorUsbDevice> devices;
  // Opened here only to learn why it fails, as FolderEntries would hide the reason. On success
  // `listed` and `why` keep the values the caller gave them.
  DIR* dir = ::opendir(places.sysUsbDevices.c_str());
  if (dir == nullptr) {
    listed = false;
    why = "cannot read " + places.sysUsbDevices + ": " + std::strerror(errno);
    return devices;
  }
  ::closedir(dir);
  for (const std::string& entry : FolderEntries(places.sysUsbDevices)) {
    if (entry.find(':') != std::string::npos) continue;  // an interface, not a device
    const std::string folder = places.sysUsbDevices + "/" + entry;
    // sysfs writes the IDs in hex without a prefix, but the bus and device numbers below in
    // decimal, hence the two bases.
    const auto vendor = ReadNumber<uint16_t>(ReadSysValue(folder, "idVendor"), 16, 4);
    const auto product = ReadNumber<uint16_t>(ReadSysValue(folder, "idProduct"), 16, 4);
    const auto bus = ReadNumber<uint8_t>(ReadSysValue(folder, "busnum"), 10, 3);
    const auto address = ReadNumber<uint8_t>(ReadSysValue(folder, "devnum"), 10, 3);
    if (!vendor || !product || !bus || !address) continue;
    DoctorUsbDevice device;
    device.vendor = *vendor;
    device.product = *product;
    device.bus = *bus;
    device.address = *address;
    device.manufacturer = ReadSysValue(folder, "manufacturer");
    device.productName = ReadSysValue(folder, "product");
    devices.push_back(std::move(device));
  }
  // Folder names sort as text, with "1-10" before "1-2", so the devices are put in order by their
  // numbers.
  std::sort(devices.begin(), devices.end(), [](const DoctorUsbDevice& a, const DoctorUsbDevice& b) {
    return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
  });
  return devices;
}

// Uses the same formatter as IdsPlaces, so that IDs can be compared as plain strings when devices
// are selected.
std::string IdText(uint16_t vendor, uint16_t product) { return usb::FormatUsbId({vendor, product}); }

const char* StateWord(DoctorIdsPlace::State state) {
  switch (state) {
    case DoctorIdsPlace::State::kUnset:
      return "unset";
    case DoctorIdsPlace::State::kAbsent:
      return "absent";
    case DoctorIdsPlace::State::kUnreadable:
      return "unreadable";
    case DoctorIdsPlace::State::kRead:
      return "read";
  }
  return "unset";
}

// Text from outside as a document may hold it: well-formed UTF-8.
Json Outside(const std::string& text) { return Json(WellFormedUtf8(text)); }

}  // namespace

std::string UsbNodePath(const std::string& devBusUsb, uint8_t bus, uint8_t address) {
  // Both numbers are padded to three digits, as the node names are: bus 1 and address 12 give
  // "/001/012". The longest tail is 8 characters and a NUL.
  char tail[16];
  std::snprintf(tail, sizeof tail, "/%03u/%03u", static_cast<unsigned>(bus), static_cast<unsigned>(address));
  return devBusUsb + tail;
}

std::vector<std::string> IdsInForce(const DoctorFacts& facts) {
  for (const DoctorIdsPlace& place : facts.idsPlaces) {
    if (place.inForce) return place.ids;
  }
  // An empty result has two meanings: no place is in force, or the one in force holds no ID.
  // DoctorAdviceFor tests `inForce` itself to tell them apart.
  return {};
}

std::vector<DoctorAdvice> DoctorAdviceFor(const DoctorFacts& facts) {
  // Advice follows the path a recorder takes to being usable: IDs, presence, permission, other
  // holders, the transport, an answer, opening. A person working from the top meets causes before
  // their effects.
  std::vector<DoctorAdvice> advice;
  for (const DoctorIdsPlace& place : facts.idsPlaces) {
    if (place.state == DoctorIdsPlace::State::kUnreadable) {
      advice.push_back(
          {"the IDs file " + place.place + " cannot be read (" + place.why + ")",
           "make it a regular file of at most 64 KiB that you can read (chmod a+r " + place.place + "), or remove it"});
    } else if (place.state == DoctorIdsPlace::State::kRead && place.inForce && place.ids.empty()) {
      // Advised only for the place in force, since an empty file that is overridden changes
      // nothing.
      advice.push_back({place.place + " holds no recorder ID",
                        "write your recorder's ID there as vvvv:pppp in hex, as 'lsusb' shows it after \"ID\""});
    }
  }
  const std::vector<std::string> ids = IdsInForce(facts);
  const bool anyInForce = std::any_of(facts.idsPlaces.begin(), facts.idsPlaces.end(),
                                      [](const DoctorIdsPlace& place) { return place.inForce; });
  // Asked after the simulated recorder, a person needs no real recorder's ID.
  if (!anyInForce && !facts.simulated) {
    advice.push_back({"no recorder IDs are set, so no real recorder is listed",
                      "find your recorder among the USB devices above (or in 'lsusb', after \"ID\") and run 'sudo "
                      "dervo doctor --setup vvvv:pppp' with its ID, which writes /etc/dervo/usb-ids and a udev rule; "
                      "or put the ID into ~/.config/dervo/usb-ids or DERVO_USB_IDS"});
  }
  const bool anySelected = std::any_of(facts.devices.begin(), facts.devices.end(),
                                       [](const DoctorUsbDevice& device) { return device.selected; });
  // An unreadable device list proves nothing about what is plugged in, so usbListed has to be true
  // before absence is claimed.
  if (!ids.empty() && facts.usbListed && !anySelected) {
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "" : ", ") + id;
    advice.push_back({"no USB device present has the IDs in force (" + list + ")",
                      "plug the recorder in and switch it on; if 'lsusb' shows it under another ID, set that one"});
  }
  for (const DoctorUsbDevice& device : facts.devices) {
    if (!device.selected) continue;
    const std::string id = IdText(device.vendor, device.product);
    const std::string node = UsbNodePath("/dev/bus/usb", device.bus, device.address);
    if (!device.mayOpen) {
      std::string remedy;
      // The two causes need different remedies: with no rule one must be written, while an
      // existing rule that gives no access has to be corrected or reloaded.
      if (device.udevRules.empty()) {
        remedy = "no udev rule names " + id + ": run 'sudo dervo doctor --setup " + id +
                 "', which writes one tagged uaccess, then plug the recorder in again";
      } else {
        remedy = "the rule in " + device.udevRules.front() +
                 " names it but gives you no access: make sure it says TAG+=\"uaccess\" and sorts before "
                 "73-seat-late.rules, that you are logged in at this seat, then run 'sudo udevadm control "
                 "--reload-rules && sudo udevadm trigger' and plug the recorder in again";
      }
      advice.push_back({"no permission to open " + node + " (" + id + ": " + device.openWhy + ")", remedy});
    }
    for (const DoctorHolder& holder : device.holders) {
      advice.push_back(
          {node + " (" + id + ") is held by process " + std::to_string(holder.pid) + " (" + holder.command + ")",
           "close that program (a 'dervo serve' stops with Ctrl-C), or end it with 'kill " +
               std::to_string(holder.pid) + "', then try again"});
    }
  }
  if (anySelected && facts.recorders.empty()) {
    // A device was selected, yet the transport found nothing. The remedy depends on the build
    // options; an empty list of options is treated as a build with libusb.
    advice.push_back({"a device with the IDs is present but the transport lists no recorder",
                      facts.buildOptions.empty() || std::find(facts.buildOptions.begin(), facts.buildOptions.end(),
                                                              "real recorders over libusb") != facts.buildOptions.end()
                          ? "run 'dervo --trace devices' and send its output with this report"
                          : "this build has no libusb: install libusb-1.0-0-dev and build again"});
  }
  if (facts.probe && !facts.probe->answered) {
    advice.push_back(
        {"the recorder " + facts.probe->name + " gave no answer to the status inquiry: " + facts.probe->why,
         "make sure it is plugged in and switched on; if it is, run 'dervo --trace -d " + facts.probe->name +
             " status' and send its output with this report"});
  }
  // A recorder can fail to open because of a problem already listed for its device, so this advice
  // comes last and points back to those.
  for (const DoctorRecorder& recorder : facts.recorders) {
    if (recorder.opened) continue;
    advice.push_back({"the recorder " + recorder.name + " does not open: " + recorder.why,
                      "fix what is said above of its device first; if nothing is, run 'dervo --trace -d " +
                          recorder.name + " info' and send its output with this report"});
  }
  return advice;
}

Json DoctorJson(const DoctorFacts& facts, const std::vector<DoctorAdvice>& advice) {
  // Text that comes from files, devices or the system goes through Outside, because JSON must be
  // valid UTF-8 and a USB string need not be. Fixed words and formatted IDs go in directly.
  Json libraries = Json::Array();
  for (const DoctorLibrary& library : facts.libraries) {
    Json item = Json::Object();
    item.Set("name", library.name)
        .Set("path", library.path.empty() ? Json() : Outside(library.path))
        .Set("version", library.version.empty() ? Json() : Outside(library.version));
    libraries.Push(std::move(item));
  }
  Json options = Json::Array();
  for (const std::string& option : facts.buildOptions) options.Push(option);
  Json places = Json::Array();
  for (const DoctorIdsPlace& place : facts.idsPlaces) {
    Json ids = Json::Array();
    for (const std::string& id : place.ids) ids.Push(id);
    Json item = Json::Object();
    item.Set("place", Outside(place.place)).Set("state", StateWord(place.state));
    if (!place.why.empty()) item.Set("why", Outside(place.why));
    item.Set("ids", std::move(ids));
    item.Set("inForce", place.inForce);
    places.Push(std::move(item));
  }
  Json inForce = Json::Array();
  for (const std::string& id : IdsInForce(facts)) inForce.Push(id);
  Json devices = Json::Array();
  for (const DoctorUsbDevice& device : facts.devices) {
    Json item = Json::Object();
    item.Set("id", IdText(device.vendor, device.product))
        .Set("bus", device.bus)
        .Set("address", device.address)
        .Set("manufacturer", Outside(device.manufacturer))
        .Set("product", Outside(device.productName))
        .Set("selected", device.selected);
    // Rules, holders and permission are looked up only for selected devices. Leaving the keys out
    // for the others avoids showing defaults as if they had been checked.
    if (device.selected) {
      Json rules = Json::Array();
      for (const std::string& rule : device.udevRules) rules.Push(Outside(rule));
      Json holders = Json::Array();
      for (const DoctorHolder& holder : device.holders) {
        Json h = Json::Object();
        h.Set("pid", holder.pid).Set("command", Outside(holder.command));
        holders.Push(std::move(h));
      }
      item.Set("node", UsbNodePath("/dev/bus/usb", device.bus, device.address)).Set("mayOpen", device.mayOpen);
      item.Set("udevRules", std::move(rules));
      item.Set("heldBy", std::move(holders));
      if (!device.mayOpen) item.Set("openWhy", Outside(device.openWhy));
    }
    devices.Push(std::move(item));
  }
  Json recorders = Json::Array();
  for (const DoctorRecorder& recorder : facts.recorders) {
    Json item = Json::Object();
    item.Set("name", Outside(recorder.name)).Set("opened", recorder.opened);
    if (!recorder.opened) item.Set("why", Outside(recorder.why));
    recorders.Push(std::move(item));
  }
  Json todo = Json::Array();
  for (const DoctorAdvice& item : advice) {
    Json a = Json::Object();
    a.Set("problem", Outside(item.problem)).Set("remedy", Outside(item.remedy));
    todo.Push(std::move(a));
  }
  Json probeJson;  // null: not asked
  if (facts.probe) {
    const DoctorProbe& probe = *facts.probe;
    Json item = Json::Object();
    item.Set("name", Outside(probe.name)).Set("sent", DoctorHex(probe.sent)).Set("answered", probe.answered);
    if (probe.answered) {
      // An answer may be empty, so the first byte is read only after that test. "meaning" is null
      // for an answer ProbeRecorder has no words for.
      item.Set("answer", DoctorHex(probe.answer))
          .Set("response", probe.answer.empty() ? Json() : Json(ResponseName(probe.answer[0])))
          .Set("meaning", probe.meaning.empty() ? Json() : Json(probe.meaning));
    } else {
      item.Set("why", Outside(probe.why));
    }
    probeJson = std::move(item);
  }
  Json usbJson = Json::Object();
  usbJson.Set("listed", facts.usbListed);
  // Without a reason, an empty device list could be taken for a computer with no USB devices.
  if (!facts.usbListed) usbJson.Set("why", Outside(facts.usbWhy));
  usbJson.Set("devices", std::move(devices));
  Json json = Json::Object();
  json.Set("tool", facts.toolVersion);
  json.Set("libraries", std::move(libraries));
  json.Set("buildOptions", std::move(options));
  json.Set("platform", Outside(facts.platform));
  json.Set("idsPlaces", std::move(places));
  json.Set("idsInForce", std::move(inForce));
  json.Set("usb", std::move(usbJson));
  json.Set("recorders", std::move(recorders));
  json.Set("probe", std::move(probeJson));
  json.Set("advice", std::move(todo));
  return json;
}

DoctorFacts GatherDoctorFacts(const std::string& device, const DoctorPlaces& places) {
  DoctorFacts facts;
  facts.toolVersion = DERVO_VERSION_STRING;
  facts.libraries = Libraries();
  facts.buildOptions = BuildOptions();
  facts.platform = Platform();
  facts.idsPlaces = IdsPlaces();
  facts.devices = UsbDevices(places, facts.usbListed, facts.usbWhy);
  // IdsPlaces and UsbDevices must both have run by now: selection compares the IDs in force with
  // the devices found.
  const std::vector<std::string> ids = IdsInForce(facts);
  for (DoctorUsbDevice& usbDevice : facts.devices) {
    const std::string id = IdText(usbDevice.vendor, usbDevice.product);
    usbDevice.selected = std::find(ids.begin(), ids.end(), id) != ids.end();
    // The searches below read every rule file and walk the processes, so they are made only for
    // devices that matter.
    if (!usbDevice.selected) continue;
    const std::string node = UsbNodePath(places.devBusUsb, usbDevice.bus, usbDevice.address);
    // access only asks whether reading and writing are allowed; it does not open the device. errno
    // has to be turned into text before another call can change it.
    if (::access(node.c_str(), R_OK | W_OK) != 0) {
      usbDevice.mayOpen = false;
      usbDevice.openWhy = std::strerror(errno);
    }
    usbDevice.udevRules = RulesNaming(places.udevRuleFolders, usbDevice.vendor, usbDevice.product);
    usbDevice.holders = HoldersOf(places.proc, node);
  }
  std::vector<std::string> names = ListDevices();
  // A recorder named by the caller is tried even if the transport does not list it, and the search
  // keeps a listed one from being tried twice.
  if (!device.empty() && std::find(names.begin(), names.end(), device) == names.end()) names.push_back(device);
  facts.simulated = usb::EnvironmentValue("DERVO_SIM").has_value() || device.rfind("sim:", 0) == 0;
  for (const std::string& name : names) {
    DoctorRecorder recorder;
    recorder.name = name;
    try {
      // The recorder is closed again at once, inside the try, so `opened` is set only when both
      // steps came through. A Failure becomes the reason for this entry and the remaining names
      // are still tried.
      Recorder open(name, false, std::chrono::milliseconds(0));
      open.Close();
      recorder.opened = true;
    } catch (const Failure& failure) {
      recorder.why = failure.what();
    }
    facts.recorders.push_back(std::move(recorder));
  }
  return facts;
}

std::string DoctorHex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[4];
  for (const uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    // Bytes are joined with single spaces, so 0x01, 0xFF gives "01 FF"; an empty list gives an
    // empty text.
    text += (text.empty() ? "" : " ") + std::string(pair);
  }
  return text;
}

DoctorProbe ProbeRecorder(const std::string& name) {
  DoctorProbe probe;
  probe.name = name;
  probe.sent = {0x01, 0xFF, 0xB2, 0x7F};
  try {
    const Recorder recorder(name, false);
    probe.answer = Exchange(recorder, probe.sent, "the status inquiry");
    // Reached only if Exchange did not throw, so `answered` and `why` are never both set.
    probe.answered = true;
    // 0C FF B2 70: on; 0C FF B2 60: off (as Recorder::PoweredOn reads it).
    if (probe.answer.size() == 4 && probe.answer[0] == 0x0C && probe.answer[1] == 0xFF && probe.answer[2] == 0xB2) {
      // Any other last byte leaves `meaning` empty, though the probe still counts as answered and
      // the raw bytes are reported.
      if (probe.answer[3] == 0x70) probe.meaning = "switched on";
      if (probe.answer[3] == 0x60) probe.meaning = "switched off";
    }
  } catch (const Failure& failure) {
    probe.why = failure.what();
  }
  return probe;
}

std::optional<std::pair<uint16_t, uint16_t>> ParseSetupId(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  // Up to four digits a side are accepted, so "a1b:c2d" means 0a1b and 0c2d. A second colon ends
  // up in the product text, where ReadNumber refuses it.
  const auto vendor = ReadNumber<uint16_t>(text.substr(0, colon), 16, 4);
  const auto product = ReadNumber<uint16_t>(text.substr(colon + 1), 16, 4);
  if (!vendor || !product) return std::nullopt;
  return std::make_pair(*vendor, *product);
}

namespace {

// `text` with `line` added as a line of its own, unless it has it.
DoctorSetupFile WithLine(const std::string& path, const std::string& line, const std::string& header) {
  DoctorSetupFile file;
  file.path = path;
  file.line = line;
  const auto now = ReadSmall(path, kRuleFileMax);
  std::string text = now ? *now : header;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // The comparison covers the whole line exactly. The same text in a comment or with extra
    // spaces does not count, and the line is then added.
    if (text.compare(start, end - start, line) == 0) {
      file.text = text;
      file.changed = false;
      return file;
    }
    start = end + 1;
  }
  // Meant for the shell command, which appends to the file as it stands. A file that does not
  // exist yet needs no line end first, so `now` is tested before its last character.
  file.newlineFirst = now && !now->empty() && now->back() != '\n';
  // Without this the new line would join an unfinished last one: "a" has to become "a", a line
  // end, then `line`.
  if (!text.empty() && text.back() != '\n') text += '\n';
  file.text = text + line + "\n";
  return file;
}

// A path for a shell: in single quotes.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

DoctorSetup PlanSetup(uint16_t vendor, uint16_t product, const std::string& root) {
  // A root of "/" would give paths starting with two slashes. Another root puts both files below
  // that folder.
  const std::string base = root == "/" ? "" : root;
  DoctorSetup setup;
  setup.id = IdText(vendor, product);
  char vendorText[8], productText[8];
  std::snprintf(vendorText, sizeof vendorText, "%04x", vendor);
  std::snprintf(productText, sizeof productText, "%04x", product);
  const std::string rule = std::string("SUBSYSTEM==\"usb\", ATTR{idVendor}==\"") + vendorText +
                           "\", ATTR{idProduct}==\"" + productText + "\", TAG+=\"uaccess\"";
  const std::string idsPath = base + usb::kSystemUsbIdsFile;
  const std::string rulesPath = base + "/etc/udev/rules.d/70-dervo.rules";
  // The order counts: the IDs file is files[0] and the rules file files[1], and the test for the
  // reload command below uses that index.
  setup.files.push_back(WithLine(idsPath, setup.id, "# The USB IDs of the recorders dervo lists (vvvv:pppp).\n"));
  setup.files.push_back(WithLine(rulesPath, rule,
                                 "# Gives the user at the seat access to the recorders dervo uses (written by "
                                 "dervo doctor --setup).\n# 70: before 73-seat-late.rules, which acts on uaccess.\n"));
  // By hand, only what is missing is added: a line appended by tee, after a
  // line end when the file does not end its last line.
  std::string folders;
  for (const DoctorSetupFile& file : setup.files) {
    // Each folder is quoted on its own and starts with a space, so the list can follow "mkdir -p"
    // directly.
    if (file.changed) folders += " " + Quoted(file.path.substr(0, file.path.rfind('/')));
  }
  if (!folders.empty()) setup.commands.push_back("sudo mkdir -p" + folders);
  for (const DoctorSetupFile& file : setup.files) {
    if (!file.changed) continue;
    // The line is passed as an argument to %s, so a percent sign or backslash in it is not
    // interpreted. tee does the writing because a redirection would be opened by the user's own
    // shell, without sudo's rights.
    setup.commands.push_back(std::string("printf '") + (file.newlineFirst ? "\\n" : "") + "%s\\n' " +
                             Quoted(file.line) + " | sudo tee -a " + Quoted(file.path) + " >/dev/null");
  }
  setup.reload = "sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=usb";
  // The reload text is filled in either way, but it joins the commands only if the rules file
  // changes; udev does not read the IDs file.
  if (setup.files[1].changed) setup.commands.push_back(setup.reload);
  return setup;
}

void WriteSetup(const DoctorSetup& setup) {
  for (const DoctorSetupFile& file : setup.files) {
    // Files that already hold their line are not touched. The files are written one after the
    // other, so if the second fails, the first stays written.
    if (!file.changed) continue;
    const std::string folder = file.path.substr(0, file.path.rfind('/'));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw Failure("cannot make the folder " + folder + ": " + error.message(), FailureKind::kRefused);
    // Written beside it and renamed into place, so that udev and the
    // transport never read half a file.
    const std::string temporary = file.path + ".dervo-new";
    // The temporary file is in the target's folder because rename works only within one file
    // system. O_TRUNC clears a leftover from an earlier run, and O_NOFOLLOW refuses a symbolic
    // link under that name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    if (written) {
      size_t done = 0;
      while (written && done < file.text.size()) {
        // write may take fewer bytes than offered, so it goes on from `done`. A count of 0 is
        // treated as a failure, which keeps the loop from spinning.
        const ssize_t count = ::write(fd, file.text.data() + done, file.text.size() - done);
        written = count > 0;
        if (written) done += static_cast<size_t>(count);
      }
      // The umask may have reduced the mode given to open, and others must be able to read these
      // files. The calls stand before `&& written` so that they run after a failure too; otherwise
      // the descriptor would stay open.
      written = ::fchmod(fd, 0644) == 0 && written;
      written = ::close(fd) == 0 && written;
    }
    if (!written || ::rename(temporary.c_str(), file.path.c_str()) != 0) {
      // The reason is turned into text before unlink, which may set errno itself.
      const std::string why = std::strerror(errno);
      ::unlink(temporary.c_str());
      throw Failure("cannot write " + file.path + ": " + why, FailureKind::kRefused);
    }
  }
}

namespace {

std::string RunProgram(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  // argv points into the strings of `arguments`, which must stay unchanged until the program is
  // started. The null pointer after them marks the end. No shell is involved, so nothing needs
  // quoting.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself and does not report through errno.
  const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0) return "cannot run " + arguments[0] + ": " + std::strerror(error);
  int status = 0;
  // A signal can interrupt the wait while the program is still running, so it is repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An end by a signal counts as a failure, just like a nonzero exit code. The message uses the
  // first argument, so callers must pass at least one after the program name.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return arguments[0] + " " + arguments[1] + " failed";
  return "";
}

}  // namespace

std::string ReloadUdev() {
  std::string why = RunProgram({"udevadm", "control", "--reload-rules"});
  // The trigger makes udev handle the devices already present again, which helps only once the new
  // rules are loaded; so it is left out when the reload failed. An empty result means both worked.
  if (why.empty()) why = RunProgram({"udevadm", "trigger", "--subsystem-match=usb"});
  return why;
}

}  // namespace dervo::app
