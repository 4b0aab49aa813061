/* SPDX-License-Identifier: MIT */
// A disc made up for the tests of its document and of its listing.
#pragma once

#include "app/disc_report.h"

namespace dervo::app {

inline DiscReport MadeUpDisc() {
  DiscReport disc;
  disc.device = "sim:test.json";
  disc.title = "Road Trip";
  disc.fullTitle = "ロードトリップ";
  disc.codec = "VX1";
  disc.channels = 2;
  disc.bitRate = 292000;
  disc.freeSpace = SpaceOf(21911896, BytesPerFrame("VX1", 2, 292000));  // ten minutes
  disc.discSpace = SpaceOf(0, 424);
  disc.tracks.push_back({1, "Morning", "モーニング", "VX1", 292, false, 205116, 7490808, 0});
  disc.tracks.push_back({2, "", "", "VX3", 66, true, 1000, 1872702, 1});
  return disc;
}

}  // namespace dervo::app
