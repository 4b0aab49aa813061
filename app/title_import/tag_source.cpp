// A folder of audio files, their titles from their tags, read with TagLib:
// FLAC, MP3, Ogg Vorbis and Opus, and M4A, in the order of their disc and
// track numbers. The disc title is the album the files share.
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
#include <filesystem>
#include <memory>

#include "app/failure.h"
#include "app/title_import/parsers.h"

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

std::string First(const TagLib::PropertyMap& properties, const char* key) {
  const auto it = properties.find(key);
  if (it == properties.end() || it->second.isEmpty()) return "";
  return it->second.front().to8Bit(true);
}

struct Tagged {
  uint32_t disc = 1;
  uint32_t track = 0;  // as the tags number it
  SourceEntry entry;
  std::string album;
  std::string albumPerformer;
};

}  // namespace

TitleSource ReadTagFolder(const std::string& folder) {
  TitleSource source;
  source.format = SourceFormat::kTags;
  std::error_code error;
  std::vector<std::filesystem::path> paths;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    if (paths.size() == kFolderFilesMax) {
      throw Failure("\"" + folder + "\" holds more than " + std::to_string(kFolderFilesMax) + " files", kExitUsage);
    }
    paths.push_back(it->path());
  }
  if (error) throw ReadFailure(folder, error.value());
  std::sort(paths.begin(), paths.end());

  std::vector<Tagged> files;
  for (const std::filesystem::path& path : paths) {
    TagLib::FileStream stream(path.c_str(), true);
    const std::string name = path.filename().string();
    const std::string where = "file " + name;
    std::unique_ptr<TagLib::File> file = OpenAudio(Lower(path.extension().string()), &stream);
    if (!file) continue;
    if (!stream.isOpen() || !file->isValid()) {
      source.problems.push_back(
          {where, 0, "", "TagLib cannot read the file as " + Lower(path.extension().string()).substr(1) + " audio"});
      continue;
    }
    const TagLib::PropertyMap properties = file->properties();
    Tagged tagged;
    tagged.entry.where = where;
    const auto track = ParseTrackNumber(First(properties, "TRACKNUMBER"));
    if (!track) {
      source.problems.push_back({where, 0, "", "the file has no track number in its tags"});
      continue;
    }
    tagged.track = *track;
    tagged.disc = ParseTrackNumber(First(properties, "DISCNUMBER")).value_or(1);
    tagged.entry.fields[kTitle] = First(properties, "TITLE");
    tagged.entry.fields[kPerformer] = tagged.entry.fields["artist"] = First(properties, "ARTIST");
    tagged.entry.fields["album"] = tagged.album = First(properties, "ALBUM");
    tagged.entry.fields["composer"] = First(properties, "COMPOSER");
    tagged.albumPerformer = First(properties, "ALBUMARTIST");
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
