/* SPDX-License-Identifier: MIT */
// A small JSON document builder for --json output: objects keep the order in
// which their members were set, numbers are integers, strings are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace dervo::app {

// The version of every JSON document's shape, as its "schemaVersion": raised
// when a member is renamed, removed or changes its meaning or unit.
inline constexpr int kJsonSchemaVersion = 2;

class Json {
 public:
  Json() = default;  // null
  Json(bool value) : kind_(Kind::kBool), bool_(value) {}
  template <typename Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, int> = 0>
  Json(Integer value) : kind_(Kind::kNumber), number_(static_cast<int64_t>(value)) {}
  Json(std::string value) : kind_(Kind::kString), string_(std::move(value)) {}
  Json(const char* value) : Json(std::string(value)) {}

  static Json Object() { return Json(Kind::kObject); }
  static Json Array() { return Json(Kind::kArray); }

  // Adds a member to an object (replacing one of the same name) and returns it.
  Json& Set(const std::string& key, Json value);
  // Appends to an array and returns the array.
  Json& Push(Json value);

  // The document, indented by two spaces, with a final newline.
  std::string Dump() const;

 private:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  explicit Json(Kind kind) : kind_(kind) {}
  void Write(std::string& out, int depth) const;

  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  int64_t number_ = 0;
  std::string string_;
  std::vector<std::string> keys_;  // of an object, in order
  std::vector<Json> items_;        // of an array, or an object's values
};

}  // namespace dervo::app
