// SPDX-License-Identifier: MIT
#include "app/json.h"

#include <cstdio>
#include <stdexcept>

namespace dervo::app {
namespace {

// `text` as a JSON string literal, quotes included.
std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

Json& Json::Set(const std::string& key, Json value) {
  // A default-built Json is null, so a document has to start from Object() before members are set.
  if (kind_ != Kind::kObject) throw std::logic_error("Json::Set on a value that is no object");
  // keys_[i] names items_[i], so the two grow together; a replaced member keeps its first place in
  // the output.
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) {
      items_[i] = std::move(value);
      return *this;
    }
  }
  keys_.push_back(key);
  items_.push_back(std::move(value));
  return *this;
}

Json& Json::Push(Json value) {
  if (kind_ != Kind::kArray) throw std::logic_error("Json::Push on a value that is no array");
  items_.push_back(std::move(value));
  return *this;
}

std::string Json::Dump() const {
  std::string out;
  Write(out, 0);
  out += '\n';
  return out;
}

void Json::Write(std::string& out, int depth) const {
  // The indent of the members, one level deeper than this value's closing bracket: at depth 1
  // members get four spaces and the bracket two.
  const std::string indent(static_cast<size_t>(depth + 1) * 2, ' ');
  switch (kind_) {
    case Kind::kNull:
      out += "null";
      return;
    case Kind::kBool:
      out += bool_ ? "true" : "false";
      return;
    case Kind::kNumber:
      out += std::to_string(number_);
      return;
    case Kind::kString:
      out += JsonQuote(string_);
      return;
    case Kind::kArray:
    case Kind::kObject:
      break;
  }
  const bool object = kind_ == Kind::kObject;
  if (items_.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  out += object ? "{\n" : "[\n";
  for (size_t i = 0; i < items_.size(); ++i) {
    out += indent;
    if (object) out += JsonQuote(keys_[i]) + ": ";
    // A nested value starts right after its key, since Write puts no indent before its own opening
    // bracket.
    items_[i].Write(out, depth + 1);
    out += i + 1 < items_.size() ? ",\n" : "\n";
  }
  out += std::string(static_cast<size_t>(depth) * 2, ' ');
  out += object ? '}' : ']';
}

}  // namespace dervo::app
