// SPDX-License-Identifier: MIT
#include "usb/sim/sim_backend.h"

#include "simulator/demo_disc.h"
#include "simulator/plug_and_tray.h"
#include "usb/environment.h"
#include "usb/sim/sim_device.h"

namespace dervo::usb::sim {
namespace {

// Offers simulated recorders by name, taking the list from an environment setting and opening each
// as a SimDevice. The list is parsed afresh on every enumeration, which also drops recorders that
// are unplugged at that moment. Opening does not consult the list, so a name that was never listed
// can be opened as well.
std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

class SimBackend : public Backend {
 public:
  bool Claims(std::string_view name) const override { return name.rfind(kNamePrefix, 0) == 0; }

  // An unplugged one is not there.
  std::vector<std::string> Enumerate() override {
    std::vector<std::string> names = NamesFromEnvironment();
    // The bare prefix has no path to look up, so it skips the unplugged test and stays listed.
    std::erase_if(names, [](const std::string& name) {
      return name.size() > std::string_view(kNamePrefix).size() &&
             dervo::sim::IsUnplugged(name.substr(std::string_view(kNamePrefix).size()));
    });
    return names;
  }

  std::unique_ptr<Device> Open(std::string_view name, const Timeouts& /*timeouts*/, OpenFailure& failure) override {
    const std::string path(name.substr(std::string_view(kNamePrefix).size()));
    // Without a disc file the device gets a null pointer, and its state lives in memory alone.
    if (path.empty()) return std::make_unique<SimDevice>(nullptr, dervo::sim::DemoState());
    if (dervo::sim::IsUnplugged(path)) {
      failure.why = std::string(name) + " is unplugged (" + dervo::sim::UnpluggedMarker(path) +
                    " says so); 'dervo sim plug " + path + "' plugs it in again";
      return nullptr;
    }
    // Open receives both the reason and the in-use flag to fill in, so the null return adds
    // nothing of its own.
    auto file = dervo::sim::DiscFile::Open(path, failure.why, &failure.inUse);
    if (file == nullptr) return nullptr;
    dervo::sim::RecorderState state = file->Loaded();
    return std::make_unique<SimDevice>(std::move(file), std::move(state));
  }
};

}  // namespace

std::vector<std::string> NamesFromEnvironment() {
  std::vector<std::string> names;
  const auto setting = EnvironmentValue("DERVO_SIM");
  if (!setting) return names;
  std::string_view rest(*setting);
  while (!rest.empty()) {
    const size_t semicolon = rest.find(';');
    std::string name = Trim(rest.substr(0, semicolon));
    // Only simulated recorders may be named here; anything else is ignored.
    if (name.rfind(kNamePrefix, 0) == 0) names.push_back(std::move(name));
    // Has to come before remove_prefix: npos + 1 wraps to 0, which would remove nothing and repeat
    // the last name for ever. For "sim:a; sim:b" the first round leaves " sim:b", and the second
    // trims it, adds it and stops here.
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return names;
}

std::unique_ptr<Backend> MakeBackend() { return std::make_unique<SimBackend>(); }

}  // namespace dervo::usb::sim
