// SPDX-License-Identifier: MIT
#include "usb_testbed.h"

#include <dlfcn.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <umockdev.h>
#include <unistd.h>

// After <sys/ioctl.h>, which its request macros need.
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "hex.h"

namespace dervo::test {
namespace {

constexpr char kPreload[] = "libumockdev-preload.so.0";
constexpr char kRestarted[] = "DERVO_UMOCKDEV_RESTARTED";
constexpr size_t kSetupLength = 8;

std::string Prepended(const char* variable, const std::string& first, char separator) {
  const char* rest = std::getenv(variable);
  return rest == nullptr || *rest == '\0' ? first : first + separator + rest;
}

// What a usbfs ioctl is called, for a test that fails on one it did not expect.
std::string IoctlName(unsigned long request) {
  char name[32];
  std::snprintf(name, sizeof name, "ioctl 0x%08lx", request);
  return name;
}

// The arguments of a call: the memory the client's pointer argument points at.
class Resolved {
 public:
  Resolved(UMockdevIoctlData* parent, size_t offset, size_t length)
      : data_(umockdev_ioctl_data_resolve(parent, offset, length, nullptr)) {}
  ~Resolved() {
    if (data_ != nullptr) g_object_unref(data_);
  }
  Resolved(const Resolved&) = delete;
  Resolved& operator=(const Resolved&) = delete;
  explicit operator bool() const { return data_ != nullptr; }
  template <typename T>
  T* as() const {
    return reinterpret_cast<T*>(data_->data);
  }
  UMockdevIoctlData* get() const { return data_; }
  // Keeps the data past this call (a pending URB).
  UMockdevIoctlData* Take() { return std::exchange(data_, nullptr); }

 private:
  UMockdevIoctlData* data_;
};

void Complete(UMockdevIoctlClient* client, long result, int error = 0) {
  umockdev_ioctl_client_complete(client, result, error);
}

}  // namespace

void RunUnderUmockdev(char** argv) {
  void* loaded = dlopen(kPreload, RTLD_LAZY | RTLD_NOLOAD);
  if (loaded != nullptr) {
    dlclose(loaded);
    return;
  }
  if (std::getenv(kRestarted) != nullptr) {
    std::fprintf(stderr, "%s is not loaded even after a restart with LD_PRELOAD\n", kPreload);
    std::exit(1);
  }
  setenv(kRestarted, "1", 1);
  setenv("LD_PRELOAD", Prepended("LD_PRELOAD", kPreload, ':').c_str(), 1);
  // The preload comes before the sanitizer's runtime in the load order, which ASan would refuse.
  setenv("ASAN_OPTIONS", Prepended("ASAN_OPTIONS", "verify_asan_link_order=0", ':').c_str(), 1);
  execv("/proc/self/exe", argv);
  std::perror("cannot restart the test program under umockdev");
  std::exit(1);
}

void RunWithoutFileOverride(const std::function<void()>& body) {
  std::thread thread([&] {
    // Capabilities belong to a thread; only this one loses them.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) == 0) {
      data[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
      if (syscall(SYS_capset, &header, data) != 0) std::perror("capset");
    }
    body();
  });
  thread.join();
}

// ---- VirtualUsbDevice ---------------------------------------------------------

VirtualUsbDevice::VirtualUsbDevice(UMockdevTestbed* testbed, std::string syspath, uint8_t bus, uint8_t address,
                                   usb::Device& recorder)
    : testbed_(testbed), syspath_(std::move(syspath)), bus_(bus), address_(address), recorder_(recorder) {
  handler_ = umockdev_ioctl_base_new();
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&VirtualUsbDevice::OnIoctl), this);
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", bus_, address_);
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, node, handler_, &error)) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot attach the ioctl handler to " + std::string(node) + ": " + why);
  }
}

VirtualUsbDevice::~VirtualUsbDevice() {
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", bus_, address_);
  umockdev_testbed_detach_ioctl(testbed_, node, nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  for (Urb& urb : held_) Drop(urb);
  for (Urb& urb : done_) Drop(urb);
  g_object_unref(handler_);
}

std::string VirtualUsbDevice::Name() const { return "usb:" + std::to_string(bus_) + ":" + std::to_string(address_); }

std::string VirtualUsbDevice::NodePath() const {
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", bus_, address_);
  std::string path = std::string(root) + node;
  g_free(root);
  return path;
}

void VirtualUsbDevice::SetFault(uint8_t request, UsbFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[request] = fault;
}

void VirtualUsbDevice::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Urb& urb : held_) {
    Answer(urb);
    done_.push_back(urb);
  }
  held_.clear();
}

size_t VirtualUsbDevice::HeldTransfers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_.size();
}

void VirtualUsbDevice::Unplug() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unplugged_ = true;
    // usbfs ends what was pending; libusb reads -ESHUTDOWN as "no device".
    for (Urb& urb : held_) {
      Finish(urb, -ESHUTDOWN, 0);
      done_.push_back(urb);
    }
    held_.clear();
  }
  umockdev_testbed_uevent(testbed_, syspath_.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, syspath_.c_str());
}

void VirtualUsbDevice::BindKernelDriver(std::string driver) {
  std::lock_guard<std::mutex> lock(mutex_);
  driver_ = std::move(driver);
}

std::string VirtualUsbDevice::KernelDriver() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return driver_;
}

void VirtualUsbDevice::ClaimElsewhere() {
  std::lock_guard<std::mutex> lock(mutex_);
  claimedElsewhere_ = true;
}

bool VirtualUsbDevice::InterfaceClaimed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return claimed_;
}

void VirtualUsbDevice::DenyAccess() { chmod(NodePath().c_str(), 0); }

std::vector<ControlTransfer> VirtualUsbDevice::Transfers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transfers_;
}

std::vector<std::string> VirtualUsbDevice::UnexpectedCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unexpected_;
}

int VirtualUsbDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  static_cast<VirtualUsbDevice*>(self)->HandleIoctl(client);
  return TRUE;
}

// Every call comes on umockdev's handler thread; the test's thread changes
// faults and reads the log at the same time, hence the lock.
void VirtualUsbDevice::HandleIoctl(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::lock_guard<std::mutex> lock(mutex_);
  if (unplugged_ && request != USBDEVFS_REAPURBNDELAY) return Complete(client, -1, ENODEV);
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      Resolved caps(arg, 0, sizeof(uint32_t));
      if (!caps) return Complete(client, -1, EFAULT);
      *caps.as<uint32_t>() = 0;
      return Complete(client, 0);
    }
    case USBDEVFS_GETDRIVER: {
      Resolved query(arg, 0, sizeof(usbdevfs_getdriver));
      if (!query) return Complete(client, -1, EFAULT);
      auto* getdriver = query.as<usbdevfs_getdriver>();
      if (getdriver->interface != 0 || driver_.empty()) return Complete(client, -1, ENODATA);
      std::snprintf(getdriver->driver, sizeof getdriver->driver, "%s", driver_.c_str());
      return Complete(client, 0);
    }
    case USBDEVFS_IOCTL: {
      // Detaching and re-attaching the kernel driver of an interface.
      Resolved command(arg, 0, sizeof(usbdevfs_ioctl));
      if (!command) return Complete(client, -1, EFAULT);
      const auto* ioctl = command.as<usbdevfs_ioctl>();
      if (ioctl->ifno != 0) return Complete(client, -1, EINVAL);
      if (ioctl->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        if (driver_.empty()) return Complete(client, -1, ENODATA);
        detachedDriver_ = std::exchange(driver_, "");
        return Complete(client, 0);
      }
      if (ioctl->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
        if (claimed_) return Complete(client, -1, EBUSY);
        if (!detachedDriver_.empty()) driver_ = std::exchange(detachedDriver_, "");
        return Complete(client, 0);
      }
      break;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
      Resolved number(arg, 0, sizeof(unsigned int));
      if (!number) return Complete(client, -1, EFAULT);
      if (*number.as<unsigned int>() != 0) return Complete(client, -1, ENOENT);
      if (request == USBDEVFS_RELEASEINTERFACE) {
        if (!claimed_) return Complete(client, -1, EINVAL);
        claimed_ = false;
        return Complete(client, 0);
      }
      if (claimedElsewhere_ || !driver_.empty()) return Complete(client, -1, EBUSY);
      claimed_ = true;
      return Complete(client, 0);
    }
    case USBDEVFS_SUBMITURB:
      return Submit(client, arg);
    case USBDEVFS_REAPURBNDELAY:
      return Reap(client, arg);
    case USBDEVFS_DISCARDURB:
      return Discard(client, arg);
  }
  unexpected_.push_back(IoctlName(request));
  Complete(client, -1, ENOTTY);
}

void VirtualUsbDevice::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Resolved urbData(arg, 0, sizeof(usbdevfs_urb));
  if (!urbData) return Complete(client, -1, EFAULT);
  const auto* urb = urbData.as<usbdevfs_urb>();
  if (urb->type != USBDEVFS_URB_TYPE_CONTROL || urb->buffer_length < static_cast<int>(kSetupLength)) {
    unexpected_.push_back("a URB that is no control transfer");
    return Complete(client, -1, EINVAL);
  }
  Resolved buffer(urbData.get(), offsetof(usbdevfs_urb, buffer), static_cast<size_t>(urb->buffer_length));
  if (!buffer) return Complete(client, -1, EFAULT);
  Urb pending{urbData.Take(), buffer.Take()};
  const uint8_t request = pending.buffer->data[1];
  const auto fault = faults_.find(request);
  if (fault != faults_.end() && fault->second == UsbFault::kNoAnswer) {
    held_.push_back(pending);
  } else {
    Answer(pending);
    done_.push_back(pending);
  }
  Complete(client, 0);
}

// Plays the control transfer on the recorder and fills in the URB's outcome.
void VirtualUsbDevice::Answer(Urb& urb) {
  uint8_t* setup = urb.buffer->data;
  uint8_t* data = setup + kSetupLength;
  const uint8_t requestType = setup[0];
  const uint8_t request = setup[1];
  const uint16_t value = static_cast<uint16_t>(setup[2] | setup[3] << 8);
  const uint16_t index = static_cast<uint16_t>(setup[4] | setup[5] << 8);
  const uint16_t length = static_cast<uint16_t>(setup[6] | setup[7] << 8);
  const int room = urb.buffer->data_len - static_cast<int>(kSetupLength);
  const auto found = faults_.find(request);
  const UsbFault fault = found == faults_.end() ? UsbFault::kNone : found->second;

  ControlTransfer seen{Hex(setup, kSetupLength), "", false};
  bool ok = (requestType == 0x41 || requestType == 0xC1) && value == 0 && index == 0 && length <= room &&
            fault != UsbFault::kStall;
  uint32_t count = 0;
  if (ok && requestType == 0x41) {
    ok = recorder_.ControlSend(request, data, length);
    count = length;
    seen.data = Hex(data, length);
  } else if (ok) {
    ok = recorder_.ControlReceive(request, data, length, count) && count <= length;
    if (ok && fault == UsbFault::kShort && count > 0) --count;
    if (ok) seen.data = Hex(data, count);
  }
  seen.stalled = !ok;
  transfers_.push_back(seen);
  if (ok) {
    Finish(urb, 0, static_cast<int>(count));
  } else {
    Finish(urb, -EPIPE, 0);
  }
}

void VirtualUsbDevice::Finish(Urb& urb, int status, int length) {
  auto* urbFields = reinterpret_cast<usbdevfs_urb*>(urb.urb->data);
  urbFields->status = status;
  urbFields->actual_length = length;
}

void VirtualUsbDevice::Drop(Urb& urb) {
  g_object_unref(urb.buffer);
  g_object_unref(urb.urb);
}

void VirtualUsbDevice::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  if (done_.empty()) return Complete(client, -1, unplugged_ ? ENODEV : EAGAIN);
  Resolved where(arg, 0, sizeof(void*));
  if (!where) return Complete(client, -1, EFAULT);
  Urb urb = done_.front();
  done_.erase(done_.begin());
  // The client learns which of its URBs ended; the URB and its buffer are
  // written back into the client's memory with it.
  umockdev_ioctl_data_set_ptr(where.get(), 0, urb.urb);
  Complete(client, 0);
  Drop(urb);
}

void VirtualUsbDevice::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  const unsigned long address = *reinterpret_cast<const unsigned long*>(arg->data);
  const auto it =
      std::find_if(held_.begin(), held_.end(), [&](const Urb& urb) { return urb.urb->client_addr == address; });
  if (it == held_.end()) return Complete(client, -1, EINVAL);
  // A discarded URB is still reaped, with -ENOENT.
  Finish(*it, -ENOENT, 0);
  done_.push_back(*it);
  held_.erase(it);
  Complete(client, 0);
}

// ---- UsbTestbed -------------------------------------------------------------

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new()) {
  if (testbed_ == nullptr) throw std::runtime_error("umockdev cannot make a testbed");
}

UsbTestbed::~UsbTestbed() {
  devices_.clear();
  g_object_unref(testbed_);
}

VirtualUsbDevice& UsbTestbed::AddDevice(uint8_t bus, uint8_t address, uint16_t vendor, uint16_t product,
                                        usb::Device& recorder) {
  char text[1024];
  const std::string syspath = "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(bus) + "/" +
                              std::to_string(bus) + "-" + std::to_string(address);
  // Device descriptor, then one configuration with one vendor-specific
  // interface 0 and no endpoints besides the control pipe.
  std::snprintf(text, sizeof text,
                "P: %s\n"
                "N: bus/usb/%03u/%03u\n"
                "E: SUBSYSTEM=usb\n"
                "E: DEVTYPE=usb_device\n"
                "E: DEVNAME=/dev/bus/usb/%03u/%03u\n"
                "E: BUSNUM=%03u\n"
                "E: DEVNUM=%03u\n"
                "A: busnum=%u\\n\n"
                "A: devnum=%u\\n\n"
                "A: speed=480\\n\n"
                "A: bConfigurationValue=1\\n\n"
                "A: idVendor=%04x\\n\n"
                "A: idProduct=%04x\\n\n"
                "A: dev=189:%u\\n\n"
                "H: descriptors=1201000200000040%02x%02x%02x%02x000100000001"
                "090212000101008032"
                "090400000000ff000000\n",
                syspath.c_str() + 4, bus, address, bus, address, bus, address, bus, address, vendor, product,
                (bus - 1) * 128 + (address - 1), vendor & 0xFF, vendor >> 8, product & 0xFF, product >> 8);
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, text, &error)) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("umockdev refused the device: " + why);
  }
  devices_.push_back(std::make_unique<VirtualUsbDevice>(testbed_, syspath, bus, address, recorder));
  return *devices_.back();
}

// ---- VirtualRecorder --------------------------------------------------------

VirtualRecorder::VirtualRecorder(usb::Device& recorder)
    : device_(testbed_.AddDevice(1, 5, kVendor, kProduct, recorder)) {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x:%04x", kVendor, kProduct);
  setenv("DERVO_USB_IDS", ids, 1);
}

VirtualRecorder::~VirtualRecorder() { unsetenv("DERVO_USB_IDS"); }

}  // namespace dervo::test
