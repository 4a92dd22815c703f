// The engine the bucket steps share: scanning a folder, the three-way plan, and carrying it out.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>
#include <mutex>

#include "apple/files/Files.h"
#include "online/ServerText.h"
#include "online/cloud/CloudSync.h"
#include "platform/log/Print.h"

namespace port::online::cloud {

namespace {

std::string firstPart(const std::string& path) {
  const size_t slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Whether a file was at path and is gone now: removed without going through a linked folder below
// the player folder, so a link planted in a bucket never sends a removal outside it.
bool removedHere(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && port::files::removeFile(path);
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

// A look at one file: missing, or its kind and what a write changes.
struct Look {
  bool present = false, plain = false;
  ino_t ino = 0;
  off_t size = 0;
  int64_t ns = 0;
  bool operator==(const Look&) const = default;
};

Look lookAt(const std::string& path) {
  struct stat st {};
  Look l;
  if (::lstat(path.c_str(), &st) != 0) return l;
  l.present = true;
  l.plain = S_ISREG(st.st_mode);
  l.ino = st.st_ino;
  l.size = st.st_size;
  l.ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  return l;
}

// The file at path is what the scan found there (e), or missing as it was then.
bool asScanned(const std::string& path, const Entry* e) {
  const Look l = lookAt(path);
  if (!l.present) return e == nullptr;
  std::string sha;
  return e != nullptr && l.plain && sha256File(path, &sha) && sha == e->sha;
}

// Names beside a file while it is replaced; both end in ".part", which no bucket takes.
constexpr char kAside[] = ".cloud-aside.";
constexpr char kIncoming[] = ".cloud-new.";
std::string besideName(const std::string& path, const char* kind) {
  const size_t slash = path.rfind('/');
  return path.substr(0, slash + 1) + kind + path.substr(slash + 1) + ".part";
}

// A file moved aside into the bucket's backups; kept where it is when that cannot be done (a
// copy across file systems that fails): it is never removed unkept.
bool keepAside(const std::string& aside, const std::string& rel, std::string* copies,
               const std::string& bucket) {
  if (copies->empty()) *copies = copiesFolder(bucket);
  const std::string target = *copies + "/" + rel;
  makeDirs(target.substr(0, target.rfind('/')));
  if (::rename(aside.c_str(), target.c_str()) == 0) return true;
  std::string bytes;
  if (errno == EXDEV && readFile(aside, &bytes) && writeFile(target, bytes) && port::files::removeFile(aside))
    return true;
  port::log::print("ostrel: облако — %s не перенести в %s, оставлен рядом\n", aside.c_str(), target.c_str());
  return false;
}

// Puts into place (bytes) or removes (none) the file at path that was e at the scan. The file
// goes aside first; a write that reached it after the look keeps it, under backups; a file that
// took the name meanwhile is left and the account's stands down.
bool replaceOne(const std::string& bucket, const std::string& path, const std::string& rel,
                const std::string* bytes, int64_t time, const Entry* e, std::string* copies,
                Outcome* outcome) {
  const std::string incoming = besideName(path, kIncoming), aside = besideName(path, kAside);
  if (bytes != nullptr) {
    if (!writeFile(incoming, *bytes)) {
      outcome->error = "не записать " + path;
      return false;
    }
    setModified(incoming, time);
  }
  const Look looked = lookAt(path);
  const bool had = looked.present && ::rename(path.c_str(), aside.c_str()) == 0;
  transferPoint("aside");
  if (looked.present && !had) {
    port::files::removeFile(incoming);
    outcome->error = "не заменить " + path;
    return false;
  }
  bool placed = bytes == nullptr;
  if (bytes != nullptr) {
    placed = ::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
    if (!placed && errno == EINVAL) placed = ::link(incoming.c_str(), path.c_str()) == 0;
    transferPoint("placed");
    port::files::removeFile(incoming);
    if (!placed) {
      port::log::print("ostrel: облако — %s записан во время сверки, оставлен как есть\n", path.c_str());
      ++outcome->stoodDown;
    }
  }
  if (had) {
    if (asScanned(aside, e)) {
      port::files::removeFile(aside);
    } else if (keepAside(aside, rel, copies, bucket)) {
      port::log::print("ostrel: облако — %s менялся во время замены, прежний в %s\n", path.c_str(),
                       copies->c_str());
    }
  }
  if (placed) {
    if (bytes != nullptr)
      ++outcome->downloaded, ++s_done;
    else
      ++outcome->deleted;
  }
  return true;
}

// The folder at dir is a plain one (made when make and missing).
bool plainFolder(const std::string& dir, bool make) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (!make) return false;
    makeDirs(dir);
    if (::lstat(dir.c_str(), &st) != 0) return false;
  }
  return S_ISDIR(st.st_mode);
}

bool emptyFolder(const std::string& dir) {
  for (const std::string& name : port::files::list(dir))
    if (name != "." && name != "..") return false;
  return true;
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
  // Nothing is replaced yet when a copy fails: the copies made so far go with the step.
  auto fail = [&] {
    std::error_code ec;
    if (!copies.empty()) std::filesystem::remove_all(copies, ec);
    return false;
  };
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
      return fail();
    }
    if (!keep(path, bytes)) return fail();
  }
  for (const auto& [path, e] : p.uploads) {
    const Entry* a = find(account, path);
    if (!changed(a, path)) continue;
    std::string bytes;
    if (!fetchFile(bucket, path, &bytes, &outcome->error)) return fail();
    if (sha256Hex(bytes) != a->sha) {
      outcome->error = "файл " + path + " пришёл повреждённым";
      return fail();
    }
    if (!keep(path, bytes)) return fail();
  }
  if (!copies.empty()) outcome->backup = copies;
  return true;
}

bool dropUnneededCopies(const std::string& copies, const std::string& folder, const FileMap& here,
                        const Plan& p, bool accountChanged, Outcome* outcome) {
  if (copies.empty()) return false;
  std::set<std::string> firsts;
  auto drop = [&](const std::string& path) {
    if (removedHere(copies + "/" + path)) firsts.insert(firstPart(path));
  };
  for (const auto& [path, e] : p.downloads)
    if (asScanned(folder + "/" + path, find(here, path))) drop(path);
  if (!accountChanged)
    for (const auto& [path, e] : p.uploads) drop(path);
  for (const std::string& first : firsts)
    if (!first.empty()) ::rmdir((copies + "/" + first).c_str());
  if (::rmdir(copies.c_str()) == 0 && outcome->backup == copies) outcome->backup.clear();
  return false;
}

bool listable(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return errno == ENOENT;
  ::closedir(d);
  return true;
}

void scan(const std::string& root, const std::string& relative, int depth, const Filter& filter,
          const FileMap& known, FileMap* out, std::set<std::string>* refused,
          std::vector<std::string>* unread) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  const int64_t listed = static_cast<int64_t>(::time(nullptr));
  // Said by the scan that plans, not again by the look after the transfer.
  auto refuse = [&](const std::string& rel, const char* why) {
    if (refused == nullptr) return;
    port::log::print("ostrel: облако — %s/%s %s: оставлено как есть здесь и в аккаунте\n", root.c_str(),
                     printable(rel).c_str(), why);
    refused->insert(rel);
  };
  // Unread, it is neither deleted nor older: left out of the plan altogether, and the step fails.
  auto unreadable = [&](const std::string& rel) {
    refuse(rel, "не прочитать");
    if (unread != nullptr && refused != nullptr) unread->push_back(rel);
  };
  // A name the bucket syncs, or a folder that holds such names.
  auto synced = [&](const std::string& rel) { return filter(rel) || (depth == 0 && filter(rel + "/file")); };
  for (const std::string& name : port::files::list(folder)) {
    if (name == "." || name == "..") continue;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string full = root + "/" + rel;
    struct stat st{};
    if (::lstat(full.c_str(), &st) != 0) {
      // Listed but not looked at (a folder without search permission): its files are not gone.
      if (errno != ENOENT && synced(rel)) unreadable(rel);
      continue;
    }
    // Nothing is read, written or removed through a link: a folder of the bucket that is one
    // (or a file) stays out, named, and its account copies stay as they are.
    if (S_ISLNK(st.st_mode)) {
      struct stat target {};
      const bool folderLink = ::stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
      if ((folderLink && depth == 0 && filter(rel + "/file")) || filter(rel)) refuse(rel, "— ссылка");
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (depth == 0 && filter(rel + "/file") && !listable(full))
        unreadable(rel);
      else if (depth == 0)
        scan(root, rel, 1, filter, known, out, refused, unread);
      // A folder under the name of a synced file is no deletion of it: both sides keep theirs.
      else if (refused != nullptr && filter(rel) && find(known, rel) != nullptr && blockedByFolder(root, rel))
        refused->insert(rel);
      continue;
    }
    // A pipe or a device would block the read or never end: only plain files travel.
    if (!S_ISREG(st.st_mode)) continue;
    if (!filter(rel)) continue;
    if (!validPath(rel)) {
      port::log::print("ostrel: облако — %s не в аккаунт (имя не из латиницы, цифр и ._-)\n", full.c_str());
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
      if (!sha256File(full, &e.sha)) {
        unreadable(rel);
        continue;
      }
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
    if (skipped.count(firstPart(path)) || skipped.count(path)) continue;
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
  port::log::print("ostrel: облако — %s больше %lld Б, в аккаунт не уходит\n", path.c_str(),
                   static_cast<long long>(sizeLimit));
  outcome->heldBack.push_back(path);
  return true;
}

bool blockedByFolder(const std::string& folder, const std::string& path) {
  struct stat st{};
  if (::lstat((folder + "/" + path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  port::log::print("ostrel: облако — %s/%s: здесь папка с именем файла из аккаунта, файл не записан\n",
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
      if (wanted.count(path) == 0 && removedHere(folder + "/" + path)) ++outcome->deleted;
  return true;
}

bool upload(const std::string& bucket, const std::string& folder, const FileMap& send, const FileMap& account,
            bool prune, int64_t sizeLimit, int64_t* revision, Outcome* outcome, FileMap* sent) {
  const LevelFolderAccess access = bucket == "levels" ? levelFolderAccess() : LevelFolderAccess{};
  // The files of one folder are read together, a level's under its lock: the account never gets
  // the map of one save beside the card of another.
  std::map<std::string, std::string> read;
  std::string readOf;
  bool anyRead = false;
  auto readTogether = [&](const std::string& first) {
    read.clear();
    readOf = first;
    anyRead = true;
    if (access.hold && !first.empty() && !(access.takes && access.takes(first))) {
      port::log::print("ostrel: облако — %s/%s: имя не годится для папки уровня — в аккаунт не отправлено\n",
                       folder.c_str(), printable(first).c_str());
      return;
    }
    std::shared_ptr<void> held = access.hold && !first.empty() ? access.hold(folder + "/" + first) : nullptr;
    // Unlocked, a level's map and card could be of two saves: the folder waits for the next sync.
    if (access.hold && !first.empty() && held == nullptr) {
      port::log::print("ostrel: облако — %s/%s: блокировка уровня не взята — в аккаунт не отправлено\n",
                       folder.c_str(), printable(first).c_str());
      return;
    }
    for (const auto& [path, e] : send) {
      const Entry* there = find(account, path);
      if (firstPart(path) != first || e.size > sizeLimit || (there != nullptr && there->sha == e.sha))
        continue;
      std::string bytes;
      if (readFile(folder + "/" + path, &bytes)) read[path] = std::move(bytes);
    }
  };
  for (const auto& [path, e] : send) {
    const Entry* there = find(account, path);
    if (there != nullptr && there->sha == e.sha) continue;
    if (heldBack(path, e, sizeLimit, outcome)) continue;
    if (!anyRead || firstPart(path) != readOf) readTogether(firstPart(path));
    auto got = read.find(path);
    if (got == read.end()) continue;
    const std::string bytes = std::move(got->second);
    transferPoint("put");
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
  if (!listable(folder)) return unlistedFolder(folder, outcome);
  Manifest manifest = loadManifest(bucket, s_account.server, s_account.user);
  settleAsides(bucket, folder, manifest.files);
  FileMap local;
  std::set<std::string> refused;
  scan(folder, "", 0, filter, manifest.files, &local, &refused, &outcome->unreadable);
  FileMap account;
  int64_t revision = 0, sizeLimit = 0;
  std::string created;
  if (!listRemote(bucket, &account, &revision, &created, &sizeLimit, &outcome->error)) return false;
  FileMap kept;
  for (const auto& [path, e] : account)
    if (filter(path) && validPath(path)) kept[path] = e;
  storageReset(bucket, &manifest, kept, revision, created, outcome);
  forgetUnsent(&manifest, kept);
  const Plan p = plan(local, kept, manifest, firstPrefersAccount, refused);
  s_total += static_cast<int32_t>(p.downloads.size() + p.uploads.size());
  if (!keepLosers(bucket, folder, local, kept, manifest, p, outcome)) return false;
  const std::string losers = outcome->backup;
  const int64_t listed = revision;
  auto failed = [&] { return dropUnneededCopies(losers, folder, local, p, revision != listed, outcome); };
  if (!bringHere(bucket, folder, local, p, outcome)) return failed();
  for (const auto& [path, e] : p.deletions) {
    if (!deleteFile(bucket, path, &revision, &outcome->error)) return failed();
    kept.erase(path);
    ++outcome->deleted;
  }
  FileMap sent;
  if (!upload(bucket, folder, p.uploads, {}, false, sizeLimit, &revision, outcome, &sent)) return failed();
  for (const auto& [path, e] : sent) kept[path] = e;
  FileMap after;
  scan(folder, "", 0, filter, {}, &after);
  createdAfterWrites(bucket, revision, &created);
  saveManifest(bucket, revision, created, keepRefused(inBoth(after, kept), manifest, refused));
  return refusedOk(outcome);
}

bool unlistedFolder(const std::string& folder, Outcome* outcome) {
  outcome->error =
      "не прочитать " + folder + " — оставлено как есть здесь и в аккаунте, сверка в следующий раз";
  return false;
}

// The record keeps what it held for the files and folders the scan refused: they are neither
// synced anew nor forgotten.
FileMap keepRefused(FileMap files, const Manifest& manifest, const std::set<std::string>& refused) {
  for (const auto& [path, e] : manifest.files)
    if (refused.count(path) || refused.count(firstPart(path))) files[path] = e;
  return files;
}

// A step that left files unread has not synced them: it says so and counts as failed, so the
// next sync tries again.
bool refusedOk(Outcome* outcome) {
  if (outcome->unreadable.empty()) return true;
  std::string names;
  for (const std::string& name : outcome->unreadable) names += (names.empty() ? "" : ", ") + printable(name);
  outcome->error =
      "не прочитать " + names + " — оставлено как есть здесь и в аккаунте, сверка в следующий раз";
  return false;
}

void settleAsides(const std::string& bucket, const std::string& folder, const FileMap& record) {
  Incoming::clearLeftovers();
  std::string copies;
  auto settle = [&](const std::string& dir, const std::string& relative) {
    for (const std::string& name : port::files::list(dir)) {
      const bool aside = name.rfind(kAside, 0) == 0, incoming = name.rfind(kIncoming, 0) == 0;
      if ((!aside && !incoming) || name.size() < 6 || name.compare(name.size() - 5, 5, ".part") != 0)
        continue;
      const std::string full = dir + "/" + name;
      if (incoming) {
        port::files::removeFile(full);
        continue;
      }
      const std::string own = name.substr(std::strlen(kAside), name.size() - std::strlen(kAside) - 5);
      const std::string target = dir + "/" + own;
      if (::renameat2(AT_FDCWD, full.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) continue;
      // Replaced already: the old file as the last sync recorded it is the account's old one, of
      // no use; anything else is kept.
      const std::string rel = relative.empty() ? own : relative + "/" + own;
      const Entry* synced = find(record, rel);
      std::string sha;
      if (synced != nullptr && sha256File(full, &sha) && sha == synced->sha) {
        port::files::removeFile(full);
        continue;
      }
      keepAside(full, rel, &copies, bucket);
    }
  };
  settle(folder, "");
  for (const std::string& name : port::files::list(folder)) {
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      settle(folder + "/" + name, name);
  }
}

bool bringHere(const std::string& bucket, const std::string& folder, const FileMap& here, const Plan& p,
               Outcome* outcome) {
  std::map<std::string, std::vector<std::string>> groups;
  for (const FileMap* m : {&p.downloads, &p.removals})
    for (const auto& [path, e] : *m)
      if (validPath(path)) groups[firstPart(path)].push_back(path);
  const LevelFolderAccess access = bucket == "levels" ? levelFolderAccess() : LevelFolderAccess{};
  std::string copies, inTheWay;
  for (const auto& [first, paths] : groups) {
    // A folder the level layer would not lock is neither written nor emptied; the rest go on.
    if (access.hold && !first.empty() && !(access.takes && access.takes(first))) {
      port::log::print("ostrel: облако — %s/%s: имя не годится для папки уровня — не записано и не удалено\n",
                       folder.c_str(), printable(first).c_str());
      outcome->stoodDown += static_cast<int32_t>(paths.size());
      continue;
    }
    // Fetched and checked before anything here is touched or locked.
    Incoming fetched(bucket);
    for (const std::string& path : paths) {
      auto it = p.downloads.find(path);
      if (it == p.downloads.end()) continue;
      transferPoint("fetch");
      if (!fetched.fetch(path, it->second, &outcome->error)) return false;
    }
    const std::string dir = first.empty() ? folder : folder + "/" + first;
    if (!first.empty() && !plainFolder(dir, !fetched.empty())) {
      struct stat st {};
      if (::lstat(dir.c_str(), &st) != 0 && fetched.empty()) continue;  // gone already: nothing to remove
      // Something else in the folder's place: that folder waits for the next sync, the others go on.
      if (!S_ISLNK(st.st_mode)) {
        port::log::print("ostrel: облако — %s: не папка, файлы из аккаунта не записаны\n", dir.c_str());
        inTheWay = "не записать " + folder + "/" + paths.front();
        continue;
      }
      port::log::print("ostrel: облако — %s: ссылка, через неё ничего не записано и не удалено\n",
                       dir.c_str());
      outcome->stoodDown += static_cast<int32_t>(paths.size());
      continue;
    }
    transferPoint("relisted");
    std::shared_ptr<void> held = access.hold && !first.empty() ? access.hold(dir) : nullptr;
    if (access.hold && !first.empty() && held == nullptr) {
      port::log::print(
          "ostrel: облако — %s: блокировка уровня не взята — оставлено как есть, сверка в следующий раз\n",
          dir.c_str());
      outcome->stoodDown += static_cast<int32_t>(paths.size());
      continue;
    }
    // The last look: whatever changed here since the scan is the player's newer word.
    std::string changed;
    for (const std::string& path : paths) {
      if (p.downloads.count(path) && blockedByFolder(folder, path)) {
        fetched.drop(path);
        continue;
      }
      auto it = here.find(path);
      if (!asScanned(folder + "/" + path, it == here.end() ? nullptr : &it->second)) changed = path;
    }
    if (!changed.empty()) {
      port::log::print(
          "ostrel: облако — %s/%s менялся во время сверки — здесь оставлено как есть, сверка в "
          "следующий раз\n",
          folder.c_str(), printable(changed).c_str());
      outcome->stoodDown += static_cast<int32_t>(paths.size());
      continue;
    }
    const std::string bin = first + "/level.bin", card = first + "/level.json";
    if (held != nullptr && access.writePair && fetched.has(bin) && fetched.has(card)) {
      std::string map, text;
      if (!fetched.take(bin, &map, &outcome->error) || !fetched.take(card, &text, &outcome->error))
        return false;
      if (!access.writePair(held, map, text)) {
        outcome->error = "не записать " + dir;
        return false;
      }
      for (const std::string& path : {bin, card}) {
        setModified(folder + "/" + path, p.downloads.at(path).time);
        ++outcome->downloaded;
        ++s_done;
      }
    }
    for (const std::string& path : paths) {
      const bool removal = p.removals.count(path) != 0;
      if (!removal && !fetched.has(path)) continue;  // written as a pair, or a folder in the way
      std::string bytes;
      if (!removal && !fetched.take(path, &bytes, &outcome->error)) return false;
      auto it = here.find(path);
      const int64_t time = removal ? 0 : p.downloads.at(path).time;
      if (!replaceOne(bucket, folder + "/" + path, path, removal ? nullptr : &bytes, time,
                      it == here.end() ? nullptr : &it->second, &copies, outcome))
        return false;
    }
    if (!first.empty() && emptyFolder(dir)) {
      held.reset();
      ::rmdir(dir.c_str());
    }
  }
  if (!copies.empty() && outcome->backup.empty()) outcome->backup = copies;
  if (inTheWay.empty()) return true;
  outcome->error = inTheWay;
  return false;
}

}  // namespace port::online::cloud
