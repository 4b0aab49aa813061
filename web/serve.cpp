// SPDX-License-Identifier: MIT
#include "web/serve.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "app/serve_note.h"
#include "web/event_hub.h"
#include "web/http_server.h"
#include "web/routes.h"
#include "web/session.h"

extern char** environ;

namespace dervo::web {
namespace {

// The page's play position moves this often while a page is open.
constexpr std::chrono::milliseconds kStatusInterval(300);

// The page's address with its token in a file only the user may read, for
// the browser to open: an opener's command line is there for every local
// user to read (ps), the file is not. Taken away when the server stops.
class OpenFile {
 public:
  // Throws std::runtime_error saying why the file could not be written.
  explicit OpenFile(const std::string& url) {
    const std::optional<std::string> folder = app::RuntimeFolder();
    if (!folder) throw std::runtime_error("no folder of this user's own to hand the address to the browser in");
    path_ = *folder + "/open-" + NewToken().substr(0, 16) + ".html";
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
    const std::string page =
        "<!doctype html>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"0; url=" + url +
        "\">\n<title>dervo</title>\n<p><a href=\"" + url + "\">Open the page</a></p>\n";
    const bool written = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    const int error = errno;
    close(fd);
    if (!written) {
      unlink(path_.c_str());
      throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(error));
    }
  }
  ~OpenFile() { unlink(path_.c_str()); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  std::string Url() const { return "file://" + path_; }

 private:
  std::string path_;
};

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
  HttpServer server(serverOptions, Routes(session), events);
  server.Bind();
  const std::string url = server.Url();
  session.SetPageAddress(url.substr(0, url.find('?')));

  out << "Serving " << device << " at\n  " << url << "\nCtrl-C stops the server." << std::endl;
  if (!IsLoopback(options.address)) {
    out << "Warning: " << options.address
        << " can be reached from other computers, and the page is plain HTTP: its access token and the disc travel "
           "the network unencrypted, for anyone on the way to read and to use. Leave out --address (127.0.0.1, this "
           "machine only) unless that is what you want."
        << std::endl;
  }
  std::optional<OpenFile> openFile;
  if (options.open) {
    try {
      openFile.emplace(url);
      if (!OpenBrowser(openFile->Url()))
        out << "No browser could be opened (xdg-open); open the address above." << std::endl;
    } catch (const std::runtime_error& e) {
      out << "No browser was opened (" << e.what() << "); open the address above." << std::endl;
    }
  }

  session.StartStatusPoll(kStatusInterval);
  {
    const SignalWatcher watcher(signals, [&server] { server.Stop(); });
    server.Run();
  }
  session.Close();
  out << "Stopped; " << device << " is closed." << std::endl;
}

}  // namespace dervo::web
