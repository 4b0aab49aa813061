// SPDX-License-Identifier: MIT
// DervoApp.h: the tool's documents and title rules behind a C ABI, each call
// answering one JSON document, the tool's own for the same command.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "DervoApp.h"
#include "app/disc_report.h"
#include "app/disc_titles.h"
#include "app/failure.h"
#include "app/json.h"
#include "app/json_nesting.h"
#include "app/recorder.h"
#include "app/title_import/apply.h"
#include "app/title_import/plan.h"
#include "app/title_import/source.h"
#include "cli/disc_listing.h"

namespace {

namespace app = dervo::app;
namespace ti = dervo::app::title_import;

// The deepest request taken: the request, its plan, a change in it.
constexpr size_t kRequestNestingMax = 8;

// The copy is made with malloc because it leaves through the C ABI and DervoAppFree gives it back
// with free. The extra byte carries the terminating zero, and a failed allocation answers null.
char* Answer(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A failure whose error document carries more than the failure: the plan
// that was refused.
struct RefusedPlan {
  // Already dumped, so the handler in Answered passes it on as it stands.
  std::string document;
};

// Runs `work` and answers its document, or the failure's; nothing thrown
// leaves the library.
template <typename Work>
char* Answered(Work&& work) {
  // The handler for std::bad_alloc must stay above the one for std::exception, its base class.
  // Below it, running out of memory would be answered by building an error document, which needs
  // memory again.
  try {
    // Dump runs inside the try too, so a failure to write the document out is answered like a
    // failure of the work itself.
    return Answer(work().Dump());
  } catch (const RefusedPlan& refused) {
    return Answer(refused.document);
  } catch (const app::Failure& failure) {
    return Answer(app::FailureJson(failure).Dump());
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::exception& e) {
    return Answer(app::FailureJson(app::Failure(e.what())).Dump());
  }
}

// Null is refused before a std::string is made from it, which would be undefined behaviour. An
// empty string passes, and `what` fills the message: "no title given".
std::string Text(const char* text, const char* what) {
  if (text == nullptr) throw app::Failure(std::string("no ") + what + " given", app::FailureKind::kUsage);
  return text;
}

// The lookup and the list of words in the message use the same table, so a new width word shows up
// in both.
app::WidthChoice WidthOf(const std::string& word) {
  const auto choice = app::ValueOf(app::kWidthChoiceWords, word);
  if (!choice) {
    throw app::Failure("the width must be " + app::WordList(app::kWidthChoiceWords) + ", not \"" + word + "\"",
                       app::FailureKind::kUsage);
  }
  return *choice;
}

// A member of the request: absent or null gives `otherwise`.
template <typename T>
T Member(const nlohmann::json& request, const char* name, T otherwise) {
  const auto found = request.find(name);
  if (found == request.end() || found->is_null()) return otherwise;
  try {
    // A member that is present but of another type is refused, not defaulted: "apply": "yes" fails
    // as a bool and does not pass for false.
    return found->get<T>();
  } catch (const nlohmann::json::exception&) {
    throw app::Failure(std::string("the request's \"") + name + "\" is of the wrong type", app::FailureKind::kUsage);
  }
}

nlohmann::json ParseRequest(const std::string& text) {
  // The depth is measured on the raw text, before the parser builds anything from it. Depth 8
  // passes and depth 9 is refused.
  if (app::JsonNesting(text) > kRequestNestingMax) {
    throw app::Failure("the request nests deeper than " + std::to_string(kRequestNestingMax) + " levels",
                       app::FailureKind::kUsage);
  }
  // With exceptions turned off, malformed text parses to a discarded value. That is no object
  // either, so bad syntax and a top-level array end in the same message below.
  nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
  if (!request.is_object()) throw app::Failure("the request is no JSON object", app::FailureKind::kUsage);
  return request;
}

// A request after all checks, with its source already read and parsed. The defaults describe a
// plain text import that only plans.
struct ImportRequest {
  ti::TitleSource source;
  ti::SourceFormat format = ti::SourceFormat::kText;
  ti::PlanOptions options;
  bool apply = false;
  // The plan the caller saw earlier, if it sent one. It is only compared with the fresh plan and
  // is never itself applied.
  std::optional<nlohmann::json> expected;
};

// An explicit "format" wins over the name of the file, so a file with a misleading name can still
// be read.
ti::SourceFormat FormatOf(const nlohmann::json& request, const std::string& path) {
  const std::string word = Member<std::string>(request, "format", "");
  if (!word.empty()) {
    const auto format = ti::ParseFormat(word);
    if (!format) {
      throw app::Failure("the format must be " + app::WordList(ti::kFormatWords) + ", not \"" + word + "\"",
                         app::FailureKind::kUsage);
    }
    return *format;
  }
  // An empty path here means the titles came as "text", since the caller has already made sure
  // that there is one source.
  if (path.empty()) return ti::SourceFormat::kText;
  if (const auto guessed = ti::GuessFormat(path)) return *guessed;
  throw app::Failure("name the format of \"" + path + "\" (" + app::WordList(ti::kFormatWords) + ")",
                     app::FailureKind::kUsage);
}

ImportRequest ImportRequestOf(const nlohmann::json& request) {
  ImportRequest import;
  const std::string path = Member<std::string>(request, "source", "");
  // The member is looked for first because operator[] on a const object must not be given a
  // missing key. The optional keeps an empty text, which is a source, apart from no text at all.
  const auto text = request.contains("text") && !request["text"].is_null()
                        ? std::optional<std::string>(Member<std::string>(request, "text", ""))
                        : std::nullopt;
  // Each side is true when its source is absent, so equal sides mean both or neither were given.
  // An empty "source" counts as absent: with "text": "x" beside it, true is compared with false
  // and the request passes.
  if (path.empty() == !text) {
    throw app::Failure("the request names one source: a file (\"source\") or a text (\"text\")",
                       app::FailureKind::kUsage);
  }
  import.format = FormatOf(request, path);
  if (text && import.format == ti::SourceFormat::kTags) {
    throw app::Failure("the tags of audio files are read from a folder (\"source\"), not a text",
                       app::FailureKind::kUsage);
  }
  import.options.width = WidthOf(Member<std::string>(request, "width", "auto"));
  import.options.titleTemplate = Member<std::string>(request, "template", "");
  // The template is checked here, before the source is read, so a bad one costs no file access.
  if (!import.options.titleTemplate.empty()) ti::CheckTemplate(import.options.titleTemplate);
  import.options.partial = Member<bool>(request, "partial", false);
  import.apply = Member<bool>(request, "apply", false);
  if (request.contains("plan") && !request["plan"].is_null()) import.expected = request["plan"];
  import.source = text ? ti::ParseSource(*text, import.format) : ti::ReadSource(path, import.format);
  return import;
}

// Only 1 takes the singular, so 0 gives "0 problems".
std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

extern "C" DERVO_APP_API char* DERVO_CALL DervoAppReadDisc(DeviceHandle h, const char* deviceName) {
  return Answered([&] {
    // Made inside the lambda, so that a null device name becomes an error document and does not
    // throw across the C ABI.
    const app::Recorder recorder(h, Text(deviceName, "device name"));
    return app::DiscJson(app::ReadDisc(recorder));
  });
}

extern "C" DERVO_APP_API char* DERVO_CALL DervoAppDiscListing(DeviceHandle h, const char* deviceName, uint32_t columns,
                                                              uint32_t ambiguousWide) {
  return Answered([&] {
    const app::Recorder recorder(h, Text(deviceName, "device name"));
    app::Json json = app::Json::Object();
    json.Set("schemaVersion", app::kJsonSchemaVersion)
        .Set("listing", dervo::cli::RenderDisc(app::ReadDisc(recorder), columns != 0, columns, ambiguousWide != 0));
    return json;
  });
}

extern "C" DERVO_APP_API char* DERVO_CALL DervoAppSetTitle(DeviceHandle h, const char* deviceName, uint32_t track,
                                                           const char* title, const char* width, uint32_t kana) {
  return Answered([&] {
    const app::Recorder recorder(h, Text(deviceName, "device name"));
    const std::string text = Text(title, "title");
    // The width word is checked here, before either call below can write a title.
    const app::TitleChange change = app::TitleChange::Of(WidthOf(Text(width, "width")), kana != 0);
    app::Json json = app::TitleSetJson(track == 0 ? app::SetDiscTitle(recorder, text, change)
                                                  : app::RenameTrack(recorder, track, text, change));
    // The answer names a track only when one was renamed; track 0 stands for the disc title.
    if (track != 0) json.Set("track", track);
    return json.Set("schemaVersion", app::kJsonSchemaVersion);
  });
}

extern "C" DERVO_APP_API char* DERVO_CALL DervoAppImportTitles(DeviceHandle h, const char* deviceName,
                                                               const char* request) {
  return Answered([&] {
    const app::Recorder recorder(h, Text(deviceName, "device name"));
    const ImportRequest import = ImportRequestOf(ParseRequest(Text(request, "request")));
    // The titles are read from the disc on every call, so the plan fits the disc as it is now,
    // even when the request brings an earlier plan.
    const ti::Plan plan = ti::MakePlan(import.source, ti::ReadAllTitles(recorder), import.options);
    app::Json json = app::Json::Object();
    // The outcome starts as null and stays so on the paths that write nothing: planning only, or a
    // plan without changes.
    json.Set("schemaVersion", app::kJsonSchemaVersion)
        .Set("format", ti::FormatWord(import.format))
        .Set("plan", ti::PlanJson(plan))
        .Set("outcome", app::Json());
    // Planning alone ends before the checks below, so a plan with problems is then a normal answer
    // and not an error.
    if (!import.apply) return json;

    // Always throws, so nothing after a call to it runs. The error document carries the plan, to
    // show what was refused.
    const auto refuse = [&](const std::string& why, app::FailureKind kind) {
      app::Json error = app::FailureJson(app::Failure("cannot import the titles: " + why, kind));
      throw RefusedPlan{error.Set("plan", ti::PlanJson(plan)).Dump()};
    };
    if (!plan.problems.empty()) {
      refuse("the source has " + Plural(plan.problems.size(), "problem", "problems") + "; nothing was written",
             app::FailureKind::kUsage);
    }
    // The fresh plan is dumped and parsed again so that both sides are the same JSON type. Spacing
    // and the order of keys then make no difference, but a single changed value refuses the
    // import.
    if (import.expected && nlohmann::json::parse(ti::PlanJson(plan).Dump()) != *import.expected) {
      refuse("the disc's titles changed since the plan was made; nothing was written (make the plan again)",
             app::FailureKind::kRefused);
    }
    // Comes before the protection check, so a protected disc that already has the wanted titles is
    // a success.
    if (plan.Changes() == 0) return json;
    if (const std::string protection = recorder.Protection(); !protection.empty()) {
      refuse(protection + "; nothing was written", app::FailureKind::kRefused);
    }
    // Never set, so nothing in this call asks a running import to stop.
    const std::atomic<bool> stop{false};
    return json.Set("outcome", ti::ApplyReportJson(ti::ApplyPlan(recorder, plan, nullptr, stop)));
  });
}

extern "C" DERVO_APP_API void DERVO_CALL DervoAppFree(char* document) { std::free(document); }
