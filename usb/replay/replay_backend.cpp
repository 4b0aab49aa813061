// SPDX-License-Identifier: MIT
#include "usb/replay/replay_backend.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "usb/change_error.h"
#include "usb/trace.h"

namespace dervo::usb::replay {

namespace {

// Plays back a list of captured transfers as if a device were answering. The backend parses the
// name, reads the whole capture and gives its transfers to a ReplayDevice, which walks them with
// position_, moving only forward. A send must equal the next outgoing transfer in request and
// bytes, and a read other than status takes the next answer past the polls. The first mismatch
// fills diverged_, and from then on every transfer fails. Both transfer methods hold mutex_
// throughout, and the private helpers rely on that.
bool IsCommand(const CapturedTransfer& t) {
  return !t.in && (t.request == kRequestAvcCommand || t.request == kRequestVcom);
}

class ReplayDevice : public Device {
 public:
  // start_ is the zero point for ?realtime, so the capture's clock runs from the creation of the
  // device and not from the host's first transfer.
  ReplayDevice(std::vector<CapturedTransfer> transfers, ReplayOptions options)
      : transfers_(std::move(transfers)), options_(options), start_(std::chrono::steady_clock::now()) {}

  ~ReplayDevice() override {
    // After a divergence the reason has already been reported, and the commands left over would
    // only be its consequence.
    if (!options_.strict || !diverged_.empty()) return;
    size_t left = 0;
    const CapturedTransfer* next = nullptr;
    for (size_t i = position_; i < transfers_.size(); ++i) {
      // Only commands count as left over. Answers and status polls that the host did not fetch
      // raise no complaint.
      if (!IsCommand(transfers_[i])) continue;
      if (next == nullptr) next = &transfers_[i];
      ++left;
    }
    if (next == nullptr) return;
    // Nothing fails at a close: the reason goes where a person sees it.
    const std::string why = "replay closed with " + std::to_string(left) + (left == 1 ? " command" : " commands") +
                            " of the capture not sent, the next: " + DescribeRequest(next->request, next->in) + " " +
                            Hex(next->data);
    TraceNote(why);
    std::fprintf(stderr, "dervo-usb: %s\n", why.c_str());
    NoteChangeError(why);
  }

  bool ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<uint8_t> sent(buffer, buffer + length);
    // Counted before any check, so the number in a divergence message covers sends, reads and
    // status polls, failed ones included.
    ++hostTransfers_;
    if (!diverged_.empty()) return Fail();
    // Incoming transfers that the host did not read are skipped: with position_ at two status
    // polls followed by a command, i stops at the command.
    size_t i = position_;
    while (i < transfers_.size() && transfers_[i].in) ++i;
    if (i == transfers_.size()) {
      return Diverge("the host sent " + DescribeRequest(request, false) + " " + Hex(sent) +
                     " after the end of the capture");
    }
    const CapturedTransfer& expected = transfers_[i];
    if (expected.request != request || expected.data != sent) {
      return Diverge("the capture holds next " + DescribeRequest(expected.request, false) + " " + Hex(expected.data) +
                     ", the host sent " + DescribeRequest(request, false) + " " + Hex(sent));
    }
    Wait(expected);
    // The status remembered from before the command no longer holds, so it is cleared and the next
    // status read starts from the polls that follow this command.
    position_ = i + 1;
    standing_.clear();
    // A command that failed in the capture fails here too, but it is used up: the host's next send
    // is compared with the transfer after it.
    return expected.status == 0;
  }

  bool ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++hostTransfers_;
    if (!diverged_.empty()) return Fail();
    if (request == kRequestStatus) return Status(buffer, length, received);
    // The answer the capture read next, past the status polls before it.
    size_t i = position_;
    while (i < transfers_.size() && transfers_[i].in && transfers_[i].request == kRequestStatus) ++i;
    // Stops on the end, on an outgoing transfer (the host reads where the capture sent a command)
    // or on an answer to another request. position_ has not moved by then.
    if (i == transfers_.size() || !transfers_[i].in || transfers_[i].request != request) {
      const std::string held = i == transfers_.size() ? std::string("nothing more")
                                                      : DescribeRequest(transfers_[i].request, transfers_[i].in) + " " +
                                                            Hex(transfers_[i].data);
      return Diverge("the host read " + DescribeRequest(request, true) + ", the capture holds next " + held);
    }
    const CapturedTransfer& answer = transfers_[i];
    // Length is checked before the copy below. An answer that is too large diverges and is not
    // cut, unlike a status record.
    if (answer.data.size() > length) {
      return Diverge("the host read " + DescribeRequest(request, true) + " into " + std::to_string(length) +
                     " bytes, the capture's answer has " + std::to_string(answer.data.size()) + ": " +
                     Hex(answer.data));
    }
    Wait(answer);
    position_ = i + 1;
    standing_.clear();
    // The failed read is already consumed, and `received` and the buffer stay untouched.
    if (answer.status != 0) return false;
    if (!answer.data.empty()) std::memcpy(buffer, answer.data.data(), answer.data.size());
    received = static_cast<uint32_t>(answer.data.size());
    return true;
  }

 private:
  // A status read is answered from where the capture stands: the last of the
  // polls it made before its next transfer of another kind, however many the
  // host makes.
  bool Status(uint8_t* buffer, uint32_t length, uint32_t& received) {
    // If the capture polled "not ready", "not ready", "ready" and then read the answer, the host's
    // first poll passes all three and gets "ready". Further polls find no new ones and get the
    // same bytes from standing_ again.
    size_t i = position_;
    while (i < transfers_.size() && transfers_[i].in && transfers_[i].request == kRequestStatus) {
      Wait(transfers_[i]);
      standing_ = transfers_[i].data;
      standingOk_ = transfers_[i].status == 0;
      ++i;
    }
    position_ = i;
    if (standing_.empty()) {
      // Nothing polled here in the capture: nothing is ready.
      standing_.assign(DERVO_STATUS_RECORD_SIZE, 0);
      standingOk_ = true;
    }
    if (!standingOk_) return false;
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(standing_.size(), length));
    std::memcpy(buffer, standing_.data(), count);
    received = count;
    return true;
  }

  // With ?realtime, each transfer comes no sooner than it came in the capture.
  void Wait(const CapturedTransfer& t) {
    if (!options_.realtime || transfers_.empty()) return;
    // Times are taken relative to the first transfer: one at 5,250,000 µs in a capture that starts
    // at 5,000,000 µs is due 250 ms after start_. If that moment has passed, the sleep returns at
    // once. The caller holds mutex_ meanwhile, so other transfers on this device wait too.
    const auto due = start_ + std::chrono::microseconds(t.timeUs - transfers_.front().timeUs);
    std::this_thread::sleep_until(due);
  }

  bool Diverge(const std::string& what) {
    diverged_ = "replay diverged at the host's transfer " + std::to_string(hostTransfers_) + ": " + what;
    TraceNote(diverged_);
    return Fail();
  }
  // Once off the capture's road, every later transfer fails with the reason.
  bool Fail() {
    // The reason is noted again at each failed transfer, while Diverge writes it to the trace just
    // once.
    NoteChangeError(diverged_);
    return false;
  }

  std::mutex mutex_;
  const std::vector<CapturedTransfer> transfers_;
  const ReplayOptions options_;
  const std::chrono::steady_clock::time_point start_;
  // Index of the first captured transfer not yet used up.
  size_t position_ = 0;
  size_t hostTransfers_ = 0;
  // Data of the last status poll passed since the last command or answer; empty when there is
  // none.
  std::vector<uint8_t> standing_;
  bool standingOk_ = true;
  // Also serves as the flag: empty as long as the host follows the capture, and never cleared once
  // set.
  std::string diverged_;
};

class ReplayBackend : public Backend {
 public:
  bool Claims(std::string_view name) const override { return name.rfind(kNamePrefix, 0) == 0; }
  std::vector<std::string> Enumerate() override { return {}; }
  std::unique_ptr<Device> Open(std::string_view name, const Timeouts&, OpenFailure& failure) override {
    // Expects a name that Claims accepted. On a name shorter than the prefix, substr would throw.
    std::string file(name.substr(std::strlen(kNamePrefix)));
    ReplayOptions options;
    // Splits at the first '?', so a file whose own name holds one cannot be opened.
    // "replay:a.pcap?realtime&strict" gives the file "a.pcap" and the words "realtime" and
    // "strict". A trailing '&' is harmless, but "realtime&&strict" yields an empty word, which is
    // refused.
    const size_t query = file.find('?');
    if (query != std::string::npos) {
      std::string rest = file.substr(query + 1);
      file.resize(query);
      while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string word = rest.substr(0, amp);
        rest = amp == std::string::npos ? "" : rest.substr(amp + 1);
        if (word == "realtime") {
          options.realtime = true;
        } else if (word == "strict") {
          options.strict = true;
        } else {
          failure.why = "replay option \"" + word + "\" is not one of realtime, strict";
          return nullptr;
        }
      }
    }
    if (file.empty()) {
      failure.why = "a replay needs a capture file: replay:FILE";
      return nullptr;
    }
    std::vector<CapturedTransfer> transfers;
    // The whole capture is read here, so a damaged file fails the open and not some later
    // transfer.
    if (!ReadCapture(file, transfers, failure.why)) return nullptr;
    if (transfers.empty()) {
      failure.why = "capture " + file + ": holds no control transfer of a recorder";
      return nullptr;
    }
    return MakeDevice(std::move(transfers), options);
  }
};

}  // namespace

std::unique_ptr<Backend> MakeBackend() { return std::make_unique<ReplayBackend>(); }

std::unique_ptr<Device> MakeDevice(std::vector<CapturedTransfer> transfers, ReplayOptions options) {
  return std::make_unique<ReplayDevice>(std::move(transfers), options);
}

}  // namespace dervo::usb::replay
