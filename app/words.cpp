// SPDX-License-Identifier: MIT
#include "app/words.h"

namespace dervo::app {

// Puts a separator before every word but the first, so one word stands bare and two get only "or".
std::string JoinWords(const std::vector<std::string>& words, bool quoted) {
  std::string list;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += quoted ? "\"" + words[i] + "\"" : words[i];
  }
  return list;
}

}  // namespace dervo::app
