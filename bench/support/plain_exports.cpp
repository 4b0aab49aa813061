// SPDX-License-Identifier: MIT
#include "plain_exports.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "DervoUSB.h"
#include "avc/time_code.h"
#include "info/recording_format.h"

namespace dervo::bench::plain {
namespace {

constexpr uint32_t kNone = 0x20000000u;
constexpr uint32_t kRejected = 0x20000001u;
constexpr uint32_t kNotImplemented = 0x20000002u;
constexpr uint32_t kUsbTransfer = 0x20000004u;

constexpr uint8_t kInterim = 0x0F;
constexpr uint32_t kAnswerMax = DERVO_ANSWER_BUFFER_SIZE;
constexpr auto kGateWait = std::chrono::milliseconds(10000);
constexpr auto kPollLimit = std::chrono::milliseconds(15000);
constexpr auto kInterimLimit = std::chrono::milliseconds(60000);
constexpr auto kPollInterval = std::chrono::milliseconds(5);

thread_local uint32_t tLastError = kNone;
std::recursive_mutex gApiLock;

// The busy gate, an auto-reset event.
std::mutex gGateMutex;
std::condition_variable gGateFreed;
bool gGateFree = true;

bool TakeGate() {
  std::unique_lock<std::mutex> lock(gGateMutex);
  if (!gGateFree && !gGateFreed.wait_for(lock, kGateWait, [] { return gGateFree; })) return false;
  gGateFree = false;
  return true;
}

void GiveGate() {
  {
    const std::lock_guard<std::mutex> lock(gGateMutex);
    gGateFree = true;
  }
  gGateFreed.notify_one();
}

// A receive that never reports more bytes than were asked for.
bool Receive(DeviceHandle h, uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) {
  return HaluUsbControlRecive(h, request, buffer, length, &received) != 0 && received <= length;
}

bool ReadStatus(DeviceHandle h, uint8_t& status, uint32_t& length) {
  if (h == 0) return false;
  uint8_t record[DERVO_STATUS_RECORD_SIZE];
  uint32_t received = 0;
  if (!Receive(h, DERVO_REQUEST_STATUS, record, sizeof record, received) || received != sizeof record) return false;
  if (record[1] != DERVO_STATUS_NOTHING_READY && record[1] != DERVO_STATUS_ANSWER_WAITS &&
      record[1] != DERVO_STATUS_ACCEPTED)
    return false;
  status = record[1];
  length = record[2] + 256u * record[3];
  return true;
}

// The send step, an export of its own: last error reset, ApiLock taken again.
uint32_t AvcSend(DeviceHandle h, const uint8_t* frame, uint32_t length) {
  tLastError = kNone;
  const std::lock_guard<std::recursive_mutex> api(gApiLock);
  if (!TakeGate()) return 0;
  uint8_t status = 0;
  uint32_t waiting = 0;
  bool drained = ReadStatus(h, status, waiting);
  if (drained && status == DERVO_STATUS_ANSWER_WAITS) {
    uint8_t scratch[kAnswerMax];
    uint32_t count = 0;
    drained = Receive(h, DERVO_REQUEST_AVC_RESPONSE, scratch, std::min(waiting, kAnswerMax), count);
  }
  if (!drained) {
    tLastError = kUsbTransfer;
    GiveGate();
    return 0;
  }
  const uint32_t sent = HaluUsbControlSend(h, DERVO_REQUEST_AVC_COMMAND, frame, length);
  if (sent == 0) {
    tLastError = kUsbTransfer;
    GiveGate();
  }
  return sent;
}

// Polls until an answer is announced, and reads it; the gate goes back with
// a final answer or a failure.
bool ReadAnswer(DeviceHandle h, uint8_t* answer, uint32_t& received) {
  uint8_t status = 0;
  uint32_t length = 0;
  bool ok = ReadStatus(h, status, length);
  std::chrono::steady_clock::time_point since{};
  bool waited = false;
  while (ok && length == 0 && status == DERVO_STATUS_NOTHING_READY) {
    const auto now = std::chrono::steady_clock::now();
    if (!waited) since = now;
    waited = true;
    if (now - since >= kPollLimit) {
      ok = false;
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
    ok = ReadStatus(h, status, length);
  }
  if (!ok || !Receive(h, DERVO_REQUEST_AVC_RESPONSE, answer, std::min(length, kAnswerMax), received)) {
    tLastError = kUsbTransfer;
    GiveGate();
    return false;
  }
  if (received == 0) answer[0] = kInterim;
  if (answer[0] != kInterim) GiveGate();
  return true;
}

// The INTERIM answers have their 60 s from the start of the read, as the
// library gives them.
bool ReadFinalAnswer(DeviceHandle h, uint8_t* answer, uint32_t& received) {
  const auto since = std::chrono::steady_clock::now();
  for (;;) {
    if (!ReadAnswer(h, answer, received)) return false;
    if (answer[0] != kInterim) return true;
    if (std::chrono::steady_clock::now() - since >= kInterimLimit) {
      tLastError = kUsbTransfer;
      GiveGate();
      return false;
    }
  }
}

// One command: the frame sent, its final answer read into `answer` and
// checked: `operands` operand bytes and at most `dataLimit` data bytes, as
// many as it announces. The data count it carried, or -1.
int32_t Command(DeviceHandle h, const uint8_t* frame, uint32_t length, uint32_t operands, uint32_t dataLimit,
                uint8_t* answer) {
  if (AvcSend(h, frame, length) == 0) return -1;
  uint32_t received = 0;
  const bool read = ReadFinalAnswer(h, answer, received);
  if (!read) received = 0;
  uint32_t data = dataLimit;
  if (dataLimit > 0 && received > operands + 3) {
    if (operands < 4) return -1;
    data = 256u * answer[operands - 1] + answer[operands];
    if (data > dataLimit) return -1;
  }
  if (!read) return -1;
  if (answer[0] == 0x0A) {
    tLastError = kRejected;
    return -1;
  }
  if (answer[0] == 0x08) {
    tLastError = kNotImplemented;
    return -1;
  }
  if (received != 3 + operands + data || answer[2] != frame[2]) return -1;
  return static_cast<int32_t>(data);
}

// A command whose answer carries nothing but the request's operands.
bool Command(DeviceHandle h, const uint8_t* frame, uint32_t length) {
  uint8_t answer[kAnswerMax];
  return Command(h, frame, length, length - 3, 0, answer) >= 0;
}

template <size_t N>
bool Command(DeviceHandle h, const uint8_t (&frame)[N]) {
  return Command(h, frame, N);
}

uint32_t Word(const uint8_t* at) { return 256u * at[0] + at[1]; }

uint32_t BcdFrames(const uint8_t* at) {
  return TimeToFrames(static_cast<int32_t>(BcdToInt(at, 2)), static_cast<int32_t>(BcdToInt(at + 2, 1)),
                      static_cast<int32_t>(BcdToInt(at + 3, 1)), static_cast<int32_t>(BcdToInt(at + 4, 1)));
}

}  // namespace

int32_t FileCount(DeviceHandle h) {
  tLastError = kNone;
  const std::lock_guard<std::recursive_mutex> api(gApiLock);
  static constexpr uint8_t open[] = {0x00, 0x18, 0x08, 0x10, 0x10, 0x01, 0x01, 0x00};
  static constexpr uint8_t close[] = {0x00, 0x18, 0x08, 0x10, 0x10, 0x01, 0x00, 0x00};
  static constexpr uint8_t read[] = {0x00, 0x18, 0x06, 0x02, 0x10, 0x10, 0x01, 0x30, 0x00,
                                     0x10, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
  if (!Command(h, open)) return -1;
  uint8_t answer[kAnswerMax];
  if (Command(h, read, sizeof read, 14, 8, answer) < 8) return -1;
  const auto count = static_cast<int32_t>(Word(answer + 3 + 14 + 6));
  return Command(h, close) ? count : -1;
}

uint32_t GetDeviceInfo(DeviceHandle h, DeviceInfo* info) {
  tLastError = kNone;
  const std::lock_guard<std::recursive_mutex> api(gApiLock);
  if (info == nullptr) return 0;
  static constexpr uint8_t openList[] = {0x00, 0x18, 0x08, 0x10, 0x10, 0x00, 0x01, 0x00};
  static constexpr uint8_t closeList[] = {0x00, 0x18, 0x08, 0x10, 0x10, 0x00, 0x00, 0x00};
  static constexpr uint8_t capacity[] = {0x00, 0x18, 0x06, 0x02, 0x10, 0x10, 0x00, 0x30, 0x80,
                                         0x03, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
  static constexpr uint8_t openStatus[] = {0x00, 0x18, 0x08, 0x80, 0x00, 0x01, 0x00};
  static constexpr uint8_t closeStatus[] = {0x00, 0x18, 0x08, 0x80, 0x00, 0x00, 0x00};
  static constexpr uint8_t mode[] = {0x00, 0x18, 0x09, 0x80, 0x01, 0x03, 0x30, 0x88, 0x01, 0x00, 0x30, 0x88,
                                     0x05, 0x00, 0x30, 0x88, 0x07, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
  uint8_t answer[kAnswerMax];
  if (!Command(h, openList) || Command(h, capacity, sizeof capacity, 14, 29, answer) < 29) return 0;
  info->discSpace = BcdFrames(answer + 3 + 14 + 17);
  info->freeSpace = BcdFrames(answer + 3 + 14 + 24);
  if (!Command(h, closeList) || !Command(h, openStatus) || Command(h, mode, sizeof mode, 21, 14, answer) < 14 ||
      !Command(h, closeStatus))
    return 0;
  if (const RecordingFormat* format = FindSpaceFormat(answer[3 + 21 + 10], answer[3 + 21 + 11])) {
    info->discSpace *= format->bytesPerFrame;
    info->freeSpace *= format->bytesPerFrame;
  }
  return 1;
}

uint32_t GetAVDeviceInfo(DeviceHandle h, char* text, uint32_t* number1, uint32_t* number2) {
  tLastError = kNone;
  const std::lock_guard<std::recursive_mutex> api(gApiLock);
  static constexpr uint8_t open[] = {0x00, 0x18, 0x08, 0x00, 0x01, 0x00};
  static constexpr uint8_t close[] = {0x00, 0x18, 0x08, 0x00, 0x00, 0x00};
  static constexpr uint8_t read[] = {0x00, 0x18, 0x09, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
  if (text != nullptr) {
    size_t copied = 0;
    Command(h, open);
    uint8_t answer[kAnswerMax];
    const int32_t size = Command(h, read, sizeof read, 7, 502, answer);
    // The descriptor: its length, n root lists, the subunit part (13), the
    // manufacturer's part of m bytes, the text after its first 11.
    const uint8_t* d = answer + 3 + 7;
    const auto l = static_cast<uint32_t>(size);
    if (size >= 36 && Word(d) + 2 == l) {
      const uint32_t q = 8 + 2 * Word(d + 6);
      if (q + 17 <= l && Word(d + q) == 13) {
        const uint32_t m = Word(d + q + 15);
        if (m > 11 && q + 28 + (m - 11) <= l) {
          const uint8_t* from = d + q + 28;
          const size_t most = std::min<size_t>(m - 11, DERVO_DEVICE_TEXT_SIZE);
          copied = static_cast<size_t>(std::find(from, from + most, 0) - from);
          std::memcpy(text, from, copied);
        }
      }
    }
    std::memset(text + copied, 0, DERVO_DEVICE_TEXT_SIZE - copied);
    Command(h, close);
  }
  if (number1 != nullptr) *number1 = 16;
  if (number2 != nullptr) *number2 = 1;
  return 1;
}

uint32_t GetMusicAttribution(DeviceHandle h, uint32_t track, MusicInfo* info) {
  tLastError = kNone;
  const std::lock_guard<std::recursive_mutex> api(gApiLock);
  if (info == nullptr) return 0;
  const auto index = static_cast<uint16_t>(track - 1);
  const auto th = static_cast<uint8_t>(index >> 8);
  const auto tl = static_cast<uint8_t>(index);
  uint8_t encoding[] = {0x00, 0x18, 0x06, 0x02, 0x20, 0x10, 0x01, th,   tl,  0x30,
                        0x80, 0x07, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
  uint8_t answer[kAnswerMax];
  if (Command(h, encoding, sizeof encoding, 16, 10, answer) < 10) {
    static constexpr uint8_t open[] = {0x00, 0x18, 0x08, 0x10, 0x10, 0x01, 0x01, 0x00};
    if (!Command(h, open) || Command(h, encoding, sizeof encoding, 16, 10, answer) < 10) return 0;
  }
  const RecordingFormat& format = FindTrackFormat(answer[3 + 16 + 8], answer[3 + 16 + 9]);
  std::memcpy(info->codecName, format.codecName, sizeof info->codecName);
  info->halfRate = format.halfRate;
  info->bitRate = format.kbps;
  uint8_t duration[] = {0x00, 0x18, 0x06, 0x02, 0x20, 0x10, 0x01, th,   tl,  0x30,
                        0x00, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
  if (Command(h, duration, sizeof duration, 16, 12, answer) < 12) return 0;
  const uint8_t* time = answer + 3 + 16 + 7;
  const auto hours = static_cast<int32_t>(BcdToInt(time, 2));
  const auto minutes = static_cast<int32_t>(BcdToInt(time + 2, 1));
  const auto seconds = static_cast<int32_t>(BcdToInt(time + 3, 1));
  const auto frames = static_cast<int32_t>(BcdToInt(time + 4, 1));
  info->duration = TimeToMs(hours, minutes, seconds, frames);
  info->size = TimeToFrames(hours, minutes, seconds, frames) * TrackBytesPerFrame(info->codecName, info->bitRate);
  uint8_t flag[] = {0x00, 0x18, 0x06, 0x01, 0x20, 0x10, 0x01, th, tl, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x08};
  if (Command(h, flag, sizeof flag, 13, 0, answer) < 0) return 0;
  info->attributeFlag = answer[3 + 12] & 0x01u;
  return 1;
}

uint32_t MoveAudioTrack(DeviceHandle h, uint32_t fromTrack, uint32_t toTrack) {
  tLastError = kNone;
  const std::lock_guard<std::recursive_mutex> api(gApiLock);
  const auto from = static_cast<uint16_t>(fromTrack - 1);
  const auto to = static_cast<uint16_t>(toTrack - 1);
  const uint8_t move[] = {0x00,
                          0x18,
                          0x43,
                          0xFF,
                          0x00,
                          0x00,
                          0x20,
                          0x10,
                          0x01,
                          static_cast<uint8_t>(from >> 8),
                          static_cast<uint8_t>(from),
                          0x20,
                          0x10,
                          0x01,
                          static_cast<uint8_t>(to >> 8),
                          static_cast<uint8_t>(to)};
  return Command(h, move) ? 1 : 0;
}

}  // namespace dervo::bench::plain
