// The look files' messages and their receiving side.
#include "net/LookFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "apple/files/Files.h"
#include "net/Transport.h"

namespace port::net {

namespace {

const char* fileWord(uint8_t file) { return file == kLookModel ? "модель" : "текстура"; }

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
  const port::files::Stat st = port::files::stat(path);
  if (!st.exists || st.isDir || st.size > kLookFileLimit) return false;
  // The size is checked again: the file may have grown since.
  if (port::files::read(path, *bytes) && bytes->size() <= kLookFileLimit) return true;
  bytes->clear();
  return false;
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
  const std::string name = cacheName(which, f.hash);
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec || !port::files::writeAtomically(name, f.buffer.data(), f.buffer.size(), 0644)) {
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
