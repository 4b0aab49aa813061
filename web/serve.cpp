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
#include <iostream>
#include <optional>
#include <thread>

#include "app/device_watch.h"
#include "app/serve_note.h"
#include "app/stop_signals.h"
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

}  // namespace

void Serve(const ServeOptions& options, std::ostream& out) {
  app::StopSignals signals;
  ServerOptions serverOptions;
  serverOptions.address = options.address;
  serverOptions.port = options.port;
  EventHub events(serverOptions.maxStreams);
  // A simulated recorder named is listed, so that its plugging in and out is followed.
  if (options.device.rfind("sim:", 0) == 0) app::ListSimulated(options.device);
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
  std::optional<app::DeviceWatch> devices;
  try {
    devices.emplace();
  } catch (const app::Failure& failure) {
    out << "Recorders that come and go are not followed: " << failure.what() << std::endl;
  }
  {
    const app::SignalWatcher watcher(signals, [&server] { server.Stop(); });
    // The transport's news of recorders that come and go, until the server stops.
    std::atomic<bool> stopping{false};
    std::thread follower([&] {
      while (devices && !stopping) {
        try {
          if (const auto change = devices->Next(std::chrono::milliseconds(200))) session.Follow(*change);
        } catch (const std::exception& e) {
          std::cerr << "dervo: following the recorders: " << e.what() << std::endl;
        }
      }
    });
    server.Run();
    stopping = true;
    follower.join();
  }
  session.Close();
  out << "Stopped; " << device << " is closed." << std::endl;
}

}  // namespace dervo::web
