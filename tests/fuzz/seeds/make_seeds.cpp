// Writes the seed corpora of the fuzz targets, from the frames of the unit
// tests: for the export driver one good run of every export (and a few runs
// that fail on purpose), for the title codec the codec tests' cases, for the
// disc-file loader the simulator tests' disc files, good and refused, for the
// title sources the import tests' sources.
//
//   dervo_fuzz_seeds DIR     writes DIR/export_driver/*, DIR/title_codec/*, DIR/disc_file/* and
//                            DIR/title_sources/*,
//                            after running each export seed through the driver:
//                            a seed meant to succeed must succeed
//   dervo_fuzz_seeds --list  prints the names of the exports the driver reaches
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export_cases.h"
#include "fuzz_transport.h"
#include "recorder_answers.h"
#include "seed_writer.h"
#include "simulator/demo_disc.h"
#include "simulator/disc_file.h"
#include "title_frames.h"

namespace dervo::fuzz {
namespace {

using test::Bytes;
using test::Echo;
using test::Filler;
using test::Frame;
using test::ReadAnswer;
using test::ReadTextAnswer;
using test::TextBlock;

// The name becomes the file name in the corpus. A seed with succeeds set needs success from every
// export it runs, while one with lies set needs a lie in at least one of them. With either flag at
// false, that outcome is not checked.
struct ExportSeed {
  std::string name;
  Seed seed;
  bool succeeds = true;
  bool lies = false;  // a receive reports more bytes than it wrote
};

// The recorder's yes to a command whose answer carries nothing: the frame
// itself, ACCEPTED to CONTROL and IMPLEMENTED to an inquiry.
std::string Yes(std::string_view requestHex) {
  // A first byte other than 02 gives ACCEPTED, so answers that must be STABLE to a frame starting
  // with 00, such as the one to kWriteProtect, name that code themselves.
  return Echo(requestHex, Bytes(requestHex)[0] == 0x02 ? test::kStable : test::kAccepted);
}

// ---- frames of the information exports (disc_status, disc_space, track_info, play_status tests) ----
const char* kPresence = "00 18 09 80 01 02 30 88 00 00 30 88 04 00 FF 00 00 00 00 00";
// These are whole requests as the library sends them. The answers are built from them, so a change
// to a request in the library has to be made here too.
const char* kTrackCount = "00 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00";
const char* kWriteProtect = "00 18 06 01 10 10 00 FF 00 00 01 00 0B";
const char* kRecordingMode = "00 18 09 80 01 03 30 88 01 00 30 88 05 00 30 88 07 00 FF 00 00 00 00 00";
const char* kCapacity = "00 18 06 02 10 10 00 30 80 03 00 FF 00 00 00 00 00";
const char* kPlayPosition = "00 18 09 80 01 04 30 88 02 00 30 88 05 00 30 00 03 00 30 00 02 00 FF 00 00 00 00 00";
const char* kOperatingStatus = "00 18 09 80 01 03 30 88 02 00 30 88 05 00 30 88 06 00 FF 00 00 00 00 00";
const char* kEncoding = "00 18 06 02 20 10 01 00 00 30 80 07 00 FF 00 00 00 00 00";
const char* kDuration = "00 18 06 02 20 10 01 00 00 30 00 01 00 FF 00 00 00 00 00";
const char* kTrackFlag = "00 18 06 01 20 10 01 00 00 FF 00 00 01 00 08";
const char* kOpenIdentifier = "00 18 08 00 01 00";
const char* kCloseIdentifier = "00 18 08 00 00 00";
const char* kReadIdentifier = "00 18 09 00 FF 00 00 00 00 00";

// The replies to six commands: open, read and close the disc blocks, then the same for the status
// descriptor. Replies are served in the order they were written, so this order must follow the
// library's. The two five-byte values of the capacity answer start at data bytes 17 and 24.
// DervoFileSpace and DervoGetDeviceInfo share the sequence.
Seed& Space(Seed& s) {
  return s.Command(Echo(test::kOpenDiscBlocks))
      .Command(ReadAnswer(kCapacity, Filler(17, "EE") + " 00 00 10 00 00 EE EE 00 00 10 00 00"))
      .Command(Echo(test::kCloseDiscBlocks))
      .Command(Echo(test::kOpenStatus))
      .Command(ReadAnswer(kRecordingMode, "01 02 03 04 05 06 07 08 09 0A 90 00 12 34"))
      .Command(Echo(test::kCloseStatus));
}

// DervoGetRecordingParameters with its four buffers, up to the opened status
// descriptor; then the answer to the read, and the close.
Seed RecordingParameters() {
  Seed s("DervoGetRecordingParameters");
  // Ends after the open, so that the good seed can append the whole answer and the lying seed a
  // cut one.
  s.Num(1).Ptr().Ptr().Ptr().Ptr().Command(Echo(test::kOpenStatus));
  return s;
}
// The request is 24 bytes and the data 14, which makes 38. The lying seed further down cuts this
// same answer, so its offsets depend on both lengths.
const std::string kRecordingParameters = ReadAnswer(kRecordingMode, "01 02 03 04 05 06 07 08 09 0A 92 01 12 34");

// Three reads with no open or close around them: encoding, duration, track flag.
// DervoGetMusicAttribution and DervoGetMusicInfo share them, and both fail to match if the order
// here changes.
Seed& Attribution(Seed& s) {
  return s.Command(ReadAnswer(kEncoding, "EE EE EE EE EE EE EE EE 90 00"))
      .Command(ReadAnswer(kDuration, "EE EE EE EE EE EE EE 00 00 03 25 10"))
      .Command(Echo(kTrackFlag, test::kStable, "01"));
}

// The identifier descriptor of the av_device_info tests: no root lists, the text ABCD.
std::string IdentifierAnswer() {
  // The lengths inside have to agree with the parts. The leading 00 26 is 38, the bytes after it:
  // 8 up to 00 0D, 13 of filler, the two of 00 0F, then 15. 00 0D counts the 13 filler bytes, and
  // 00 0F the 11 filler bytes with the 4 letters.
  return ReadAnswer(kReadIdentifier, "00 26 01 02 02 02 00 00 00 0D " + Filler(13, "53") + " 00 0F " +
                                         Filler(11, "4D") + " 41 42 43 44");
}

// ---- frames of the title exports (title_frames.h) --------------------------------------------
std::string OpenAnswer(uint16_t list, uint8_t subfunction) {
  // Opens and closes share this answer and differ in the subfunction byte alone. List 0x1801 gives
  // 09 18 08 10 18 01, then the subfunction and 00.
  return Frame("09 18 08 10 %04X %02X 00", list, subfunction);
}
std::string TitleAnswer(uint16_t list, uint16_t entry, const char* textHex) {
  // The whole title goes into one answer at offset 0. For 41 42 43 the block holds 3 text bytes
  // behind its 6 header bytes.
  const std::vector<uint8_t> text = Bytes(textHex);
  return ReadTextAnswer(list, entry, 0, TextBlock(static_cast<uint16_t>(text.size()), text));
}
// With open set the replies are open, read, close. Without it the read stands alone, for an export
// whose first read is answered without an open.
Seed& Title(Seed& s, uint16_t list, uint16_t entry, const char* textHex, bool open) {
  if (open) s.Command(OpenAnswer(list, test::kReadOpen));
  s.Command(TitleAnswer(list, entry, textHex));
  return open ? s.Command(OpenAnswer(list, test::kClose)) : s;
}
// The replies to a write that goes through in one piece. taken is the number of bytes the recorder
// accepts, and replaced the length of the old text: writing XYZ over ABC is 3 and 3.
Seed& Write(Seed& s, uint16_t list, uint16_t entry, uint16_t taken, uint16_t replaced) {
  return s.Command(OpenAnswer(list, test::kWriteOpen))
      .Command(test::WriteTextAnswer(list, entry, 0x50, taken, 0, replaced))
      .Command(OpenAnswer(list, test::kClose));
}

// Each seed lists the export's arguments and then the recorder's replies in the order the library
// asks for them. A reply missing at the end reads as zeros, which is a failure. A reply too many
// is left over and read as the start of another export.
std::vector<ExportSeed> ExportSeeds() {
  std::vector<ExportSeed> seeds;
  // The first name is the file's and the one inside Seed picks the export, so several files can
  // exercise the same export.
  const auto add = [&](std::string name, Seed seed, bool succeeds = true) {
    seeds.push_back({std::move(name), std::move(seed), succeeds});
  };
  const auto lying = [&](std::string name, Seed seed, bool succeeds = true) {
    seeds.push_back({std::move(name), std::move(seed), succeeds, true});
  };
  // For an export that sends one command and gets back an answer without data. The file takes the
  // name passed here, which has to be unique among the seeds or one file overwrites another.
  const auto one = [&](const char* name, Seed seed, const char* requestHex) {
    add(name, std::move(seed.Command(Yes(requestHex))));
  };

  // Call frame, sessions.
  add("DervoGetLastError", Seed("DervoGetLastError"));
  add("DervoIsRetriable", Seed("DervoIsRetriable").Num(0x20000001));
  add("SetBusy", Seed("SetBusy").Num(7));
  // The 2 is not an argument but the transport's reply, read as the number of devices.
  add("DervoEnumerateDevice", Seed("DervoEnumerateDevice").Num(2));
  // After the arguments come the transport's bytes: 1 lets the call succeed, 4 is the length of
  // the name, and the four letters follow.
  add("DervoGetDeviceName",
      Seed("DervoGetDeviceName").Num(0).Ptr().Byte(1).Byte(4).Byte('s').Byte('i').Byte('m').Byte(':'));
  // The byte 1 makes the open succeed and 7 is the handle it gives. With a 0 in place of the 1 no
  // handle would be read.
  add("DervoOpen", Seed("DervoOpen").Text("sim:").Ptr().Byte(1).Num(7));
  add("DervoClose", Seed("DervoClose").Num(7).Byte(1));

  // Pass-through (exchange tests).
  const char* frame = "00 18 06 02 10 10 01 30";
  add("DervoUsbAvcSend", Seed("DervoUsbAvcSend").Num(1).Frame(frame).Command("0C 18 06 02 10 10 01 30"));
  // Two INTERIM answers come before the final one, so the call has to keep reading past them.
  add("DervoUsbAvcRecv", Seed("DervoUsbAvcRecv")
                             .Num(1)
                             .Ptr()
                             .Num(512)
                             .Ptr()
                             .Answer("0F 18 06 02")
                             .Answer("0F 18 06 02")
                             .Answer("09 18 06 02 10"));
  add("DervoUsbVcomSend", Seed("DervoUsbVcomSend").Num(1).Frame("AA BB CC").Send(7));
  // Asks for 16 bytes and gets 3, with 3 reported. That is an honest short read, unlike the seeds
  // made with lying.
  add("DervoUsbVcomRecv", Seed("DervoUsbVcomRecv").Num(1).Num16(16).Ptr().Ptr().Raw("01 02 03"));
  add("DervoUsbControlSend",
      Seed("DervoUsbControlSend").Num(1).Byte(0).Frame(frame).Command("0C 18 06 02 10 10 01 30"));
  add("DervoUsbControlRecv", Seed("DervoUsbControlRecv").Num(1).Byte(2).Num16(2).Ptr().Ptr().Raw("BB"));
  add("DervoCtrlRecvEmpty", Seed("DervoCtrlRecvEmpty").Num(1).Ptr().Raw("00 00 00 00"));
  // The status record announces 0C 00, low byte first, which is 12, and the answer that follows is
  // 12 bytes long. The export finds something waiting, so it is not expected to succeed.
  add("DervoCtrlRecvEmpty-drains-a-waiting-answer",
      Seed("DervoCtrlRecvEmpty").Num(1).Ptr().Raw("01 81 0C 00").Raw("09 18 06 00 00 00 00 00 00 00 00 5A"), false);

  // Disc and track information.
  add("DervoGetDiscCount",
      Seed("DervoGetDiscCount").Num(1).Command(ReadAnswer(kPresence, "11 22 33 44 55 66 40 88 99")));
  // The first read is rejected, so the replies go on with an open of the status descriptor and a
  // second read, which gives the count.
  add("DervoGetDiscCount-opens-after-a-rejected-read",
      Seed("DervoGetDiscCount")
          .Num(1)
          .Command(Echo(kPresence, test::kRejected))
          .Command(Echo(test::kOpenStatus))
          .Command(ReadAnswer(kPresence, "11 22 33 44 55 66 40 88 99")));
  add("DervoFileCount", Seed("DervoFileCount")
                            .Num(1)
                            .Command(Echo(test::kOpenTracks))
                            .Command(ReadAnswer(kTrackCount, "00 00 00 00 00 00 00 05"))
                            .Command(Echo(test::kCloseTracks)));
  add("DervoWriteProtected", Seed("DervoWriteProtected")
                                 .Num(1)
                                 .Ptr()
                                 .Command(Echo(test::kOpenDiscBlocks))
                                 .Command(Echo(kWriteProtect, test::kStable, "40"))
                                 .Command(Echo(test::kCloseDiscBlocks)));
  add("DervoGetRecordingParameters",
      std::move(RecordingParameters().Command(kRecordingParameters).Command(Echo(test::kCloseStatus))));
  {
    Seed s("DervoFileSpace");
    // Space returns a reference to s, so the move hands over s itself instead of a copy. The same
    // holds for the helpers used in this way below.
    add("DervoFileSpace", std::move(Space(s.Num(1).Num(1))));
  }
  {
    Seed s("DervoGetDeviceInfo");
    add("DervoGetDeviceInfo", std::move(Space(s.Num(1).Ptr())));
  }
  {
    Seed s("DervoGetMusicAttribution");
    add("DervoGetMusicAttribution", std::move(Attribution(s.Num(1).Num(1).Ptr())));
  }
  {
    Seed s("DervoGetMusicInfo");
    add("DervoGetMusicInfo", std::move(Attribution(s.Num(1).Num(1).Ptr())));
  }
  add("DervoGetMusicDuration", Seed("DervoGetMusicDuration")
                                   .Num(1)
                                   .Num(1)
                                   .Ptr()
                                   .Command(ReadAnswer(kDuration, "EE EE EE EE EE EE EE 00 00 03 25 10")));
  add("DervoGetPlayCounter", Seed("DervoGetPlayCounter")
                                 .Num(1)
                                 .Ptr()
                                 .Ptr()
                                 .Command(ReadAnswer(kPlayPosition, Filler(7, "EE") + " 00 00 00 01 02 43")));
  add("DervoGetDiscOperatingModeStatus", Seed("DervoGetDiscOperatingModeStatus")
                                             .Num(1)
                                             .Ptr()
                                             .Command(ReadAnswer(kOperatingStatus, Filler(6, "EE") + " 5A EE EE")));
  // The answer has two data bytes where the good seed has six after the filler. The library opens
  // the status descriptor and reads once more, gets the same short answer, and the call fails.
  add("DervoGetPlayCounter-short-answer",
      Seed("DervoGetPlayCounter")
          .Num(1)
          .Ptr()
          .Ptr()
          .Command(ReadAnswer(kPlayPosition, Filler(7, "EE") + " 00 00"))
          .Command(Echo(test::kOpenStatus))
          .Command(ReadAnswer(kPlayPosition, Filler(7, "EE") + " 00 00")),
      false);
  // No replies follow the arguments, so a transfer made by this export would read zeros and fail.
  add("DervoCalcFileSizeOnDervo", Seed("DervoCalcFileSizeOnDervo").Num(16129).Num(0).Text("VX1").Num(0).Num(0));

  // Titles.
  {
    Seed s("DervoGetDiscName");
    add("DervoGetDiscName", std::move(Title(s.Num(1).Ptr().Num(1), 0x1801, 0, "41 42 43", true)));
  }
  {
    // A title of 1000 bytes in three answers: 6 header bytes and 487 text bytes, 493, then 20.
    const std::vector<uint8_t> text = test::Text(1000);
    // The block's header states the full 1000 bytes although this answer carries 487 of them,
    // which tells the library to read on.
    const std::vector<uint8_t> first = TextBlock(1000, std::vector<uint8_t>(text.begin(), text.begin() + 487));
    Seed s("DervoGetDiscName");
    s.Num(1).Ptr().Num(1).Command(OpenAnswer(0x1801, test::kReadOpen));
    s.Command(ReadTextAnswer(0x1801, 0, 0, first));
    // Offsets count the 6 header bytes, so they run ahead of the text by 6. Offset 493 starts at
    // text byte 487, and offset 986 at text byte 980. The last 20 bytes end at 1006, which is 1000
    // and the header.
    s.Command(ReadTextAnswer(0x1801, 0, 493, std::vector<uint8_t>(text.begin() + 487, text.begin() + 980)));
    s.Command(ReadTextAnswer(0x1801, 0, 986, std::vector<uint8_t>(text.begin() + 980, text.end())));
    s.Command(OpenAnswer(0x1801, test::kClose));
    add("DervoGetDiscName-in-three-answers", std::move(s));
  }
  {
    Seed s("DervoSetDiscName");
    s.Num(1).Text("XYZ").Num(1).Num(0);
    // The old title is read before the write, because the write has to say how many bytes it
    // replaces. ABC makes that 3.
    Title(s, 0x1801, 0, "41 42 43", true);
    add("DervoSetDiscName", std::move(Write(s, 0x1801, 0, 3, 3)));
  }
  {
    // The recorder takes 100 bytes of the first piece and asks for the rest.
    Seed s("DervoSetDiscName");
    s.Num(1).Text(test::AsString(test::Text(300))).Num(1).Num(0);
    Title(s, 0x1801, 0, "41 42 43", true);
    s.Command(OpenAnswer(0x1801, test::kWriteOpen));
    // The 300 bytes go out in pieces of 256 and 44. The recorder takes 100 of the first, then the
    // 156 left at offset 100, then 44 at offset 256. The 3 old bytes are replaced by the first
    // write, and the later ones replace 0.
    s.Command(test::WriteTextAnswer(0x1801, 0, 0x51, 100, 0, 3));
    s.Command(test::WriteTextAnswer(0x1801, 0, 0x50, 156, 100, 0));
    s.Command(test::WriteTextAnswer(0x1801, 0, 0x50, 44, 256, 0));
    s.Command(OpenAnswer(0x1801, test::kClose));
    add("DervoSetDiscName-the-rest-of-a-piece", std::move(s));
  }
  {
    Seed s("DervoGetMusicTitle");
    // This read is answered without an open, so the open flag is false. The first three bytes
    // spell LP: in front of ABC.
    add("DervoGetMusicTitle", std::move(Title(s.Num(1).Num(1).Ptr().Num(1), 0x1802, 0, "4C 50 3A 41 42 43", false)));
  }
  {
    // A title of 1793 bytes handed out a byte an answer, every answer after
    // the first the same (the drain's too), every send going through: a
    // command per byte, unless the read gives up on pieces that small.
    Seed s("DervoGetMusicTitle");
    // The repeat covers status reads alone, which from here on announce 512 waiting bytes. So the
    // drain before the command finds an answer too, and Raw 09 is what it reads.
    s.Num(1).Num(1).Ptr().Num(1).Forever(Reply::kReady).Raw("09").Send();
    // States 1793 bytes and carries one, so the library has to ask again.
    s.Raw(ReadTextAnswer(0x1802, 0, 0, TextBlock(1793, Bytes("41"))));
    // Code 0 picks 0x09 from kReplyCodes. Each later answer is then the request echoed with a
    // data_length of 1 and the single byte 41 after it.
    s.Forever(Reply::kEchoData).Byte(0).Num16(1).Num16(1).Byte(0x41);
    // Sends have no repeat, so each needs its own byte. 1800 is more than the 1793 bytes of the
    // title, so the run does not end for want of a successful send.
    for (int i = 0; i < 1800; ++i) s.Send();
    add("DervoGetMusicTitle-a-byte-an-answer", std::move(s), false);
  }
  {
    Seed s("DervoWriteMusicTitle");
    // The text X takes 4 bytes on the disc, since LP: is put in front of it. Nothing was there
    // before, so 0 bytes are replaced.
    add("DervoWriteMusicTitle", std::move(Write(s.Num(1).Num(1).Text("X").Num(0x1A0).Num(1).Num(0), 0x1802, 0, 4, 0)));
  }
  {
    Seed s("DervoChangeMusicTitle");
    s.Num(1).Num(1).Text("X").Num(1).Num(0);
    Title(s, 0x1802, 0, "4C 50 3A 41 42 43", true);
    // Again 4 bytes for LP:X, now over the 6 of the old LP:ABC read just before.
    add("DervoChangeMusicTitle", std::move(Write(s, 0x1802, 0, 4, 6)));
  }
  // The 00 08 before the two address bytes is the data_length and has to match the 8 data bytes
  // joined on.
  add("DervoGetCharacterCode", Seed("DervoGetCharacterCode")
                                   .Num(1)
                                   .Ptr()
                                   .Num(1)
                                   .Command(OpenAnswer(0x1801, test::kReadOpen))
                                   .Command(test::Join(Frame("09 18 06 02 20 1801 0000 30 00 08 00 10 00 0008 0000"),
                                                       Bytes("00 00 00 00 00 02 80 01")))
                                   .Command(OpenAnswer(0x1801, test::kClose)));
  add("DervoPutCharacterCode", Seed("DervoPutCharacterCode")
                                   .Num(1)
                                   .Num(0x1234)
                                   .Num(1)
                                   .Command(OpenAnswer(0x1801, test::kWriteOpen))
                                   .Command("09 18 07 02 20 18 01 00 00 30 00 08 00 50 00 00 02 00 00 00 02")
                                   .Command(OpenAnswer(0x1801, test::kClose)));

  // Deck control (deck tests).
  one("DervoSearchAudioTrack", Seed("DervoSearchAudioTrack").Num(1).Num(258), "00 18 50 FF 01 00 00 00 00 01 01");
  // The 3 goes into the frame as it is. The search by track number above sends one less than its
  // argument: 258 becomes 01 01, which is 257.
  one("DervoAMSByTrack", Seed("DervoAMSByTrack").Num(1).Num(3), "00 18 50 FF 10 00 00 00 00 00 03");
  // Track 2 is sent as 00 01. The time is in milliseconds: 61500 is 1 minute, 1 second and a half,
  // so 00 01 01 are hours, minutes and seconds, and 41 stands for the remaining half second.
  one("DervoAMSByTrackHMSF", Seed("DervoAMSByTrackHMSF").Num(1).Num(2).Num(61500),
      "00 18 50 FF 00 00 00 00 00 00 01 00 01 01 41");
  one("DervoPlayAudio", Seed("DervoPlayAudio").Num(1).Num(0x175), "00 18 C3 FF 75 00 00 00");
  // Two commands: the search for the track, where track 1 is sent as 00 00, and then the play
  // command.
  add("DervoPlayNthAudioTrack", Seed("DervoPlayNthAudioTrack")
                                    .Num(1)
                                    .Num(1)
                                    .Command(Yes("00 18 50 FF 01 00 00 00 00 00 00"))
                                    .Command(Yes("00 18 C3 FF 75 00 00 00")));
  one("DervoStopPlay", Seed("DervoStopPlay").Num(1), "00 18 C5 FF 00 00 00 00");
  one("DervoStopRecord", Seed("DervoStopRecord").Num(1), "00 18 C5 FF 00 00 01 00");
  // The last argument is 0 and the frame starts with 02, an inquiry, so Yes answers it with
  // STABLE. DervoCombineAudioTrack below works the same way.
  one("DervoPower", Seed("DervoPower").Num(1).Num(1).Num(0), "02 FF B2 70");
  // Two exchanges: the first answer reports 70, and the second accepts the command that carries
  // 60.
  add("DervoPowerToggle", Seed("DervoPowerToggle").Num(1).Command("0C FF B2 70").Command("09 FF B2 60"));
  one("DervoEject", Seed("DervoEject").Num(1).Num(1), "00 18 C1 FF 60 00");

  // Editing and recording set-up (edit and recording tests).
  one("DervoDeleteFile", Seed("DervoDeleteFile").Num(1).Num(1), "00 18 40 FF 01 00 20 10 01 00 00");
  one("DervoAllDelete", Seed("DervoAllDelete").Num(1), "00 18 40 FF 00 00");
  // Both track numbers are sent one lower: 3 as 00 02 and 1 as 00 00.
  one("DervoMoveAudioTrack", Seed("DervoMoveAudioTrack").Num(1).Num(3).Num(1),
      "00 18 43 FF 00 00 20 10 01 00 02 20 10 01 00 00");
  one("DervoDivideAudioTrack", Seed("DervoDivideAudioTrack").Num(1).Num(2).Num(61500).Num(1),
      "00 18 42 FF 00 00 20 10 01 00 01 00 00 01 01 41");
  one("DervoCombineAudioTrack", Seed("DervoCombineAudioTrack").Num(1).Num(4).Num(5).Num(0),
      "02 18 41 FF 00 00 20 10 01 00 03 20 10 01 00 04");
  // The answer differs from a plain echo, so it is written out. Its last byte, 04, is where the
  // new track's number comes back.
  add("DervoRecordNewTrack",
      Seed("DervoRecordNewTrack").Num(1).Num(0).Ptr().Num(1).Command("09 18 C2 FF 00 00 01 00 00 04"));
  // Two points, each a track and a time. Track 2 at 1000 ms is 00 01 and 00 00 01 00. Track 3 at
  // 3723000 ms is 00 02 and 01 02 03 00, which is 1 hour, 2 minutes and 3 seconds.
  one("DervoEnterRehearsalModePart1",
      Seed("DervoEnterRehearsalModePart1").Num(1).Num(2).Num(1000).Num(3).Num(3723000).Num(0).Num(1),
      "00 18 C7 FF 00 00 00 00 00 00 01 00 00 01 00 00 00 02 01 02 03 00");
  one("DervoEnterRehearsalModePart2",
      Seed("DervoEnterRehearsalModePart2")
          .Num(1)
          .Num(1)
          .Num(0)
          .Num(1)
          .Num(61500)
          .Num(2)
          .Num(0)
          .Num(2)
          .Num(3723000)
          .Num(1)
          .Num(1),
      "00 18 C7 FF 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 01 41 00 00 01 00 00 00 00 00 00 01 01 02 03 00");
  one("DervoConfigureSourcePlug", Seed("DervoConfigureSourcePlug").Num(1).Num(0x12).Num(0x34).Num(1),
      "00 18 D1 FF 01 00 00 00 88 08 12 34 00");
  one("DervoConfigureDestinationPlug",
      Seed("DervoConfigureDestinationPlug").Num(1).Text("VX3").Num(2).Num(132000).Num(0).Num(1),
      "00 18 D1 FF 01 00 01 00 88 07 80 E0 01 10 92 00 00 00");
  one("DervoExclusiveLogIn", Seed("DervoExclusiveLogIn").Num(1).Num(0x0F),
      "00 FF 01 0F FF FF FF FF FF FF FF FF FF FF FF FF");

  // Unit information.
  add("DervoGetAVDeviceInfo", Seed("DervoGetAVDeviceInfo")
                                  .Num(1)
                                  .Ptr()
                                  .Ptr()
                                  .Ptr()
                                  .Command(Echo(kOpenIdentifier))
                                  .Command(IdentifierAnswer())
                                  .Command(Echo(kCloseIdentifier)));

  // Runs that fail on purpose: the exchange's bounds, a rejection, a failed
  // transfer, and several exports in one input.
  add("DervoFileCount-interim-forever",
      Seed("DervoFileCount").Num(1).Idle().Send().Forever(Reply::kReady).Forever(Reply::kNotReady), false);
  // The command is sent, but no status record announces an answer. The input never runs out of
  // replies here, so what ends the call is the library's own bound on waiting.
  add("DervoStopPlay-nothing-ready-forever", Seed("DervoStopPlay").Num(1).Idle().Send().Forever(Reply::kNotReady),
      false);
  add("DervoDeleteFile-rejected",
      Seed("DervoDeleteFile").Num(1).Num(1).Command(Echo("00 18 40 FF 01 00 20 10 01 00 00", test::kRejected)), false);
  // The send reads 0 and fails, so there is no answer to put in the seed.
  add("DervoEject-send-fails", Seed("DervoEject").Num(1).Num(1).Idle().Send(0), false);
  // Then starts another export inside the same input. All three have to succeed for the seed to
  // pass, though main credits the first alone with a successful seed.
  add("several-exports-in-one-input", Seed("DervoStopPlay")
                                          .Num(1)
                                          .Command(Yes("00 18 C5 FF 00 00 00 00"))
                                          .Then("DervoGetDiscCount")
                                          .Num(1)
                                          .Command(ReadAnswer(kPresence, "11 22 33 44 55 66 40 88 99"))
                                          .Then("SetBusy")
                                          .Num(1));

  // Transports that report more bytes than they wrote: the driver runs each
  // export again with zeros written in their place, and the two runs must
  // agree (undelivered_bytes tests).
  // 38 bytes: the format code at 34, the mono byte at 35, the mode word at 36-37.
  lying("DervoGetRecordingParameters-channels-and-mode-word-undelivered",
        std::move(RecordingParameters().CommandDelivering(kRecordingParameters, 35).Command(Echo(test::kCloseStatus))));
  // The answer has 24 request bytes and 6 of filler, so the status byte 5A is byte 30. Delivering
  // 30 bytes stops just before it, and the replay reads a zero there.
  lying("DervoGetDiscOperatingModeStatus-status-byte-undelivered",
        Seed("DervoGetDiscOperatingModeStatus")
            .Num(1)
            .Ptr()
            .CommandDelivering(ReadAnswer(kOperatingStatus, Filler(6, "EE") + " 5A EE EE"), 30));
  // Delivering 8 of the 10 bytes leaves out the final 00 04, so the replay has 00 00 in the place
  // of the track number.
  lying("DervoRecordNewTrack-track-number-undelivered",
        Seed("DervoRecordNewTrack").Num(1).Num(0).Ptr().Num(1).CommandDelivering("09 18 C2 FF 00 00 01 00 00 04", 8));
  {
    // The 20 letters of the title end at byte 45 of its answer; its data_length is in bytes 15-16.
    const std::string title = ReadTextAnswer(0x1801, 0, 0, TextBlock(20, test::Text(20)));
    Seed half("DervoGetDiscName");
    half.Num(1).Ptr().Num(1).Command(OpenAnswer(0x1801, test::kReadOpen));
    // Bytes 0 to 34 arrive, which leaves out the last ten letters. The length fields are intact,
    // so the read still succeeds.
    half.CommandDelivering(title, 35).Command(OpenAnswer(0x1801, test::kClose));
    lying("DervoGetDiscName-half-the-text-undelivered", std::move(half));
    Seed length("DervoGetDiscName");
    // Delivery stops right before the data_length, which the replay therefore sees as 0. The read
    // then fails, and no close is scripted.
    length.Num(1).Ptr().Num(1).Command(OpenAnswer(0x1801, test::kReadOpen)).CommandDelivering(title, 15);
    lying("DervoGetDiscName-data-length-undelivered", std::move(length), false);
  }
  // Eleven of the twelve announced bytes arrive. The export fails here as it does when the waiting
  // answer comes whole.
  lying(
      "DervoCtrlRecvEmpty-twelfth-byte-undelivered",
      Seed("DervoCtrlRecvEmpty").Num(1).Ptr().Raw("01 81 0C 00").Delivering("09 18 06 00 00 00 00 00 00 00 00 5A", 11),
      false);
  {
    // The drain's status record with its first byte alone, the answer's
    // without its last (the high byte of the length).
    const std::string answer = ReadAnswer(kPresence, "11 22 33 44 55 66 40 88 99");
    // The exchange is spelled out because its status records are cut, not its answer. The answer
    // has 20 request bytes and 9 of data, 29 in all, so the record is 01 81 1D 00. Its missing
    // last byte is zero anyway, so the call succeeds.
    lying("DervoGetDiscCount-status-records-delivered-short",
          Seed("DervoGetDiscCount")
              .Num(1)
              .Delivering("00 00 00 00", 1)
              .Send()
              .Delivering(Frame("01 81 %02X 00", static_cast<unsigned>(Bytes(answer).size())), 3)
              .Raw(answer));
  }
  lying("DervoUsbVcomRecv-half-undelivered",
        Seed("DervoUsbVcomRecv").Num(1).Num16(16).Ptr().Ptr().Delivering("01 02 03 04", 2));
  return seeds;
}

// ---- the title codec (title_codec tests) ---------------------------------------------------
std::vector<std::pair<std::string, std::vector<uint8_t>>> CodecSeeds() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  // Selector 0, the length, then the bytes: 41 42 88 is stored as 00 03 00 41 42 88. The length
  // comes from the parsed text, so the two cannot disagree.
  const auto toHost = [&](const char* name, const char* deviceHex) {
    const std::vector<uint8_t> bytes = Bytes(deviceHex);
    seeds.push_back({name, FuzzWriter().U8(0).U16(static_cast<uint16_t>(bytes.size())).Bytes(bytes).Data()});
  };
  // Selector 1 and then the arguments, low bytes first. The seed with the small limit is 01, 02
  // 18, 40 01 00 00, 01, 04 00 00 00, 03 00, 41 42 43. The cast keeps the bits of a negative
  // limit.
  const auto toDevice = [&](const char* name, uint16_t width, uint32_t trackMode, uint8_t kana, int32_t limit,
                            const char* hostHex) {
    const std::vector<uint8_t> bytes = Bytes(hostHex);
    seeds.push_back({name, FuzzWriter()
                               .U8(1)
                               .U16(width)
                               .U32(trackMode)
                               .U8(kana)
                               .U32(static_cast<uint32_t>(limit))
                               .U16(static_cast<uint16_t>(bytes.size()))
                               .Bytes(bytes)
                               .Data()});
  };
  toHost("to-host-long-play-prefix", "4C 50 3A F8 61");
  toHost("to-host-ascii-codes", "F8 40 F8 61 F8 7F F8 9F");
  toHost("to-host-kana", "F9 A2 F9 C7 F9 EA F9 A1 F9 E4 F9 E6 F9 E7");
  toHost("to-host-symbols", "F6 C9 F6 BF F6 E9 88 9F 82 60 00 41");
  // Ends on 88, which needs a second byte, so the decoder meets the end of the text in the middle
  // of a character.
  toHost("to-host-lone-lead-byte", "41 42 88");
  toDevice("full-width-ascii", 0x1803, 0, 0, 1793, "41 30 7A 20 09 5C");
  toDevice("full-width-kana", 0x1803, 0, 0, 1786, "B3 DE B6 DE CA DF C5 DE B6 DF");
  toDevice("full-width-symbols", 0x1803, 0, 0, 1793, "87 40 87 5D 87 85 87 80 88 9F A0 41 88");
  toDevice("half-width-kana-long-play", 0x1802, 0x150, 1, 1786, "B6 D7 B0 5E");
  toDevice("half-width-no-kana", 0x1802, 0x150, 0, 1786, "B6 D7 B0 5E 82 60");
  toDevice("half-width-small-limit", 0x1802, 0x140, 1, 4, "41 42 43");
  seeds.push_back({"device-code", FuzzWriter().U8(2).U8(4).U16(0xF9A2).Data()});
  // The 5 is written by hand and has to match the bytes after it, two of which, 82 A0, form one
  // character.
  seeds.push_back({"count-single-bytes", FuzzWriter().U8(3).U16(0x889F).U16(5).Bytes(Bytes("41 42 B1 82 A0")).Data()});
  return seeds;
}

// ---- disc files (disc_file tests) ---------------------------------------------------------
std::string Nested(size_t depth) {
  // A depth of 2 gives [[{}]]. The outer object and the disc add two levels and the innermost
  // object one, so Nested(6) is nine levels deep. The keys after the brackets show whether reading
  // resumes at the right level.
  return R"({"format": "dervo-disc", "version": 1, "disc": {"tracks": )" + std::string(depth, '[') + "{}" +
         std::string(depth, ']') + R"(, "loaded": true}, "knobs": {"strict": true}})";
}

std::vector<std::pair<std::string, std::string>> DiscFileSeeds() {
  sim::RecorderState small = sim::DemoState();
  small.disc.tracks.resize(3);
  small.disc.tracks[2].mono = 1;
  small.disc.tracks[2].attribute = 0x01;
  small.disc.halfCharacterCode = 0x01;
  small.playback = sim::Playback{1, 43, sim::kModeStopped};
  // Copied after the edits above, so it starts with the same three tracks and playback position.
  sim::RecorderState odd = small;
  odd.powerOn = false;
  odd.disc.loaded = false;
  odd.disc.tracks[0].halfTitle = Bytes("41 00 09 88");  // no rendering: kept as bytes alone
  odd.knobs.strict = true;
  odd.knobs.vcom = sim::VcomMode::kSilent;
  odd.knobs.faults.failTransfer = 3;
  odd.knobs.interimAnswers = 2;
  odd.knobs.writeChunk = 100;

  // The refused files are mostly made from this valid document with one change, so a refusal
  // points to that change and not to some other field.
  const nlohmann::json good = nlohmann::json::parse(sim::DiscToJson(small));
  // Works on a fresh copy each time, so one seed's change does not reach the next.
  const auto with = [&](auto change) {
    nlohmann::json j = good;
    change(j);
    return j.dump(2);
  };
  return {
      {"demo-disc", sim::DiscToJson(sim::DemoState())},
      {"three-tracks", sim::DiscToJson(small)},
      {"odd-bytes-and-knobs", sim::DiscToJson(odd)},
      {"titles-as-text", with([](auto& j) {
         // Assigning the object replaces the whole value, so the text is all that is left there
         // and the loader has to encode it itself.
         j["disc"]["title"]["half"] = {{"text", "ｻｸﾗ"}};
         j["disc"]["title"]["full"] = {{"text", "サクラ①"}};
       })},
      {"not-json", "{\"format\": \"dervo-disc\", "},
      {"unknown-version", with([](auto& j) { j["version"] = 7; })},
      {"no-recording-format", with([](auto& j) { j["disc"]["tracks"][2]["formatCode"] = "0x91"; })},
      {"more-tracks-than-the-disc-holds", with([](auto& j) { j["disc"]["capacityFrames"] = 1000; })},
      {"position-on-no-track", with([](auto& j) { j["recorder"]["playback"]["track"] = 4; })},
      {"bad-hex", with([](auto& j) { j["disc"]["tracks"][1]["title"]["full"]["hex"] = "4G"; })},
      {"signed-hex", with([](auto& j) { j["disc"]["tracks"][0]["formatCode"] = "0x-FFFFFFFFFFFFFFFF"; })},
      {"a-field-twice", R"({"format": "dervo-disc", "version": 1, "disc": {"loaded": true, "loaded": false}})"},
      // As deep as the format allows, and far deeper, under a key with more
      // keys after it.
      {"nested-to-the-limit", Nested(6)},
      {"nested-past-the-limit", Nested(3000)},
  };
}

// ---- title import sources (title_import tests) ------------------------------------------
// Each seed: what is read ('T' text, 'C' CSV, 'J' JSON, 'P' a template, 'V' a
// Vorbis comment), the plan's options (width 0 to 3, 4: partial), the bytes.
std::string LittleEndian32(uint32_t value) {
  // Shifts the bytes out low first, so the result does not depend on the host's byte order: 6
  // gives 06 00 00 00.
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

std::string VorbisComment(const std::vector<std::string>& entries) {
  // The 6 is the length of the word tester and has to change with it. The number of entries
  // follows, then each entry behind its own length: ARTIST=Band gets 0B 00 00 00.
  std::string out = LittleEndian32(6) + "tester" + LittleEndian32(static_cast<uint32_t>(entries.size()));
  for (const std::string& e : entries) out += LittleEndian32(static_cast<uint32_t>(e.size())) + e;
  return out;
}

std::string Input(char kind, uint8_t options, std::string_view bytes) {
  // The braces build a string of exactly two characters, so an options byte of 0 is kept and does
  // not end the text.
  return std::string{kind, static_cast<char>(options)} + std::string(bytes);
}

// Besides the kinds listed above, 'U' marks a cue sheet. A 'P' input holds the template on its
// first line and the table it is filled from on the lines after it.
std::vector<std::pair<std::string, std::string>> TitleSourceSeeds() {
  return {
      {"text-with-comments", Input('T', 0, "# comment\n\nA\n\nB\r\n\n")},
      {"text-both-widths", Input('T', 3, "\xEF\xBB\xBF# notes\na\tＡ\n#1 Hit\nｻｸﾗ\n")},
      {"csv-semicolons-quotes", Input('C', 0, "No.;Title;Artist\r\n1;\"x;\"\"y\"\"\";Z\r\n3;\"two\nlines\";W\r\n")},
      {"csv-disc-columns", Input('C', 4, "track,title,album,full width disc title\n1,A,D,ディスク\n2,B,D,\n9,X,,\n")},
      {"csv-tabs-full-width", Input('C', 2, "title\tcomposer\tfull\nA\tC\tＡ\n\n,\nB\t\t\n")},
      {"json-document",
       Input('J', 0,
             R"({"title": "Disc", "fullWidthTitle": "ディスク", "tracks": [{"number": 2, "title": "B"},)"
             R"( {"number": 1, "fullWidthTitle": "Ａ", "lengthMs": 1000}, {"title": 5}]})")},
      {"json-not-json", Input('J', 0, "{\n\"tracks\": [\n{\"number\": 1 \"title\": \"A\"}]}")},
      {"template-performer", Input('P', 0, "{performer} - {title} {{x}}\ntrack,title,artist\n1,Song,Band\n2,B,\n")},
      {"template-missing-field", Input('P', 1, "{title} ({album})\ntitle\nA\nB\nC\n")},
      {"vorbis-comment", Input('V', 0, VorbisComment({"TITLE=Song", "TRACKNUMBER=1/12", "ARTIST=Band"}))},
      {"cue-both-widths", Input('U', 3,
                                "TITLE \"D\"\nREM FULL_WIDTH_TITLE \"ディスク\"\nFILE \"d.wav\" WAVE\n  TRACK 01 "
                                "AUDIO\n    TITLE \"A \\\"q\\\"\"\n"
                                "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Ｂ\"\n    REM HALF_WIDTH_TITLE "
                                "\"\"\n    INDEX 01 00:02:00")},
      {"cue-bad-line", Input('U', 0, "TITLE \"x\"\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n  BOGUS \xC3\n")},
  };
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // Binary mode keeps line ends and zero bytes as they are, since the seeds are byte streams even
  // where they look like text.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a seed through the driver; false when one meant to succeed did not, or
// one meant to lie did not.
bool Check(const ExportSeed& s) {
  FuzzInput in(s.seed.Data().data(), s.seed.Data().size());
  // The transport takes its replies from the same stream as the arguments, so it has to be
  // attached before the first export runs.
  Attach(&in);
  bool allSucceeded = true;
  bool lied = false;
  // The same loop as the driver's. Bytes a seed leaves unread start another export, and if that
  // one fails, a seed meant to succeed is reported.
  for (int i = 0; i < kMaxExportsPerInput && !in.Empty(); ++i) {
    const Outcome outcome = RunOneExport(in);
    allSucceeded = outcome.succeeded && allSucceeded;
    lied = outcome.lied || lied;
  }
  Detach();
  if (s.succeeds && !allSucceeded) std::fprintf(stderr, "seed %s does not succeed\n", s.name.c_str());
  if (s.lies && !lied) std::fprintf(stderr, "seed %s does not lie\n", s.name.c_str());
  // Failure or honesty is held against a seed only when it promised otherwise, so a seed marked as
  // failing passes even if it succeeds.
  return (!s.succeeds || allSucceeded) && (!s.lies || lied);
}

}  // namespace
}  // namespace dervo::fuzz

int main(int argc, char** argv) {
  using namespace dervo::fuzz;
  // Answers without writing files or running seeds, so the list can be had at no cost.
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const ExportCase& e : ExportCases()) std::printf("%s\n", e.name);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR | --list\n", argv[0]);
    // Wrong usage ends with 2, which sets it apart from the 1 of a seed that did not hold.
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir / "export_driver");
  std::filesystem::create_directories(dir / "title_codec");
  bool ok = true;
  std::vector<std::string> seeded;
  for (const ExportSeed& s : ExportSeeds()) {
    // Check stands first so that it runs for each seed even after one has failed, and one run
    // names all the seeds that do not hold.
    ok = Check(s) && ok;
    WriteFile(dir / "export_driver" / s.name, s.seed.Data());
    // The first byte of a seed is the index of its first export. The name is looked up from it and
    // not from the file name, which may carry a suffix.
    if (s.succeeds) seeded.push_back(dervo::fuzz::ExportCases()[s.seed.Data()[0]].name);
  }
  // Every export has a seed that runs it to success.
  for (const ExportCase& e : ExportCases()) {
    // Compares the names as text. An export added to the table without a good seed makes the whole
    // run end with 1.
    if (std::find(seeded.begin(), seeded.end(), e.name) == seeded.end()) {
      std::fprintf(stderr, "no seed runs %s to success\n", e.name);
      ok = false;
    }
  }
  for (const auto& [name, bytes] : CodecSeeds()) WriteFile(dir / "title_codec" / name, bytes);
  std::filesystem::create_directories(dir / "disc_file");
  // The braces turn the characters into the vector of bytes that WriteFile takes.
  for (const auto& [name, text] : DiscFileSeeds()) WriteFile(dir / "disc_file" / name, {text.begin(), text.end()});
  std::filesystem::create_directories(dir / "title_sources");
  for (const auto& [name, text] : TitleSourceSeeds()) {
    WriteFile(dir / "title_sources" / name, {text.begin(), text.end()});
  }
  std::printf("%zu export seeds, %zu codec seeds, %zu disc files, %zu title sources in %s\n", ExportSeeds().size(),
              CodecSeeds().size(), DiscFileSeeds().size(), TitleSourceSeeds().size(), argv[1]);
  // The files are written even when a check failed, so it is the exit code that tells whether the
  // corpus holds what it promises.
  return ok ? 0 : 1;
}
