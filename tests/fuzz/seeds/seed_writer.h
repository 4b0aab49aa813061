// Builds export-driver inputs the way a unit test scripts the pipe: the
// export and its arguments, then the recorder's side transfer by transfer.
//
//   Seed("DervoGetDiscCount").Num(1).Command(PresenceAnswer("40"));
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "export_cases.h"
#include "fuzz_input.h"
#include "fuzz_transport.h"
#include "hex.h"

namespace dervo::fuzz {

class Seed {
 public:
  explicit Seed(std::string_view exportName) { Then(exportName); }
  // The next export of the same input.
  Seed& Then(std::string_view exportName) { return Byte(ExportIndex(exportName)); }

  // ---- arguments, in the order the export takes them ----------------------------
  Seed& Num(uint32_t v) { return Put(w_.U32(v)); }
  Seed& Num16(uint16_t v) { return Put(w_.U16(v)); }
  Seed& Byte(uint8_t v) { return Put(w_.U8(v)); }
  Seed& Ptr() { return Byte(0); }
  Seed& NullPtr() { return Byte(1); }
  Seed& Text(std::string_view text) {
    return Put(w_.U8(0).U16(static_cast<uint16_t>(text.size())).Bytes({text.begin(), text.end()}));
  }
  Seed& Frame(std::string_view hex) {
    const std::vector<uint8_t> bytes = test::Bytes(hex);
    return Put(w_.U8(0).U16(static_cast<uint16_t>(bytes.size())).Bytes(bytes));
  }

  // ---- the recorder's side ------------------------------------------------------
  Seed& Op(Reply kind) { return Byte(static_cast<uint8_t>(kind)); }
  // A status read or a Vcom read answered with exactly these bytes.
  Seed& Raw(std::string_view hex) {
    const std::vector<uint8_t> bytes = test::Bytes(hex);
    return Put(w_.U8(static_cast<uint8_t>(Reply::kRaw)).U16(static_cast<uint16_t>(bytes.size())).Bytes(bytes));
  }
  Seed& Idle() { return Op(Reply::kNotReady); }
  Seed& Send(uint8_t result = 1) { return Byte(result); }
  // The status announcing the answer, and the answer.
  Seed& Answer(std::string_view answerHex) {
    const std::vector<uint8_t> bytes = test::Bytes(answerHex);
    const auto length = static_cast<uint16_t>(bytes.size());
    Put(w_.U8(static_cast<uint8_t>(Reply::kAnnounce)).U8(0).U16(length));
    return Put(w_.U8(static_cast<uint8_t>(Reply::kRaw)).U16(length).Bytes(bytes));
  }
  // One command: the idle drain, the send, the answer.
  Seed& Command(std::string_view answerHex) { return Idle().Send().Answer(answerHex); }

  // A read of which only the first `delivered` of these bytes arrive, the
  // count reporting them all: a transport that lies about what it wrote.
  Seed& Delivering(std::string_view hex, size_t delivered) {
    const std::vector<uint8_t> bytes = test::Bytes(hex);
    const std::vector<uint8_t> written(bytes.begin(), bytes.begin() + std::min(delivered, bytes.size()));
    return Put(w_.U8(static_cast<uint8_t>(Reply::kCount))
                   .U16(static_cast<uint16_t>(written.size()))
                   .Bytes(written)
                   .U32(static_cast<uint32_t>(bytes.size())));
  }
  // The status announcing the answer, and the answer delivered so.
  Seed& AnswerDelivering(std::string_view answerHex, size_t delivered) {
    const auto length = static_cast<uint16_t>(test::Bytes(answerHex).size());
    Put(w_.U8(static_cast<uint8_t>(Reply::kAnnounce)).U8(0).U16(length));
    return Delivering(answerHex, delivered);
  }
  Seed& CommandDelivering(std::string_view answerHex, size_t delivered) {
    return Idle().Send().AnswerDelivering(answerHex, delivered);
  }
  Seed& FailReceive() { return Op(Reply::kFail); }
  // Every later read of this kind, in this export's run, gets `kind`.
  Seed& Forever(Reply kind) { return Op(Reply::kRepeat).Op(kind); }

  const std::vector<uint8_t>& Data() const { return w_.Data(); }

 private:
  Seed& Put(FuzzWriter&) { return *this; }
  FuzzWriter w_;
};

}  // namespace dervo::fuzz
