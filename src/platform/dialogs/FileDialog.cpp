#include "platform/dialogs/FileDialog.h"

#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "apple/files/Files.h"
#include "platform/process/Process.h"
#include "runtime/thread/Worker.h"

namespace port::platform::dialog {

namespace {

std::atomic<bool> s_busy{false};
std::atomic<bool> s_done{false};
std::mutex s_mu;
std::string s_picked;
Kind s_kind = 0;
bool s_noDialog = false;

struct Request {
  std::string start, path, title;
  bool folder = false;
  Kind kind = 0;
  std::string pattern, description;
};

struct Filter {
  const char* description;
  const char* pattern;
  const char* folder;  // under the home folder
};

Filter filterOf(Kind kind) {
  switch (kind) {
    case 0:
      return {"Skyrend (.ipa)", "*.ipa", "/Downloads"};
    case 1:
      return {"", "", "/Music"};
    case 2:
      return {"PNG", "*.png", "/Pictures"};
    case 3:
      return {"glTF 2.0, VRM", "*.glb *.gltf *.vrm", "/Downloads"};
    case 4:
      return {"Corvanta (.cvlevel)", "*.cvlevel", "/Downloads"};
    default:
      return {"", "", "/Downloads"};
  }
}

std::string startFolder(Kind kind, std::string const& path) {
  std::string start = path;
  if (!start.empty() && !port::files::stat(start).isDir) {
    const size_t slash = start.rfind('/');
    start = slash == std::string::npos ? std::string() : start.substr(0, slash + 1);
  }
  if (!start.empty() && port::files::stat(start).exists) return start;
  const char* home = std::getenv("HOME");
  start = home ? home : "/";
  const std::string sub = start + filterOf(kind).folder;
  return port::files::stat(sub).isDir ? sub : start;
}

// The dialog program's arguments: each value is one argument of its own, so titles and paths
// reach it as they are; a relative folder that begins with "-" is written "./-…".
std::vector<std::string> command(Request const& r) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const bool kde = desktop != nullptr && std::strstr(desktop, "KDE") != nullptr;
  const bool haveKdialog = !process::findProgram("kdialog").empty();
  const bool haveZenity = !process::findProgram("zenity").empty();
  const std::string start = process::pathArgument(r.start);
  const std::string slashed = start.empty() || start.back() != '/' ? start + "/" : start;
  if ((haveZenity && !kde) || !haveKdialog) {
    if (!haveZenity) return {};
    if (r.folder)
      return {"zenity", "--file-selection", "--directory", "--title=" + r.title, "--filename=" + slashed};
    return {"zenity",
            "--file-selection",
            "--title=" + r.title,
            "--filename=" + slashed,
            "--file-filter=" + r.description + " | " + r.pattern,
            "--file-filter=* | *"};
  }
  if (r.folder) return {"kdialog", "--title", r.title, "--getexistingdirectory", start};
  return {"kdialog", "--title", r.title, "--getopenfilename", start, r.pattern + "|" + r.description};
}

void worker(Request r) {
  std::string result;
  bool none = true;
  const std::vector<std::string> args = command(r);
  if (!args.empty()) {
    const process::PipedChild child = process::spawnPiped(args, STDOUT_FILENO, true);
    if (child.pid != 0) {
      none = false;
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(child.fd, buf, sizeof buf);
        if (n > 0) {
          result.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          break;
        }
      }
      ::close(child.fd);
      process::wait(child.pid);  // a failing dialog simply leaves no path
    }
  }
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  {
    std::lock_guard<std::mutex> lock(s_mu);
    s_picked = std::move(result);
    s_kind = r.kind;
    s_noDialog = none;
  }
  s_done.exchange(true);
  s_busy.exchange(false);
  SDL_Event wake;
  std::memset(&wake, 0, sizeof wake);
  wake.type = SDL_USEREVENT;
  SDL_PushEvent(&wake);
}

}  // namespace

void pick(Kind kind, std::string const& path, std::string const& title) {
  if (s_busy.exchange(true)) return;
  Request r;
  r.start = startFolder(kind, path);
  r.path = path;
  r.title = title;
  r.folder = kind == 1;
  r.kind = kind;
  const Filter f = filterOf(kind);
  r.pattern = f.pattern;
  r.description = f.description;
  port::threads::startDetached("выбор файла", [r = std::move(r)]() mutable { worker(std::move(r)); }, [](const std::string&) {
    s_busy.store(false);
  });
}

bool busy() { return s_busy.load(); }

bool take(Kind* kind, std::string* path, bool* noDialogFlag) {
  if (!s_done.exchange(false)) return false;
  std::lock_guard<std::mutex> lock(s_mu);
  if (kind) *kind = s_kind;
  if (path) *path = s_picked;
  if (noDialogFlag) *noDialogFlag = s_noDialog;
  return true;
}

bool noDialog() {
  std::lock_guard<std::mutex> lock(s_mu);
  return s_noDialog;
}

int copyProgress() { return -1; }
bool copyFailed() { return false; }

}  // namespace port::platform::dialog
