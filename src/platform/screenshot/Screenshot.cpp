#include "platform/screenshot/Screenshot.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <mutex>

#include "apple/files/Files.h"
#include "gfx/png/Png.h"
#include "platform/window/GLTable.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

std::mutex s_shotMutex;
std::string s_shotPath;
uint32_t s_shotAt = 0;
bool s_shotFrame = false;
bool s_shotKeep = false;  // never replace an existing file
bool s_shotOwn = false;   // the program's own file: nothing at the path is written through
std::atomic<ShotClock> s_clock{nullptr};

uint32_t shotNow() {
  const ShotClock clock = s_clock.load();
  return clock ? clock() : port::clock::ticksMs();
}

bool fileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Something at path that a rename would replace rather than write to: a link, a named pipe, a
// device.
bool isSpecial(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Writes the bytes through whatever path names, as an open for writing does.
bool writeThrough(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

void request(const std::string& path, uint32_t dueMs, bool frame, bool keep, bool own = false) {
  std::lock_guard<std::mutex> lock(s_shotMutex);
  s_shotPath = path;
  s_shotAt = dueMs;
  s_shotFrame = frame;
  s_shotKeep = keep;
  s_shotOwn = own;
}

}  // namespace

void requestScreenshot(const std::string& path) { request(path, 0, false, false); }
void requestFrameShot(const std::string& path) { request(path, 0, true, false, true); }
void requestScreenshotAt(const std::string& path, uint32_t dueMs) { request(path, dueMs, false, false); }
void requestNewScreenshot(const std::string& path) { request(path, 0, false, true); }

uint32_t startupShotDueMs(const char* shotAt) {
  if (!shotAt || !*shotAt) return 10000;
  char* end = nullptr;
  const double seconds = std::strtod(shotAt, &end);
  if (end == shotAt || !(seconds > 0)) return 0;
  const double ms = seconds * 1000.0;
  return ms >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(ms);
}

void requestStartupShot() {
  const char* path = std::getenv("OSTREL_SHOT");
  if (!path || !*path) return;
  requestScreenshotAt(path, startupShotDueMs(std::getenv("OSTREL_SHOT_AT")));
}

ShotClock setShotClock(ShotClock clock) { return s_clock.exchange(clock); }

bool shotPending() {
  std::lock_guard<std::mutex> lock(s_shotMutex);
  return !s_shotPath.empty();
}

std::string timestampedShotPath(const std::string& folder, const char* prefix) {
  char stamp[64];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = folder + "/" + prefix + stamp;
  std::string path = base + ".png";
  for (int n = 2; fileExists(path); ++n) path = base + "-" + std::to_string(n) + ".png";
  return path;
}

bool writeShot(const std::string& path, int x, int y, int width, int height, bool keepOthers, bool ownFile) {
  bool ok = false;
  std::string written = path;
  if (width > 0 && height > 0) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    gl.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows come bottom-up; the picture is RGB, alpha dropped.
    const port::gfx::PngLayout layout{true, true};
    if (!keepOthers && !ownFile && isSpecial(path)) {
      std::string file;
      ok = port::gfx::encodePNG(width, height, pixels.data(), &file, layout) && writeThrough(path, file);
    } else if (!keepOthers) {
      ok = port::gfx::writePNG(path, width, height, pixels.data(), layout);
    } else {
      std::string file;
      ok = port::gfx::encodePNG(width, height, pixels.data(), &file, layout) &&
           port::files::writeNewFile(path, file.data(), file.size(), 0644, &written);
    }
  }
  if (ok)
    port::log::print("ostrel: снимок кадра: %s\n", written.c_str());
  else
    port::log::print("ostrel: снимок не записан: %s\n", path.c_str());
  return ok;
}

void takeDueShot(ShotRect whole, ShotRect frame, bool wholeOnly) {
  std::lock_guard<std::mutex> lock(s_shotMutex);
  if (s_shotPath.empty() || shotNow() < s_shotAt) return;
  const ShotRect r = (s_shotFrame && !wholeOnly) ? frame : whole;
  writeShot(s_shotPath, r.x, r.y, r.w, r.h, s_shotKeep, s_shotOwn);
  s_shotPath.clear();
}

}  // namespace port::platform
