// SPDX-License-Identifier: MIT
#include "app/title_import/apply.h"

#include "app/disc_titles.h"

namespace dervo::app::title_import {
namespace {

// Writes one title and reads it back; throws a Failure.
void WriteTitle(const Recorder& recorder, const PlannedTitle& title) {
  const TitleChange change{title.rules.width, title.rules.kana};
  // Track 0 stands for the disc itself. The title is sent as given, but the check below compares
  // with the stored form the plan expects.
  const TitleSet set = title.track == 0 ? SetDiscTitle(recorder, title.given, change)
                                        : RenameTrack(recorder, title.track, title.given, change);
  const std::string what = "the " + std::string(WidthAdjective(title.rules.width)) + " title of " + TitleOwner(title);
  // The recorder may already hold the new title here, yet the throw keeps it out of the report's
  // written list.
  if (!set.readProblem.empty())
    throw Failure(what + " was written, but reading it back failed: " + set.readProblem, FailureKind::kRefused);
  if (set.stored != title.stored) {
    throw Failure(what + " reads back as \"" + set.stored + "\", not \"" + title.stored + "\"", FailureKind::kRefused);
  }
}

Json TitleJson(const PlannedTitle& title) {
  Json item = Json::Object();
  item.Set("track", title.track == 0 ? Json() : Json(title.track)).Set("width", WidthWord(title.rules.width));
  return item;
}

}  // namespace

ApplyReport ApplyPlan(const Recorder& recorder, const Plan& plan, const std::function<void(const Progress&)>& progress,
                      const std::atomic<bool>& stop) {
  ApplyReport outcome;
  // This report has a total of 0 and so counts as Complete(), and progress is never called; only
  // plan.problems tells it from a plan with nothing to change.
  if (!plan.problems.empty()) return outcome;
  std::vector<const PlannedTitle*> writes;
  for (const PlannedTitle& title : plan.titles) {
    // The report keeps these pointers, so the plan must outlive it with its titles unmoved.
    if (title.Changes()) writes.push_back(&title);
  }
  outcome.total = writes.size();
  for (const PlannedTitle* title : writes) {
    // A stop that arrives during the last write is not seen, and the report then says stopped is
    // false.
    if (stop.load()) {
      outcome.stopped = true;
      break;
    }
    if (progress) progress({outcome.written.size(), outcome.total, title});
    try {
      WriteTitle(recorder, *title);
    } catch (const Failure& failure) {
      // Only a Failure ends up in the report; any other exception leaves ApplyPlan and the report
      // is lost.
      outcome.failure = failure;
      outcome.failed = title;
      break;
    }
    outcome.written.push_back(title);
  }
  // Runs after a stop or a failure too, so a null next can come with done below total.
  if (progress) progress({outcome.written.size(), outcome.total, nullptr});
  return outcome;
}

Json ApplyReportJson(const ApplyReport& outcome) {
  Json written = Json::Array();
  for (const PlannedTitle* title : outcome.written) written.Push(TitleJson(*title));
  Json json = Json::Object();
  json.Set("complete", outcome.Complete() && !outcome.failure);
  json.Set("written", std::move(written));
  // The failed title counts as left: if the third of five fails, two are written and three left.
  json.Set("left", outcome.total - outcome.written.size()).Set("stopped", outcome.stopped);
  if (outcome.failure) {
    Json failure = Json::Object();
    if (outcome.failed) failure = TitleJson(*outcome.failed);
    failure.Set("message", outcome.failure->what());
    json.Set("failure", std::move(failure));
  } else {
    json.Set("failure", Json());
  }
  return json;
}

}  // namespace dervo::app::title_import
