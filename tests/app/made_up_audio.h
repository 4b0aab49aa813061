/* SPDX-License-Identifier: MIT */
// Audio files made up byte by byte for the tag reader's tests: tags and no
// audio, and files crafted against the reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dervo::app::title_import {

inline std::string BigEndian(uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
  return out;
}

inline std::string LittleEndian32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// A FLAC file of no samples whose Vorbis comment holds `comments`
// ("TITLE=Song"), as they are: a test may give bytes that are not UTF-8.
inline std::string FlacFile(const std::vector<std::string>& comments) {
  // 4096-sample blocks, 44.1 kHz, two channels of 16 bits, no samples, no MD5.
  const std::string streamInfo = BigEndian(4096, 2) + BigEndian(4096, 2) + BigEndian(0, 3) + BigEndian(0, 3) +
                                 BigEndian(uint64_t{44100} << 44 | uint64_t{1} << 41 | uint64_t{15} << 36, 8) +
                                 std::string(16, '\0');
  std::string comment = LittleEndian32(6) + "tester" + LittleEndian32(static_cast<uint32_t>(comments.size()));
  for (const std::string& c : comments) comment += LittleEndian32(static_cast<uint32_t>(c.size())) + c;
  return "fLaC" + std::string(1, '\x00') + BigEndian(streamInfo.size(), 3) + streamInfo + std::string(1, '\x84') +
         BigEndian(comment.size(), 3) + comment;
}

// An M4A file whose "moov" atoms nest `depth` deep, each the one child of
// the last: a reader that recurses once a level runs out of stack.
inline std::string NestedM4aFile(size_t depth) {
  std::string out = BigEndian(16, 4) + "ftypM4A " + BigEndian(0, 4);
  out.reserve(out.size() + 8 * depth);
  for (size_t level = 0; level < depth; ++level) out += BigEndian(8 * (depth - level), 4) + "moov";
  return out;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace dervo::app::title_import
