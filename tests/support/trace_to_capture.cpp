// SPDX-License-Identifier: MIT
// Turns what DERVO_USB_TRACE printed for a session into a capture of link
// type 220 (or 249 with --usbpcap): each "send"/"recv" line one control
// transfer, a millisecond apart. Usage: trace_to_capture TRACE OUT.pcap [--usbpcap]
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "capture_writer.h"

int main(int argc, char** argv) {
  using dervo::usb::replay::CapturedTransfer;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TRACE OUT.pcap [--usbpcap]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<CapturedTransfer> transfers;
  std::string line;
  uint64_t timeUs = 1000000;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag, handle, verb, request;
    if (!(words >> tag >> handle >> verb >> request) || tag != "dervo-usb" || handle.empty() || handle[0] != '#')
      continue;
    if (verb != "send" && verb != "recv") continue;
    CapturedTransfer t;
    t.in = verb == "recv";
    t.request = static_cast<uint32_t>(std::stoul(request, nullptr, 16));
    t.timeUs = timeUs;
    timeUs += 1000;
    std::string word;
    while (words >> word) {
      if (word == "failed") {
        t.status = -32;
        break;
      }
      t.data.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    }
    transfers.push_back(std::move(t));
  }
  const bool usbpcap = argc > 3 && std::string(argv[3]) == "--usbpcap";
  if (!dervo::test::WriteCapture(
          argv[2], usbpcap ? dervo::usb::replay::kLinkUsbPcap : dervo::usb::replay::kLinkUsbLinuxMmapped, transfers)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
