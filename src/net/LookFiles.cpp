// The look files' messages and their receiving side.
#include "net/LookFiles.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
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
  return port::files::readRegularDisk(path, kLookFileLimit, *bytes) == port::files::BoundedRead::Read;
}

PeerLookFiles::PeerLookFiles(std::string cacheDir, std::vector<std::string> bases, Check check)
    : dir_(std::move(cacheDir)), bases_(std::move(bases)), check_(std::move(check)) {}

PeerLookFiles::~PeerLookFiles() {
  for (auto& job : jobs_)
    if (job->thread.joinable()) job->thread.join();
}

void PeerLookFiles::trimCache(const std::string& dir, const std::string& keep) {
  // Workers of two files may trim at once.
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  namespace fs = std::filesystem;
  struct Entry {
    fs::path path;
    fs::file_time_type at;
    uint64_t size;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    const auto at = it->last_write_time(e);
    const uint64_t size = it->file_size(e);
    if (!e) entries.push_back({it->path(), at, size});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.at > b.at; });
  size_t count = 0;
  uint64_t bytes = 0;
  for (const Entry& e : entries) {
    if (e.path == keep) {
      ++count;
      bytes += e.size;
      continue;
    }
    if (count + 1 > kLookCacheFiles || bytes + e.size > kLookCacheBytes) {
      std::error_code removed;
      fs::remove(e.path, removed);
      continue;
    }
    ++count;
    bytes += e.size;
  }
}

void PeerLookFiles::reset() {
  ++generation_;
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
  ++generation_;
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
      // Used again: the newest for the cache's bound.
      std::error_code ec;
      std::filesystem::last_write_time(name, std::filesystem::file_time_type::clock::now(), ec);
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
  if (f.received >= f.size) return;  // complete: being checked
  std::copy(data.begin(), data.end(), f.buffer.begin() + offset);
  f.received += data.size();
  if (f.received < f.size) return;
  if (fnv1a(f.buffer.data(), f.buffer.size()) != f.hash) {
    log("вид соперника: файл не сошёлся");
    f = PeerFile();
    return;
  }
  frame();
  if (jobs_.size() >= kJobLimit) {
    log("вид соперника: %s — проверки заняты, не беру", fileWord(which));
    f = PeerFile();
    return;
  }
  // The check (a picture's decoding) and the write run on a worker; the game thread goes on.
  auto job = std::make_unique<Job>();
  Job* j = job.get();
  j->which = which;
  j->generation = generation_;
  j->path = cacheName(which, f.hash);
  std::vector<uint8_t> bytes = std::move(f.buffer);
  f.buffer.clear();
  // A check that fails in any way (a look that asks for more memory than there is) refuses the file.
  j->thread = port::threads::startWorker(
      "вид соперника: проверка",
      [j, bytes = std::move(bytes), check = check_, dir = dir_] {
        std::string why;
        j->ok = !check || check(j->which, bytes, &why);
        if (j->ok) {
          j->written = port::files::makeFolders(dir, 0755) &&
                       port::files::writeAtomically(j->path, bytes.data(), bytes.size(), 0644);
          if (j->written) trimCache(dir, j->path);
        }
        j->why = std::move(why);
        j->done.store(true, std::memory_order_release);
      },
      [j](const std::string& why) {
        j->ok = false;
        j->why = why;
        j->done.store(true, std::memory_order_release);
      });
  jobs_.push_back(std::move(job));
}

int PeerLookFiles::wanted() const {
  int bits = 0;
  if (!files_[0].buffer.empty()) bits |= kLookTexture;
  if (!files_[1].buffer.empty()) bits |= kLookModel;
  return bits;
}

bool PeerLookFiles::frame() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    Job& j = **it;
    if (!j.done.load(std::memory_order_acquire)) {
      ++it;
      continue;
    }
    j.thread.join();
    if (j.generation == generation_) {
      PeerFile& f = files_[j.which == kLookModel ? 1 : 0];
      if (!j.ok) {
        log("вид соперника: %s не читается (%s) — не беру", fileWord(j.which), j.why.c_str());
        f = PeerFile();
      } else if (!j.written) {
        log("вид соперника: %s не записана в %s", fileWord(j.which), j.path.c_str());
        f = PeerFile();
      } else {
        f.path = j.path;
        f.buffer.clear();
        f.buffer.shrink_to_fit();
        arrived_ |= j.which;
        log("вид соперника: %s получена", fileWord(j.which));
      }
    }
    it = jobs_.erase(it);
  }
  return !jobs_.empty();
}

}  // namespace port::net
