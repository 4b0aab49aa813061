// SPDX-License-Identifier: MIT
// The words dervo gives a last-error code, and the README's table of the
// codes, both from the table in DervoAPI.h.
#include "app/failure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "DervoAPI.h"

namespace dervo::app {
namespace {

// Each row pairs a code with its exact words. The last two share one answer: 0x20000005, the
// number after 0x20000004, and a bare 5 both get the words for an unknown code.
TEST(Failure, EachCodeInWords) {
  const struct {
    uint32_t code;
    const char* words;
  } cases[] = {
      {0x20000000, "the recorder gave no usable answer"},
      {0x20000001, "the recorder rejected it"},
      {0x20000002, "the recorder does not implement it"},
      {0x20000003, "the library was called without a required argument"},
      {0x20000004, "the USB transfer failed"},
      {0x200000FF, "the transport could not close the recorder"},
      {0x20000005, "the library failed with an unknown code"},
      {0x00000005, "the library failed with an unknown code"},
  };
  // The code is streamed in hex so that a failure names its row: 20000004, not 536870916.
  for (const auto& c : cases) EXPECT_EQ(DescribeLastError(c.code), c.words) << std::hex << c.code;
  EXPECT_EQ(FailureMessage("delete track 3", 0x20000001),
            "delete track 3: the recorder rejected it (error 0x20000001)");
}

// The README shows the header's table row for row, in its order.
TEST(Failure, TheReadmeListsTheHeadersCodes) {
  std::string rows;
// #value keeps the macro's name as the table spells it, while snprintf prints its number: "0x",
// eight digits and the terminator take 11 of the 16 bytes. The braces give each row its own
// buffer.
#define DERVO_README_ROW(value, Name, name, message)                                               \
  {                                                                                                \
    char code[16];                                                                                 \
    std::snprintf(code, sizeof code, "0x%08X", value);                                             \
    rows += std::string("| `") + code + "` | `" #value "` | `" + name + "` | " + message + " |\n"; \
  }
  DERVO_ERROR_TABLE(DERVO_README_ROW)
#undef DERVO_README_ROW
  std::ifstream readme(DERVO_README);
  // Stops here when the file cannot be opened, which would otherwise look like a missing table.
  ASSERT_TRUE(readme) << DERVO_README;
  std::stringstream text;
  text << readme.rdbuf();
  // Header and rows are sought as one unbroken string, so a reordered row or a changed space
  // fails.
  const std::string table = "| Code | Macro | Name | Message |\n|---|---|---|---|\n" + rows;
  EXPECT_NE(text.str().find(table), std::string::npos) << "README.md should hold, as one table:\n" << table;
}

}  // namespace
}  // namespace dervo::app
