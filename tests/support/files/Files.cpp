#include "support/files/Files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace testsupport {

TempDir::TempDir() {
  char const* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/corvanta-XXXXXX";
  if (::mkdtemp(tmpl.data())) path_ = tmpl;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool makeDirs(std::string const& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec;
}

bool writeFile(std::string const& path, std::string_view bytes) {
  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) makeDirs(path.substr(0, slash));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string readFile(std::string const& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

namespace {

std::string s_shotDir;
pid_t s_shotMaker = 0;

// Only by the process that made it, not by a forked child that ends normally.
void removeShotDir() {
  if (::getpid() != s_shotMaker) return;
  std::error_code ec;
  std::filesystem::remove_all(s_shotDir, ec);
}

}  // namespace

std::string shotPath(std::string const& name) {
  const char* dir = std::getenv("OSTREL_SHOT_DIR");
  if (dir && *dir) return std::string(dir) + "/" + name;
  static std::once_flag once;
  std::call_once(once, [] {
    char const* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/corvanta-shots-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return;
    s_shotDir = tmpl;
    s_shotMaker = ::getpid();
    std::atexit(removeShotDir);
  });
  return s_shotDir + "/" + name;
}

}  // namespace testsupport
