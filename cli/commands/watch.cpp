// SPDX-License-Identifier: MIT
#include "cli/commands/watch.h"

#include <atomic>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "app/device_watch.h"
#include "app/devices.h"
#include "app/stop_signals.h"
#include "cli/text_layout.h"

namespace dervo::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How often each recorder is looked at for its disc and its deck, and how
// long a wait for the transport's news lasts, so that Ctrl-C ends it soon.
constexpr std::chrono::milliseconds kLookInterval(1000);
constexpr std::chrono::milliseconds kNewsWait(200);

// The lines a watch prints, numbered, in words or as one JSON object each.
class Printer {
 public:
  Printer(const Context& context) : context_(context) {}
  void Print(const std::string& event, const std::string& name, const std::string& words, const app::Json& details) {
    ++sequence_;
    if (context_.options.json) {
      auto line = nlohmann::ordered_json::parse(app::Json::Object()
                                                    .Set("schemaVersion", app::kJsonSchemaVersion)
                                                    .Set("sequence", static_cast<int64_t>(sequence_))
                                                    .Set("event", event)
                                                    .Set("device", app::DeviceJson(name))
                                                    .Dump());
      const auto more = nlohmann::ordered_json::parse(details.Dump());
      for (const auto& [key, value] : more.items()) line[key] = value;
      // One object a line, for a script to read as it comes.
      context_.printNow(line.dump() + "\n");
    } else {
      context_.printNow(VisibleText(event + " " + name + (words.empty() ? "" : ": " + words)) + "\n");
    }
  }

 private:
  const Context& context_;
  uint64_t sequence_ = 0;
};

app::Json DiscDetails(const app::Outside& outside) {
  app::Json json = app::Json::Object();
  json.Set("loaded", outside.loaded);
  if (outside.loaded) json.Set("tracks", static_cast<int64_t>(outside.tracks)).Set("title", outside.title);
  return json;
}

std::string DeckWords(const app::Outside& outside) {
  return outside.deck + (outside.loaded && outside.track > 0 ? ", track " + std::to_string(outside.track) : "");
}

}  // namespace

std::unique_ptr<Action> WatchCommand::Define(CLI::App&) { return std::make_unique<WatchCommand>(); }

Reply WatchCommand::Run(const Context& context) {
  const std::string& named = context.options.device;
  if (context.options.deviceAsGiven) app::ListSimulated(named);
  const app::StopSignals signals;
  std::atomic<bool> stop{false};
  const app::SignalWatcher stopper(signals, [&stop] { stop = true; });
  app::DeviceWatch watch;
  Printer printer(context);

  // -d names one recorder (or the start of its name), which may not be there yet.
  const auto followed = [&](const std::string& name) {
    return named.empty() || name == named || (!context.options.deviceAsGiven && name.rfind(named, 0) == 0);
  };
  std::vector<std::string> present;
  bool listed = false;
  std::map<std::string, app::Outside> seen;
  std::map<std::string, std::string> trouble;  // the last failure said of each, said once
  Clock::time_point nextLook = Clock::now();

  const auto arrive = [&](const std::string& name, const char* event) {
    if (!followed(name) || std::find(present.begin(), present.end(), name) != present.end()) return;
    present.push_back(name);
    printer.Print(event, name, app::DeviceWhere(name), app::Json::Object());
    nextLook = Clock::now();
  };
  const auto leave = [&](const std::string& name) {
    const auto at = std::find(present.begin(), present.end(), name);
    if (at == present.end()) return;
    present.erase(at);
    seen.erase(name);
    trouble.erase(name);
    printer.Print("left", name, "", app::Json::Object());
  };
  const auto look = [&](const std::string& name) {
    std::optional<app::Outside> now;
    try {
      // A recorder another program holds is not waited for: its news waits for the next look.
      app::Recorder recorder(name, context.options.trace, std::chrono::milliseconds(0));
      now = app::ReadOutside(recorder);
      recorder.Close();
    } catch (const app::Failure& failure) {
      if (trouble[name] != failure.what()) {
        trouble[name] = failure.what();
        std::cerr << "dervo: watch: " << VisibleText(failure.what()) << std::endl;
      }
      return;
    }
    trouble.erase(name);
    const auto before = seen.find(name);
    const bool first = before == seen.end();
    if (first || before->second.loaded != now->loaded || before->second.tracks != now->tracks ||
        before->second.title != now->title) {
      printer.Print("disc", name, app::DiscWords(*now), DiscDetails(*now));
    }
    if (first || before->second.deck != now->deck || before->second.track != now->track) {
      printer.Print("deck", name, DeckWords(*now),
                    app::Json::Object().Set("deck", now->deck).Set("track", static_cast<int64_t>(now->track)));
    }
    seen[name] = *now;
  };

  while (!stop && std::cout) {
    if (const auto change = watch.Next(kNewsWait)) {
      switch (change->kind) {
        case app::DeviceChange::Kind::kArrived:
          arrive(change->name, "arrived");
          break;
        case app::DeviceChange::Kind::kLeft:
          leave(change->name);
          break;
        case app::DeviceChange::Kind::kRelist: {
          const std::vector<std::string> names = app::ListDevices();
          for (const std::string& name : std::vector<std::string>(present)) {
            if (std::find(names.begin(), names.end(), name) == names.end()) leave(name);
          }
          for (const std::string& name : names) arrive(name, listed ? "arrived" : "present");
          listed = true;
          break;
        }
      }
    }
    if (Clock::now() >= nextLook) {
      for (const std::string& name : std::vector<std::string>(present)) look(name);
      nextLook = Clock::now() + kLookInterval;
    }
  }
  Reply reply;
  reply.streamed = true;
  return reply;
}

}  // namespace dervo::cli
