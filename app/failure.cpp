// SPDX-License-Identifier: MIT
#include "app/failure.h"

#include <cstdio>
#include <system_error>

#include "DervoAPI.h"

namespace dervo::app {

std::string DescribeLastError(uint32_t code) {
  // The library sets no code of its own for an answer of the wrong shape or a
  // busy gate that never came free: after a failure, that is what none means.
  if (code == DERVO_ERROR_NONE) return "the recorder gave no usable answer";
  switch (code) { DERVO_ERROR_TABLE(DERVO_ERROR_CASE_MESSAGE) }
  return "the library failed with an unknown code";
}

namespace {
const char* ErrorName(uint32_t code) {
  switch (code) { DERVO_ERROR_TABLE(DERVO_ERROR_CASE_NAME) }
  return "unknown";
}
}  // namespace

Failure ReadFailure(const std::string& path, int error) {
  return Failure("cannot read \"" + path + "\": " + std::generic_category().message(error), FailureKind::kUsage);
}

Failure LibraryFailure(const std::string& what, uint32_t code) {
  return Failure(FailureMessage(what, code), FailureKind::kRefused, code);
}

Json FailureJson(const Failure& failure) {
  const std::optional<uint32_t> code = failure.libraryCode();
  const bool usage = failure.kind() == FailureKind::kUsage;
  Json error = Json::Object();
  error.Set("code", code ? Json(*code) : Json());
  error.Set("name", code ? ErrorName(*code) : usage ? "usage" : "failure");
  error.Set("message", failure.what()).Set("exitStatus", ExitStatus(failure.kind()));
  Json document = Json::Object();
  document.Set("schemaVersion", kJsonSchemaVersion).Set("error", std::move(error));
  return document;
}

std::string FailureMessage(const std::string& what, uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return what + ": " + DescribeLastError(code) + " (error " + hex + ")";
}

}  // namespace dervo::app
