#include "web/serve.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "web/event_hub.h"
#include "web/http_server.h"
#include "web/session.h"

extern char** environ;

namespace dervo::web {
namespace {

// The page's play position moves this often while a page is open.
constexpr std::chrono::milliseconds kStatusInterval(300);

// Opens `url` in the user's browser without a shell between; false when
// there is no opener. A browser may stay in the opener's foreground, so the
// opener is waited for aside.
bool OpenBrowser(const std::string& url) {
  char opener[] = "xdg-open";
  std::string address = url;
  char* const argv[] = {opener, address.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return false;
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

// The signals that stop the server, blocked before any other thread starts,
// so that every thread inherits the mask and only the watcher takes them.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    // A page that goes away mid-answer is the server's business, not a reason to die.
    ::signal(SIGPIPE, SIG_IGN);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  const sigset_t& set() const { return set_; }

 private:
  sigset_t set_{};
  sigset_t previous_{};
};

// The thread that waits for a stop signal and then runs `stop`; joined when
// it goes out of scope, so that it outlives nothing it calls.
class SignalWatcher {
 public:
  template <typename Stop>
  SignalWatcher(const StopSignals& signals, Stop stop) {
    watcher_ = std::thread([this, &signals, stop] {
      const timespec wait{0, 200 * 1000 * 1000};
      while (!done_) {
        if (sigtimedwait(&signals.set(), nullptr, &wait) > 0) {
          stop();
          return;
        }
      }
    });
  }
  ~SignalWatcher() {
    done_ = true;
    watcher_.join();
  }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread watcher_;
};

}  // namespace

void Serve(const ServeOptions& options, std::ostream& out) {
  StopSignals signals;
  ServerOptions serverOptions;
  serverOptions.address = options.address;
  serverOptions.port = options.port;
  EventHub events(serverOptions.maxStreams);
  Session session(options.device, options.traced, events);
  const std::string device = session.Device();
  HttpServer server(serverOptions, session.Routes(), events);
  server.Bind();
  const std::string url = server.Url();
  session.SetPageAddress(url.substr(0, url.find('?')));

  out << "Serving " << device << " at\n  " << url << "\nCtrl-C stops the server." << std::endl;
  if (options.open && !OpenBrowser(url))
    out << "No browser could be opened (xdg-open); open the address above." << std::endl;

  session.StartStatusPoll(kStatusInterval);
  {
    const SignalWatcher watcher(signals, [&server] { server.Stop(); });
    server.Run();
  }
  session.Close();
  out << "Stopped; " << device << " is closed." << std::endl;
}

}  // namespace dervo::web
