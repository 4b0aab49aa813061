// SPDX-License-Identifier: MIT
// A folder of audio files, their titles from their tags, read with TagLib:
// FLAC, MP3, Ogg Vorbis and Opus, and M4A, in the order of their disc and
// track numbers. The disc title is the album the files share.
//
// TagLib reads in a child process (app/isolated.h): a file crafted to crash
// it (atoms nested until its stack runs out) or to keep it busy is a problem
// of that file, and the other files are read.
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/failure.h"
#include "app/isolated.h"
#include "app/title_import/parsers.h"
#include "app/utf8.h"

namespace dervo::app::title_import {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The audio file TagLib reads for an extension, over `stream`; nullptr for
// files that are not audio files of these kinds (a cover, a log, a CUE sheet).
std::unique_ptr<TagLib::File> OpenAudio(const std::string& extension, TagLib::IOStream* stream) {
  if (extension == ".flac") {
    return std::make_unique<TagLib::FLAC::File>(stream, TagLib::ID3v2::FrameFactory::instance(), false);
  }
  if (extension == ".mp3") {
    return std::make_unique<TagLib::MPEG::File>(stream, TagLib::ID3v2::FrameFactory::instance(), false);
  }
  if (extension == ".ogg" || extension == ".oga") return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, false);
  if (extension == ".opus") return std::make_unique<TagLib::Ogg::Opus::File>(stream, false);
  if (extension == ".m4a" || extension == ".mp4") return std::make_unique<TagLib::MP4::File>(stream, false);
  return nullptr;
}

// The tags a file's titles come from, by their names in TagLib's property map.
const char* const kTagNames[] = {"TRACKNUMBER", "DISCNUMBER", "TITLE", "ARTIST", "ALBUM", "COMPOSER", "ALBUMARTIST"};
enum Tag { kTrackTag, kDiscTag, kTitleTag, kArtistTag, kAlbumTag, kComposerTag, kAlbumArtistTag, kTags };

// What one file gives: its tags' first values, or why it gives none.
struct FileTags {
  bool audio = false;   // a file of the kinds read; the others are passed over
  std::string problem;  // when not empty, the tags are not read
  std::string values[kTags];
};

// FileTags as the child sends them: each string as its four-byte length and its bytes.
std::string Packed(const FileTags& tags) {
  std::string out(1, tags.audio ? '1' : '0');
  const auto put = [&](const std::string& text) {
    const auto length = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>(length >> (8 * i));
    out += text;
  };
  put(tags.problem);
  for (const std::string& value : tags.values) put(value);
  return out;
}

std::optional<FileTags> Unpacked(std::string_view bytes) {
  FileTags tags;
  if (bytes.empty()) return std::nullopt;
  tags.audio = bytes[0] == '1';
  size_t pos = 1;
  const auto take = [&](std::string& text) {
    if (bytes.size() - pos < 4) return false;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[pos + i])) << (8 * i);
    pos += 4;
    if (bytes.size() - pos < length) return false;
    text = bytes.substr(pos, length);
    pos += length;
    return true;
  };
  if (!take(tags.problem)) return std::nullopt;
  for (std::string& value : tags.values) {
    if (!take(value)) return std::nullopt;
  }
  return tags;
}

// The Vorbis comment block of a FLAC file, found among its metadata blocks.
TagLib::ByteVector FlacCommentBlock(TagLib::File& file) {
  const long start = file.find("fLaC");
  if (start < 0) return {};
  file.seek(start + 4);
  for (int block = 0; block < 1024; ++block) {
    const TagLib::ByteVector header = file.readBlock(4);
    if (header.size() != 4) break;
    const unsigned int length = header.toUInt(1U, 3U, true);
    if ((header[0] & 0x7F) == 4) return file.readBlock(length);
    if ((header[0] & 0x80) != 0) break;
    file.seek(length, TagLib::File::Current);
  }
  return {};
}

// The file's raw Vorbis comment, for the kinds that carry one: TagLib makes
// a value that is not UTF-8 an empty one, so the bytes are checked here.
TagLib::ByteVector VorbisComment(const std::string& extension, TagLib::File& file) {
  if (extension == ".flac") return FlacCommentBlock(file);
  const auto packet = [&](const char* magic, unsigned int size) -> TagLib::ByteVector {
    const TagLib::ByteVector p = static_cast<TagLib::Ogg::File&>(file).packet(1);
    return p.startsWith(TagLib::ByteVector(magic, size)) ? p.mid(size) : TagLib::ByteVector();
  };
  if (extension == ".ogg" || extension == ".oga") return packet("\x03vorbis", 7);
  if (extension == ".opus") return packet("OpusTags", 8);
  return {};
}

// Whether a Vorbis comment's key is `name`, which keys match in any case.
bool IsKey(std::string_view key, std::string_view name) {
  return std::equal(key.begin(), key.end(), name.begin(), name.end(),
                    [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

// Which of the tags read is not UTF-8 text in the file itself, or nullptr.
const char* NotUtf8Tag(const TagLib::ByteVector& comment) {
  for (const std::string_view entry : VorbisCommentEntries({comment.data(), comment.size()})) {
    const size_t separator = entry.find('=');
    if (separator == 0 || separator == std::string_view::npos) continue;
    const std::string_view key = entry.substr(0, separator);
    for (const char* name : kTagNames) {
      if (IsKey(key, name) && !IsUtf8Text(entry.substr(separator + 1))) return name;
    }
  }
  return nullptr;
}

// TagLib's reading of one file; in the child process.
FileTags ReadFileTags(const std::filesystem::path& path) {
  FileTags tags;
  const std::string extension = Lower(path.extension().string());
  TagLib::FileStream stream(path.c_str(), true);
  std::unique_ptr<TagLib::File> file = OpenAudio(extension, &stream);
  if (!file) return tags;
  tags.audio = true;
  if (!stream.isOpen() || !file->isValid()) {
    tags.problem = "TagLib cannot read the file as " + extension.substr(1) + " audio";
    return tags;
  }
  const TagLib::PropertyMap properties = file->properties();
  for (int tag = 0; tag < kTags; ++tag) {
    const auto it = properties.find(kTagNames[tag]);
    if (it != properties.end() && !it->second.isEmpty()) tags.values[tag] = it->second.front().to8Bit(true);
  }
  if (const char* name = NotUtf8Tag(VorbisComment(extension, *file))) {
    tags.problem = std::string("the file's ") + name + " tag is not UTF-8 text";
  }
  return tags;
}

struct Tagged {
  uint32_t disc = 1;
  uint32_t track = 0;  // as the tags number it
  SourceEntry entry;
  std::string album;
  std::string albumPerformer;
};

}  // namespace

std::vector<std::string_view> VorbisCommentEntries(std::string_view block) {
  std::vector<std::string_view> entries;
  // Four bytes little-endian at `pos`, moved past; false when the block ends first.
  size_t pos = 0;
  const auto u32 = [&](size_t& value) {
    if (block.size() - pos < 4) return false;
    value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<size_t>(static_cast<uint8_t>(block[pos + i])) << (8 * i);
    pos += 4;
    return true;
  };
  size_t vendor = 0, count = 0;
  if (!u32(vendor) || vendor > block.size() - pos) return entries;
  pos += vendor;
  if (!u32(count)) return entries;
  for (size_t i = 0, length = 0; i < count && u32(length) && length <= block.size() - pos; ++i) {
    entries.push_back(block.substr(pos, length));
    pos += length;
  }
  return entries;
}

TitleSource ReadTagFolder(const std::string& folder) {
  TitleSource source;
  source.format = SourceFormat::kTags;
  std::error_code error;
  std::vector<std::filesystem::path> paths;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    if (paths.size() == kFolderFilesMax) {
      throw Failure("\"" + folder + "\" holds more than " + std::to_string(kFolderFilesMax) + " files",
                    FailureKind::kUsage);
    }
    paths.push_back(it->path());
  }
  if (error) throw ReadFailure(folder, error.value());
  std::sort(paths.begin(), paths.end());

  // TagLib's singletons made before the children are, so none is made in one.
  TagLib::ID3v2::FrameFactory::instance();
  const std::vector<IsolatedAnswer> answers =
      RunIsolated(paths.size(), [&](size_t i) { return Packed(ReadFileTags(paths[i])); });
  std::vector<Tagged> files;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string where = "file " + WellFormedUtf8(paths[i].filename().string());
    const std::optional<FileTags> tags = answers[i].done ? Unpacked(answers[i].bytes) : std::nullopt;
    if (!tags) {
      const std::string why = answers[i].done ? "its answer could not be read" : answers[i].why;
      source.problems.push_back({where, 0, "", "TagLib could not read the file's tags: " + why});
      continue;
    }
    if (!tags->audio) continue;
    if (!tags->problem.empty()) {
      source.problems.push_back({where, 0, "", tags->problem});
      continue;
    }
    Tagged tagged;
    tagged.entry.where = where;
    const auto track = ParseTrackNumber(tags->values[kTrackTag]);
    if (!track) {
      source.problems.push_back({where, 0, "", "the file has no track number in its tags"});
      continue;
    }
    tagged.track = *track;
    tagged.disc = ParseTrackNumber(tags->values[kDiscTag]).value_or(1);
    tagged.entry.fields[kTitle] = tags->values[kTitleTag];
    tagged.entry.fields[kPerformer] = tagged.entry.fields["artist"] = tags->values[kArtistTag];
    tagged.entry.fields["album"] = tagged.album = tags->values[kAlbumTag];
    tagged.entry.fields["composer"] = tags->values[kComposerTag];
    tagged.albumPerformer = tags->values[kAlbumArtistTag];
    files.push_back(std::move(tagged));
  }
  if (files.empty() && source.problems.empty()) {
    source.problems.push_back({"", 0, "", "the folder holds no FLAC, MP3, Ogg or M4A files"});
    return source;
  }
  std::stable_sort(files.begin(), files.end(), [](const Tagged& a, const Tagged& b) {
    return a.disc != b.disc ? a.disc < b.disc : a.track < b.track;
  });
  // Disc by disc the tracks follow on: disc 2's track 1 comes after disc 1's last.
  uint32_t number = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0 && files[i].disc == files[i - 1].disc && files[i].track == files[i - 1].track) {
      source.problems.push_back(
          {files[i].entry.where, 0, "", "the file has the same disc and track number as " + files[i - 1].entry.where});
      continue;
    }
    files[i].entry.track = ++number;
  }
  bool oneAlbum = !files.empty() && !files.front().album.empty();
  for (const Tagged& file : files) oneAlbum = oneAlbum && file.album == files.front().album;
  if (oneAlbum) {
    source.disc = SourceEntry{0, "the files' album", {{kTitle, files.front().album}}};
    if (!files.front().albumPerformer.empty()) source.disc->fields[kPerformer] = files.front().albumPerformer;
  }
  for (Tagged& file : files) {
    if (file.entry.track != 0) source.tracks.push_back(std::move(file.entry));
  }
  return source;
}

}  // namespace dervo::app::title_import
