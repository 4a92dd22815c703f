// The install: the signature and the release file downloaded, the file checked against the update
// key, and the program replaced, an AppImage by one rename, a program folder file by file from a
// zip with everything put back when a swap fails; then the restart into the new program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "online/Http.h"
#include "platform/update/Signature.h"
#include "platform/update/Update.h"
#include "platform/update/UpdateState.h"

namespace port::platform::update {

using detail::log;
using detail::module;

namespace {

constexpr int64_t kSignatureTimeoutMs = 30000;

struct Texts {
  bool ru;
  std::string signatureMissing() const {
    return ru ? "не скачать подпись обновления" : "could not download the update's signature";
  }
  std::string downloadFailed(const std::string& why) const {
    return (ru ? "не скачать обновление: " : "could not download the update: ") + why;
  }
  std::string mismatch() const {
    return ru ? "подпись обновления не сходится — оно не поставлено"
              : "the update's signature does not match — it was not installed";
  }
  std::string notReplaced(const std::string& path) const {
    return (ru ? "не заменить " : "could not replace ") + path;
  }
  std::string filesNotReplaced(const std::string& name) const {
    return (ru ? "не заменить файлы игры: " : "could not replace the game's files: ") + name;
  }
};

bool readWhole(const std::string& path, std::string* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) out->append(block, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool makeParents(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string dir = path.substr(0, at);
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool writeFile(const std::string& path, const std::string& data, uint32_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode != 0 ? mode : 0644);
  if (fd < 0) return false;
  size_t at = 0;
  while (at < data.size()) {
    const ssize_t n = ::write(fd, data.data() + at, data.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  // The mode the archive gives, whatever the umask made of it.
  if (mode != 0) ::fchmod(fd, mode);
  return ::close(fd) == 0 && at == data.size();
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The folder install; "" on success, else the name to report ("zip" for an unusable archive).
std::string installFolder(const std::string& target, const std::string& zipPath) {
  std::string archive;
  std::vector<Entry> entries;
  if (!readWhole(zipPath, &archive) || !readZip(archive, &entries)) return "zip";
  archive.clear();
  archive.shrink_to_fit();

  const std::string base = target + "/";
  auto removeNew = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) ::unlink((base + entries[i].name + ".new").c_str());
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string path = base + entries[i].name;
    if (!makeParents(path) || !writeFile(path + ".new", entries[i].data, entries[i].mode)) {
      removeNew(i + 1);
      return entries[i].name;
    }
    entries[i].data.clear();
    entries[i].data.shrink_to_fit();
  }

  struct Swapped {
    std::string path;
    bool hadOld;
  };
  std::vector<Swapped> swapped;
  auto rollBack = [&] {
    for (auto it = swapped.rbegin(); it != swapped.rend(); ++it) {
      std::rename(it->path.c_str(), (it->path + ".new").c_str());
      if (it->hadOld) std::rename((it->path + ".old").c_str(), it->path.c_str());
    }
    removeNew(entries.size());
  };
  for (const Entry& e : entries) {
    const std::string path = base + e.name;
    const bool hadOld = exists(path);
    if (hadOld) {
      ::unlink((path + ".old").c_str());
      if (std::rename(path.c_str(), (path + ".old").c_str()) != 0) {
        rollBack();
        return e.name;
      }
    }
    if (std::rename((path + ".new").c_str(), path.c_str()) != 0) {
      if (hadOld) std::rename((path + ".old").c_str(), path.c_str());
      rollBack();
      return e.name;
    }
    swapped.push_back({path, hadOld});
  }
  return {};
}

void runInstall(bool russian, Status s) {
  const Texts t{russian};
  std::string asset, assetUrl, signatureUrl, target;
  bool folder;
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    asset = module().asset;
    assetUrl = module().assetUrl;
    signatureUrl = module().signatureUrl;
    target = module().target;
    folder = module().folder;
  }
  auto fail = [&](const std::string& message) {
    s.state = 7;
    s.message = message;
    s.done = s.total = 0;
    detail::set(s);
    log(message);
  };

  const online::Response sig = online::request("GET", signatureUrl, "", {}, kSignatureTimeoutMs);
  if (sig.status != 200 || sig.body.size() != 64) return fail(t.signatureMissing());

  const std::string file = folder ? target + "/" + asset + ".download" : target + ".download";
  s.state = 4;
  detail::set(s);
  std::string error;
  const bool local = !detail::feedOverride().empty();
  const bool fetched = online::download(
      assetUrl, file,
      [&](long long now, long long total) {
        std::lock_guard<std::mutex> lock(module().mutex);
        module().status.done = s.done = now;
        module().status.total = s.total = total;
        return true;
      },
      &error, local);
  if (!fetched) {
    ::unlink(file.c_str());
    return fail(t.downloadFailed(error.empty() ? "?" : error));
  }

  s.state = 5;
  detail::set(s);
  std::array<uint8_t, 32> key;
  Sha512Digest digest;
  if (!keyFromHex(keyHex(), &key) || !sha512File(file, &digest) ||
      !ed25519Check(sig.body, key, checksumLine(digest, asset))) {
    ::unlink(file.c_str());
    return fail(t.mismatch());
  }

  if (!folder) {
    if (::chmod(file.c_str(), 0755) != 0 || std::rename(file.c_str(), target.c_str()) != 0) {
      ::unlink(file.c_str());
      return fail(t.notReplaced(target));
    }
  } else {
    const std::string failed = installFolder(target, file);
    ::unlink(file.c_str());
    if (!failed.empty()) return fail(t.filesNotReplaced(failed));
  }
  std::fprintf(stderr, "ostrel: обновление: %s поставлено, подпись сошлась\n", s.version.c_str());
  s.state = 6;
  s.message.clear();
  detail::set(s);
}

}  // namespace

std::string keyHex() {
  const char* own = std::getenv("OSTREL_UPDATE_KEY");
  if (own != nullptr && *own != 0 && !detail::feedOverride().empty()) return own;
  // The public half of the release signing key, in two halves so that no tool mistakes it for text.
  std::string key = "6336fb6cf60ba05066e80e32aacb9e6a";
  key += "4313aec5185cec51d025b22b24965af5";
  return key;
}

void install(bool russian) {
  Status copy;
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    Status& s = module().status;
    const bool allowed = s.state == 3 || (s.state == 7 && !s.version.empty());
    if (!allowed || !s.canInstall) return;
    s.state = 4;
    s.message.clear();
    s.done = s.total = 0;
    copy = s;
  }
  std::thread(runInstall, russian, std::move(copy)).detach();
}

bool restart() {
  std::string target;
  std::vector<std::string> args;
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    if (module().status.state != 6 || module().target.empty() || module().folder) return false;
    target = module().target;
    args = module().arguments;
  }
  std::vector<char*> argv;
  argv.push_back(target.data());
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
  argv.push_back(nullptr);
  std::fprintf(stderr, "ostrel: обновление: перезапуск — %s\n", target.c_str());
  std::fflush(stderr);
  ::execv(target.c_str(), argv.data());
  return false;
}

}  // namespace port::platform::update
