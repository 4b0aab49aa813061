// SPDX-License-Identifier: MIT
// The rig of the simulated recorder the sim backend opens: a disc file behind
// "sim:FILE", saved by the recorder after every change and read back here.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim_recorder.h"
#include "simulator/disc_file.h"

namespace dervo::integration {
namespace {

class DiscFileRig : public RecorderRig {
 public:
  explicit DiscFileRig(const std::string& dir) : path_(dir + "/disc.json") {
    // The test's recorder is the only one: none named by DERVO_SIM, and no
    // real one on the desk.
    ::unsetenv("DERVO_SIM");
    ::unsetenv("DERVO_USB_IDS");
  }

  std::string Name() const override { return "sim:" + path_; }

  void Insert(const RecorderState& state) override { std::ofstream(path_, std::ios::trunc) << sim::DiscToJson(state); }

  RecorderState ReadBack() const override {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return sim::DiscFromJson(text.str(), path_);
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<RecorderRig> MakeRig(const std::string& dir) { return std::make_unique<DiscFileRig>(dir); }

}  // namespace dervo::integration
