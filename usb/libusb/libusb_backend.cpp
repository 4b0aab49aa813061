// SPDX-License-Identifier: MIT
#include "usb/libusb/libusb_backend.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <thread>

#include "usb/environment.h"
#include "usb/libusb/usb_ids.h"

namespace dervo::usb {

class LibusbContext {
 public:
  explicit LibusbContext(libusb_context* context) : context_(context) {}
  ~LibusbContext() { libusb_exit(context_); }
  LibusbContext(const LibusbContext&) = delete;
  LibusbContext& operator=(const LibusbContext&) = delete;
  libusb_context* get() const { return context_; }

 private:
  libusb_context* context_;
};

namespace {

// bmRequestType: vendor request to an interface, host to device / device to host.
constexpr uint8_t kVendorOut = 0x41;
constexpr uint8_t kVendorIn = 0xC1;
constexpr int kInterface = 0;
constexpr uint32_t kMaxControlLength = 0xFFFF;  // wLength is 16 bits

// The four time-outs, by the transfer they govern.
enum TimeoutSlot { kAvcCommandSlot = 0, kAvcAnswerSlot = 1, kStatusSlot = 2, kVcomSlot = 3 };

// The control pipe's requests; wValue and wIndex are 0 (interface 0). The
// status record and the answer have the length the recorder stated, so fewer
// bytes are a fault; Vcom passes whatever came.
struct PipeRequest {
  uint8_t code;
  uint8_t requestType;
  TimeoutSlot slot;
  bool whole;  // all `length` bytes must move
};
constexpr PipeRequest kRequests[] = {
    {kRequestAvcCommand, kVendorOut, kAvcCommandSlot, true},  // one AV/C command frame
    {kRequestVcom, kVendorOut, kVcomSlot, true},              // Vcom
    {kRequestAvcResponse, kVendorIn, kAvcAnswerSlot, true},   // the waiting AV/C answer
    {kRequestStatus, kVendorIn, kStatusSlot, true},           // the 4-byte status record
    {kRequestVcom, kVendorIn, kVcomSlot, false},              // Vcom
};

class DeviceList {
 public:
  explicit DeviceList(libusb_context* context) : count_(libusb_get_device_list(context, &list_)) {}
  ~DeviceList() {
    if (count_ >= 0) libusb_free_device_list(list_, 1);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  std::span<libusb_device*> devices() const {
    return count_ > 0 ? std::span<libusb_device*>(list_, static_cast<size_t>(count_)) : std::span<libusb_device*>();
  }

 private:
  libusb_device** list_ = nullptr;
  ssize_t count_;
};

std::optional<UsbId> IdOf(libusb_device* device) {
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) != 0) return std::nullopt;
  return UsbId{descriptor.idVendor, descriptor.idProduct};
}

UsbAddress AddressOf(libusb_device* device) {
  return {libusb_get_bus_number(device), libusb_get_device_address(device)};
}

bool Listed(const std::vector<UsbId>& ids, UsbId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

std::string NodePath(UsbAddress address) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", address.bus, address.address);
  return path;
}

std::string GoneText(std::string_view name) {
  return "nothing is attached at " + std::string(name) + " (any more); enumerate again to find the recorder";
}

// How a person makes a real recorder count as one.
constexpr const char* kSetIdsText =
    "put your recorders' vendor:product IDs (hex, as lsusb shows them after \"ID\") into DERVO_USB_IDS "
    "(vvvv:pppp,...), ~/.config/dervo/usb-ids or /etc/dervo/usb-ids";

std::string BusyText(std::string_view name) {
  return std::string(name) + " is in use by another program (its interface 0 is claimed); close that program and " +
         "try again";
}

// What a person needs to do when the device node is not theirs: the udev
// rule that gives the logged-in user the recorder, with its IDs filled in.
std::string PermissionText(std::string_view name, UsbAddress address, UsbId id) {
  char vendor[5], product[5];
  std::snprintf(vendor, sizeof vendor, "%04x", id.vendor);
  std::snprintf(product, sizeof product, "%04x", id.product);
  return "no permission to open " + std::string(name) + " (" + NodePath(address) +
         "): give your user access with a udev rule: put the line SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" + vendor +
         "\", ATTR{idProduct}==\"" + product +
         "\", TAG+=\"uaccess\" into /etc/udev/rules.d/70-dervo.rules (the template is packaging/udev/70-dervo.rules), "
         "run \"sudo udevadm control --reload-rules && sudo udevadm trigger\", then unplug the recorder and plug it "
         "in again";
}

std::string LibusbText(std::string_view what, std::string_view name, int error) {
  return std::string(what) + " " + std::string(name) + ": " + libusb_strerror(error);
}

class LibusbDevice : public Device {
 public:
  LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle, bool reattach,
               const Timeouts& timeouts, uint32_t zeroTimeoutMs)
      : context_(std::move(context)), handle_(handle), reattach_(reattach), timeouts_(timeouts) {
    // libusb reads a time-out of 0 as "no limit", which a stuck recorder would turn into a hang.
    for (uint32_t& timeout : timeouts_) {
      if (timeout == 0) timeout = zeroTimeoutMs;
    }
  }

  ~LibusbDevice() override {
    // Each step may fail on a recorder that is gone; the handle is closed all the same.
    libusb_release_interface(handle_, kInterface);
    if (reattach_) libusb_attach_kernel_driver(handle_, kInterface);
    libusb_close(handle_);
  }

  LibusbDevice(const LibusbDevice&) = delete;
  LibusbDevice& operator=(const LibusbDevice&) = delete;

  bool ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) override {
    // libusb only copies from the buffer of an OUT transfer.
    return Transfer(kVendorOut, request, const_cast<uint8_t*>(buffer), length).has_value();
  }

  bool ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) override {
    const auto count = Transfer(kVendorIn, request, buffer, length);
    if (!count) return false;
    received = *count;
    return true;
  }

 private:
  // The bytes moved; nothing for a request outside the table or a failed transfer.
  std::optional<uint32_t> Transfer(uint8_t requestType, uint32_t request, uint8_t* data, uint32_t length) {
    const auto found = std::find_if(std::begin(kRequests), std::end(kRequests), [&](const PipeRequest& known) {
      return known.code == request && known.requestType == requestType;
    });
    if (found == std::end(kRequests) || length > kMaxControlLength) return std::nullopt;
    uint8_t none = 0;
    const int count = libusb_control_transfer(handle_, requestType, found->code, 0, 0, data != nullptr ? data : &none,
                                              static_cast<uint16_t>(length), timeouts_[found->slot]);
    if (count < 0 || static_cast<uint32_t>(count) > length) return std::nullopt;
    if (found->whole && static_cast<uint32_t>(count) != length) return std::nullopt;
    return static_cast<uint32_t>(count);
  }

  std::shared_ptr<LibusbContext> context_;  // outlives the handle
  libusb_device_handle* handle_;
  bool reattach_;
  Timeouts timeouts_;
};

}  // namespace

LibusbBackend::LibusbBackend(uint32_t zeroTimeoutMs) : zeroTimeoutMs_(zeroTimeoutMs) {}
LibusbBackend::~LibusbBackend() = default;

bool LibusbBackend::Claims(std::string_view name) const { return name.starts_with("usb:"); }

std::shared_ptr<LibusbContext> LibusbBackend::AcquireContext(std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto context = context_.lock()) return context;
  libusb_context* raw = nullptr;
  const int result = libusb_init(&raw);
  if (result != 0) {
    why = std::string("libusb could not start: ") + libusb_strerror(result);
    return nullptr;
  }
  auto context = std::make_shared<LibusbContext>(raw);
  context_ = context;
  return context;
}

bool LibusbBackend::Watch(std::function<void()> changed) {
  const auto setting = EnvironmentValue("DERVO_USB_HOTPLUG");
  if ((setting && *setting == "poll") || libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) return false;
  std::string why;
  auto context = AcquireContext(why);
  if (context == nullptr) return false;
  changed_ = std::move(changed);
  const auto onEvent = [](libusb_context*, libusb_device*, libusb_hotplug_event, void* self) {
    static_cast<LibusbBackend*>(self)->changed_();
    return 0;  // stay registered
  };
  const int registered = libusb_hotplug_register_callback(
      context->get(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS,
      LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, onEvent, this, nullptr);
  if (registered != LIBUSB_SUCCESS) return false;
  watching_ = context;
  // The backend lives as long as the transport, which is never torn down.
  std::thread([context] {
    for (;;) {
      timeval wait{1, 0};
      libusb_handle_events_timeout_completed(context->get(), &wait, nullptr);
    }
  }).detach();
  return true;
}

std::vector<std::string> LibusbBackend::Enumerate() {
  const std::vector<UsbId> ids = ParseUsbIds(UsbIdsSetting().text);
  if (ids.empty()) return {};
  std::string why;
  const auto context = AcquireContext(why);
  if (context == nullptr) return {};
  std::vector<UsbAddress> found;
  {
    const DeviceList list(context->get());
    for (libusb_device* device : list.devices()) {
      const auto id = IdOf(device);
      if (id && Listed(ids, *id)) found.push_back(AddressOf(device));
    }
  }
  // libusb lists devices in no particular order; names are sorted so that an
  // index means the same recorder from one enumeration to the next.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const UsbAddress& address : found) names.push_back(UsbDeviceName(address));
  return names;
}

std::unique_ptr<Device> LibusbBackend::Open(std::string_view name, const Timeouts& timeouts, OpenFailure& failure) {
  std::string& why = failure.why;
  const auto address = ParseUsbDeviceName(name, &why);
  if (!address) return nullptr;
  const UsbIdsSource setting = UsbIdsSetting();
  const std::vector<UsbId> ids = ParseUsbIds(setting.text);
  if (ids.empty()) {
    why =
        (setting.origin.empty() ? std::string("no recorder IDs are set") : setting.origin + " lists no recorder IDs") +
        "; " + kSetIdsText;
    return nullptr;
  }
  const auto context = AcquireContext(why);
  if (context == nullptr) return nullptr;

  libusb_device_handle* handle = nullptr;
  {
    const DeviceList list(context->get());
    const auto devices = list.devices();
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](libusb_device* device) { return AddressOf(device) == *address; });
    if (it == devices.end()) {
      why = GoneText(name);
      return nullptr;
    }
    const auto id = IdOf(*it);
    if (!id || !Listed(ids, *id)) {
      // Claiming interface 0 of some other device (a keyboard, a disk) would take it from its driver.
      why = std::string(name) + " is a " + (id ? FormatUsbId(*id) : std::string("unknown")) + " device, which " +
            (setting.origin == "DERVO_USB_IDS" ? "DERVO_USB_IDS (\"" + setting.text + "\")" : setting.origin) +
            " does not list";
      return nullptr;
    }
    const int opened = libusb_open(*it, &handle);
    if (opened == LIBUSB_ERROR_ACCESS) why = PermissionText(name, *address, *id);
    if (opened == LIBUSB_ERROR_NO_DEVICE) why = GoneText(name);
    if (opened != 0) {
      if (why.empty()) why = LibusbText("cannot open", name, opened);
      return nullptr;
    }
  }

  bool reattach = false;
  if (libusb_kernel_driver_active(handle, kInterface) == 1) {
    const int detached = libusb_detach_kernel_driver(handle, kInterface);
    if (detached != 0 && detached != LIBUSB_ERROR_NOT_FOUND) {
      why = detached == LIBUSB_ERROR_NO_DEVICE
                ? GoneText(name)
                : LibusbText("cannot take interface 0 from its kernel driver on", name, detached);
      libusb_close(handle);
      return nullptr;
    }
    reattach = detached == 0;
  }
  const int claimed = libusb_claim_interface(handle, kInterface);
  if (claimed != 0) {
    switch (claimed) {
      case LIBUSB_ERROR_BUSY:
        why = BusyText(name);
        failure.inUse = true;
        break;
      case LIBUSB_ERROR_NO_DEVICE:
        why = GoneText(name);
        break;
      case LIBUSB_ERROR_NOT_FOUND:
        why = std::string(name) + " has no interface 0";
        break;
      default:
        why = LibusbText("cannot claim interface 0 of", name, claimed);
        break;
    }
    if (reattach) libusb_attach_kernel_driver(handle, kInterface);
    libusb_close(handle);
    return nullptr;
  }
  return std::make_unique<LibusbDevice>(context, handle, reattach, timeouts, zeroTimeoutMs_);
}

}  // namespace dervo::usb
