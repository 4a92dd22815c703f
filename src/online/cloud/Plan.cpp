// The engine the bucket steps share: scanning a folder, the three-way plan, and carrying it out.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "apple/files/Files.h"
#include "online/cloud/CloudSync.h"

namespace port::online::cloud {

namespace {

std::string firstPart(const std::string& path) {
  const size_t slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const Entry* find(const FileMap& map, const std::string& path) {
  auto it = map.find(path);
  return it == map.end() ? nullptr : &it->second;
}

// A new folder under backups for copies of this bucket's files; one of that name made earlier
// in the same second is kept and this one gets a number after it.
std::string copiesFolder(const std::string& bucket) {
  const time_t now = ::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = playerDir() + "/backups/" + bucket + "-" + stamp;
  std::string name = base;
  struct stat st{};
  for (int n = 2; ::stat(name.c_str(), &st) == 0; ++n) name = base + "-" + std::to_string(n);
  return name;
}

}  // namespace

// Where both sides changed a file, the newer one wins; the other is copied under backups first,
// and nothing is replaced when the copy cannot be made.
bool keepLosers(const std::string& bucket, const std::string& folder, const FileMap& local, const FileMap& account,
                const Manifest& manifest, const Plan& p, Outcome* outcome) {
  auto changed = [&](const Entry* side, const std::string& path) {
    const Entry* m = find(manifest.files, path);
    return side != nullptr && (m == nullptr || m->sha != side->sha);
  };
  std::string copies;
  auto keep = [&](const std::string& path, const std::string& bytes) {
    if (copies.empty()) copies = copiesFolder(bucket);
    if (writeFile(copies + "/" + path, bytes)) return true;
    outcome->error = "не записать " + copies + "/" + path;
    return false;
  };
  for (const auto& [path, e] : p.downloads) {
    const Entry* l = find(local, path);
    if (!changed(l, path)) continue;
    std::string bytes;
    if (!readFile(folder + "/" + path, &bytes)) {
      outcome->error = "не прочесть " + folder + "/" + path;
      return false;
    }
    if (!keep(path, bytes)) return false;
  }
  for (const auto& [path, e] : p.uploads) {
    const Entry* a = find(account, path);
    if (!changed(a, path)) continue;
    std::string bytes;
    if (!fetchFile(bucket, path, &bytes, &outcome->error)) return false;
    if (sha256Hex(bytes) != a->sha) {
      outcome->error = "файл " + path + " пришёл повреждённым";
      return false;
    }
    if (!keep(path, bytes)) return false;
  }
  if (!copies.empty()) outcome->backup = copies;
  return true;
}

void scan(const std::string& root, const std::string& relative, int depth, const Filter& filter,
          const FileMap& known, FileMap* out) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  const int64_t listed = static_cast<int64_t>(::time(nullptr));
  for (const std::string& name : port::files::list(folder)) {
    if (name == "." || name == "..") continue;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string full = root + "/" + rel;
    struct stat st{};
    if (::stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth == 0) scan(root, rel, 1, filter, known, out);
      continue;
    }
    // A pipe or a device would block the read or never end: only plain files travel.
    if (!S_ISREG(st.st_mode)) continue;
    if (!filter(rel)) continue;
    if (!validPath(rel)) {
      std::fprintf(stderr, "ostrel: облако — %s не в аккаунт (имя не из латиницы, цифр и ._-)\n", full.c_str());
      continue;
    }
    Entry e;
    e.size = static_cast<int64_t>(st.st_size);
    e.time = static_cast<int64_t>(st.st_mtim.tv_sec);
    e.nsec = static_cast<int32_t>(st.st_mtim.tv_nsec);
    // Whole seconds would miss a same-size rewrite within the recorded second; so would a file
    // system that keeps only whole seconds, for a time of this second or later: unknown then.
    e.nsec = unsureTime(e.time, e.nsec, listed) ? -1 : e.nsec;
    const Entry* k = find(known, rel);
    if (k != nullptr && !k->sha.empty() && k->size == e.size && k->time == e.time && k->nsec >= 0 &&
        k->nsec == e.nsec) {
      e.sha = k->sha;
    } else {
      if (!sha256File(full, &e.sha)) continue;
    }
    (*out)[rel] = e;
  }
}

Plan plan(const FileMap& local, const FileMap& account, const Manifest& manifest, bool firstPrefersAccount,
          const std::set<std::string>& skipped) {
  std::set<std::string> paths;
  for (const auto& m : {&local, &account, &manifest.files})
    for (const auto& [path, e] : *m) paths.insert(path);
  Plan p;
  for (const std::string& path : paths) {
    if (skipped.count(firstPart(path))) continue;
    const Entry* l = find(local, path);
    const Entry* a = find(account, path);
    const Entry* m = find(manifest.files, path);
    const std::string L = l ? l->sha : "", A = a ? a->sha : "", M = m ? m->sha : "";
    if (L == A) continue;
    const bool localUnchanged = L == M;
    const bool accountChanged = A != M;
    bool takeAccount = localUnchanged;
    if (!localUnchanged && accountChanged) takeAccount = (l ? l->time : 0) < (a ? a->time : 0);
    if (firstPrefersAccount && !manifest.matches) takeAccount = a != nullptr || localUnchanged;
    if (takeAccount) {
      if (a) p.downloads[path] = *a;
      else p.removals[path] = *l;
    } else {
      if (l) p.uploads[path] = *l;
      else p.deletions[path] = *a;
    }
  }
  return p;
}

bool heldBack(const std::string& path, const Entry& e, int64_t sizeLimit, Outcome* outcome) {
  if (e.size <= sizeLimit) return false;
  std::fprintf(stderr, "ostrel: облако — %s больше %lld Б, в аккаунт не уходит\n", path.c_str(),
               static_cast<long long>(sizeLimit));
  outcome->heldBack.push_back(path);
  return true;
}

bool blockedByFolder(const std::string& folder, const std::string& path) {
  struct stat st{};
  if (::lstat((folder + "/" + path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::fprintf(stderr, "ostrel: облако — %s/%s: здесь папка с именем файла из аккаунта, файл не записан\n",
               folder.c_str(), path.c_str());
  return true;
}

bool download(const std::string& bucket, const std::string& folder, const FileMap& local, const FileMap& wanted,
              bool prune, Outcome* outcome) {
  for (const auto& [path, e] : wanted) {
    const Entry* here = find(local, path);
    if (here != nullptr && here->sha == e.sha) continue;
    if (!validPath(path)) continue;
    if (blockedByFolder(folder, path)) continue;
    std::string bytes;
    if (!fetchFile(bucket, path, &bytes, &outcome->error)) return false;
    if (sha256Hex(bytes) != e.sha) {
      outcome->error = "файл " + path + " пришёл повреждённым";
      return false;
    }
    if (!writeFile(folder + "/" + path, bytes)) {
      outcome->error = "не записать " + folder + "/" + path;
      return false;
    }
    setModified(folder + "/" + path, e.time);
    ++outcome->downloaded;
    ++s_done;
  }
  if (prune)
    for (const auto& [path, e] : local)
      if (wanted.count(path) == 0 && ::unlink((folder + "/" + path).c_str()) == 0) ++outcome->deleted;
  return true;
}

bool upload(const std::string& bucket, const std::string& folder, const FileMap& send, const FileMap& account,
            bool prune, int64_t sizeLimit, int64_t* revision, Outcome* outcome, FileMap* sent) {
  for (const auto& [path, e] : send) {
    const Entry* there = find(account, path);
    if (there != nullptr && there->sha == e.sha) continue;
    if (heldBack(path, e, sizeLimit, outcome)) continue;
    std::string bytes;
    if (!readFile(folder + "/" + path, &bytes)) continue;
    if (!putFile(bucket, path, bytes, revision, &outcome->error, nullptr, e.time)) return false;
    // What the account now holds: the bytes read, which a write since the scan may have changed.
    if (sent != nullptr) (*sent)[path] = Entry{sha256Hex(bytes), static_cast<int64_t>(bytes.size()), e.time, e.nsec};
    ++outcome->uploaded;
    ++s_done;
  }
  if (prune)
    for (const auto& [path, e] : account) {
      if (send.count(path)) continue;
      if (!deleteFile(bucket, path, revision, &outcome->error)) return false;
      ++outcome->deleted;
    }
  return true;
}

void removeLocal(const std::string& folder, const FileMap& paths, Outcome* outcome) {
  for (const auto& [path, e] : paths)
    if (::unlink((folder + "/" + path).c_str()) == 0) ++outcome->deleted;
  for (const auto& [path, e] : paths) {
    const std::string first = firstPart(path);
    if (first.empty()) continue;
    const std::string dir = folder + "/" + first;
    bool empty = true;
    for (const std::string& name : port::files::list(dir))
      if (name != "." && name != "..") empty = false;
    if (empty) ::rmdir(dir.c_str());
  }
}

FileMap inBoth(const FileMap& local, const FileMap& account) {
  FileMap out;
  for (const auto& [path, e] : local) {
    const Entry* a = find(account, path);
    if (a != nullptr && a->sha == e.sha) out[path] = e;
  }
  return out;
}

std::set<std::string> foldersOf(const FileMap& files) {
  std::set<std::string> out;
  for (const auto& [path, e] : files) {
    const std::string first = firstPart(path);
    if (!first.empty()) out.insert(first);
  }
  return out;
}

void eraseFolder(FileMap* files, const std::string& folder) {
  for (auto it = files->begin(); it != files->end();)
    it = firstPart(it->first) == folder ? files->erase(it) : std::next(it);
}

bool syncFiles(const std::string& bucket, const std::string& folder, const Filter& filter, bool firstPrefersAccount,
               Outcome* outcome) {
  Manifest manifest = loadManifest(bucket, s_account.server, s_account.user);
  FileMap local;
  scan(folder, "", 0, filter, manifest.files, &local);
  FileMap account;
  int64_t revision = 0, sizeLimit = 0;
  std::string created;
  if (!listRemote(bucket, &account, &revision, &created, &sizeLimit, &outcome->error)) return false;
  FileMap kept;
  for (const auto& [path, e] : account)
    if (filter(path) && validPath(path)) kept[path] = e;
  storageReset(bucket, &manifest, kept, revision, created, outcome);
  forgetUnsent(&manifest, kept);
  const Plan p = plan(local, kept, manifest, firstPrefersAccount, {});
  s_total += static_cast<int32_t>(p.downloads.size() + p.uploads.size());
  if (!keepLosers(bucket, folder, local, kept, manifest, p, outcome)) return false;
  if (!download(bucket, folder, {}, p.downloads, false, outcome)) return false;
  removeLocal(folder, p.removals, outcome);
  for (const auto& [path, e] : p.deletions) {
    if (!deleteFile(bucket, path, &revision, &outcome->error)) return false;
    kept.erase(path);
    ++outcome->deleted;
  }
  FileMap sent;
  if (!upload(bucket, folder, p.uploads, {}, false, sizeLimit, &revision, outcome, &sent)) return false;
  for (const auto& [path, e] : sent) kept[path] = e;
  FileMap after;
  scan(folder, "", 0, filter, {}, &after);
  createdAfterWrites(bucket, revision, &created);
  saveManifest(bucket, revision, created, inBoth(after, kept));
  return true;
}

}  // namespace port::online::cloud
