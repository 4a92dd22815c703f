// The look files' messages and their receiving side.
#include "net/LookFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "net/Transport.h"

namespace port::net {

namespace {

const char* fileWord(uint8_t file) { return file == kLookModel ? "модель" : "текстура"; }

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temp = path + ".part";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool makeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

}  // namespace

Writer lookAnnounceMessage(const LookAnnounce& a) {
  return std::move(
      Writer(msgLookAnnounce).str(a.base).u32(a.textureSize).u32(a.textureHash).u32(a.modelSize).u32(a.modelHash));
}

bool readLookAnnounce(Reader& r, LookAnnounce* out) {
  LookAnnounce a;
  a.base = r.str();
  a.textureSize = r.u32();
  a.textureHash = r.u32();
  a.modelSize = r.u32();
  a.modelHash = r.u32();
  if (!r.ok()) return false;
  *out = std::move(a);
  return true;
}

Writer lookPartMessage(uint8_t file, uint32_t offset, const uint8_t* data, size_t size) {
  return std::move(Writer(msgLookPart).u8(file).u32(offset).bytes(data, size));
}

bool readAll(const std::string& path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t block[65536];
  while (bytes->size() <= kLookFileLimit) {
    const size_t n = std::fread(block, 1, sizeof block, f);
    if (n == 0) break;
    bytes->insert(bytes->end(), block, block + n);
  }
  std::fclose(f);
  return bytes->size() <= kLookFileLimit;
}

PeerLookFiles::PeerLookFiles(std::string cacheDir, std::vector<std::string> bases, Check check)
    : dir_(std::move(cacheDir)), bases_(std::move(bases)), check_(std::move(check)) {}

void PeerLookFiles::reset() {
  files_[0] = PeerFile();
  files_[1] = PeerFile();
  base_.clear();
  known_ = false;
  arrived_ = 0;
}

std::string PeerLookFiles::cacheName(uint8_t file, uint32_t hash) const {
  return dir_ + "/" + std::to_string(hash) + (file == kLookModel ? ".glb" : ".png");
}

void PeerLookFiles::announce(const LookAnnounce& a) {
  // Only a built-in model's key (or none) names the base: a peer's key must not reach the
  // receiver's own custom skins.
  base_ = a.base.empty() || std::find(bases_.begin(), bases_.end(), a.base) != bases_.end() ? a.base : std::string();
  if (base_ != a.base) log("вид соперника: основа «%s» не из игры — без основы", a.base.c_str());
  known_ = true;
  const uint32_t sizes[2] = {a.textureSize, a.modelSize}, hashes[2] = {a.textureHash, a.modelHash};
  for (int i = 0; i < 2; ++i) {
    PeerFile& f = files_[i];
    f = PeerFile();
    if (sizes[i] < 1 || sizes[i] > kLookFileLimit) continue;
    f.size = sizes[i];
    f.hash = hashes[i];
    const std::string name = cacheName(i == 0 ? kLookTexture : kLookModel, f.hash);
    std::vector<uint8_t> cached;
    if (readAll(name, &cached) && cached.size() == f.size && fnv1a(cached.data(), cached.size()) == f.hash) {
      f.path = name;
    } else {
      f.buffer.assign(f.size, 0);
    }
  }
  log("вид соперника: «%s», текстура %u Б, модель %u Б", base_.c_str(), a.textureSize, a.modelSize);
}

void PeerLookFiles::part(Reader& r) {
  const uint8_t which = r.u8();
  const uint32_t offset = r.u32();
  if (!r.ok() || (which != kLookTexture && which != kLookModel)) return;
  const std::vector<uint8_t> data = r.rest();
  PeerFile& f = files_[which == kLookModel ? 1 : 0];
  if (!f.path.empty() || f.buffer.empty() || data.size() > f.buffer.size() || offset > f.buffer.size() - data.size())
    return;
  std::copy(data.begin(), data.end(), f.buffer.begin() + offset);
  f.received += data.size();
  if (f.received < f.size) return;
  std::string why;
  if (fnv1a(f.buffer.data(), f.buffer.size()) != f.hash) {
    log("вид соперника: файл не сошёлся");
    f = PeerFile();
    return;
  }
  if (check_ && !check_(which, f.buffer, &why)) {
    log("вид соперника: %s не читается (%s) — не беру", fileWord(which), why.c_str());
    f = PeerFile();
    return;
  }
  const std::string parent = dir_.substr(0, dir_.rfind('/'));
  const std::string name = cacheName(which, f.hash);
  if (!(parent.empty() || makeFolder(parent)) || !makeFolder(dir_) || !writeFile(name, f.buffer)) {
    log("вид соперника: %s не записана в %s", fileWord(which), name.c_str());
    f = PeerFile();
    return;
  }
  f.path = name;
  f.buffer.clear();
  f.buffer.shrink_to_fit();
  arrived_ |= which;
  log("вид соперника: %s получена", fileWord(which));
}

}  // namespace port::net
