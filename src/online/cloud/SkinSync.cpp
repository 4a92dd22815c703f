// The skins bucket: the three-way sync of the skin folders with rules of its own — at most 10
// skins in the account, skins taken out of the account on one computer stay here only on the
// others, a folder name used by another skin in the account is renamed here, and a skin the
// service refuses stays here only — with its log line and the notice for the player.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "apple/files/Files.h"
#include "online/cloud/CloudSync.h"
#include "platform/log/Print.h"

namespace port::online::cloud {

namespace {

constexpr char kReleasedName[] = "local-only.json";

std::string folderOf(const std::string& path) { return path.substr(0, path.find('/')); }

bool hasFolder(const FileMap& files, const std::string& folder) {
  auto it = files.lower_bound(folder + "/");
  return it != files.end() && it->first.compare(0, folder.size() + 1, folder + "/") == 0;
}

FileMap filesOf(const FileMap& files, const std::string& folder) {
  FileMap out;
  for (auto it = files.lower_bound(folder + "/"); it != files.end() && it->first.compare(0, folder.size() + 1, folder + "/") == 0; ++it)
    out.insert(*it);
  return out;
}

// The skin files of one local folder, each read and digested; unreadable ones are left out.
FileMap readFolder(const std::string& dir, const std::string& folder) {
  FileMap out;
  for (const std::string& name : port::files::list(dir + "/" + folder)) {
    const std::string rel = folder + "/" + name;
    if (!keepSkin(rel) || !validPath(rel)) continue;
    const std::string full = dir + "/" + rel;
    struct stat st{};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string bytes;
    if (!readFile(full, &bytes)) continue;
    out[rel] = Entry{sha256Hex(bytes), static_cast<int64_t>(bytes.size()), static_cast<int64_t>(st.st_mtim.tv_sec)};
  }
  return out;
}

void hereOnly(const std::string& dir, const std::string& folder, FileMap* local, FileMap* uploads) {
  mark(dir, folder, true);
  s_hereFolders.insert(folder);
  eraseFolder(local, folder);
  if (uploads != nullptr) eraseFolder(uploads, folder);
}

}  // namespace

namespace {

// What one skin pass knows of both sides, handed from stage to stage.
struct SkinPass {
  const std::string bucket = "skins";
  std::string dir;
  Outcome* out = nullptr;
  Manifest manifest;
  FileMap local, remote;
  int64_t revision = 0, sizeLimit = 0;
  std::string created;
  std::set<std::string> synced;  // skin folders of the last-synced record
  std::set<std::string> refused;  // what the scan could not read or found linked
  std::string losers;             // where keepLosers put its copies, and the revision then
  int64_t losersRevision = 0;
  // The released-skins object as listed (present), as read (loaded) and as it is to become.
  bool releasedPresent = false;
  std::map<std::string, int64_t> released, loaded;
};

// The record, the local-only marks, the folder here, the listing and the released skins.
bool readSides(SkinPass& s) {
  if (!listable(s.dir)) return unlistedFolder(s.dir, s.out);
  s.manifest = loadManifest(s.bucket, s_account.server, s_account.user);
  s_hereFolders.clear();
  for (const std::string& id : skinFolders(s.dir))
    if (marked(s.dir, id)) s_hereFolders.insert(id);
  settleAsides(s.bucket, s.dir, s.manifest.files);
  scan(s.dir, "", 0, keepSyncedSkin, s.manifest.files, &s.local, &s.refused, &s.out->unreadable);

  FileMap listed;
  if (!listRemote(s.bucket, &listed, &s.revision, &s.created, &s.sizeLimit, &s.out->error)) return false;
  s.releasedPresent = listed.count(kReleasedName) != 0;
  for (const auto& [path, e] : listed)
    if (keepSkin(path) && validPath(path)) s.remote[path] = e;

  storageReset(s.bucket, &s.manifest, s.remote, s.revision, s.created, s.out);
  forgetUnsent(&s.manifest, s.remote);
  s.synced = foldersOf(s.manifest.files);

  if (s.releasedPresent) {
    std::string text;
    if (!fetchFile(s.bucket, kReleasedName, &text, &s.out->error)) return false;
    s.released = parseReleased(text);
  }
  s.loaded = s.released;
  return true;
}

// Skins taken out of the account here since the last sync leave it, named in the released list.
bool releaseHereOnly(SkinPass& s) {
  std::vector<std::string> releasing;
  for (const std::string& folder : s_hereFolders)
    if (s.synced.count(folder)) releasing.push_back(folder);
  if (releasing.empty()) return true;
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  for (const std::string& folder : releasing) s.released[folder] = now;
  if (!putReleased(s.released, &s.releasedPresent, &s.revision, &s.out->error)) return false;
  s.loaded = s.released;
  for (const std::string& folder : releasing) {
    for (const auto& [path, e] : filesOf(s.remote, folder)) {
      if (!deleteFile(s.bucket, path, &s.revision, &s.out->error)) return false;
      s.remote.erase(path);
    }
    ++s.out->released;
  }
  return true;
}

// Skins another computer took out of the account stay here, here only.
void keepReleasedElsewhere(SkinPass& s) {
  for (const std::string& folder : s.synced) {
    if (s.released.count(folder) == 0 || s_hereFolders.count(folder) != 0) continue;
    if (!isFolder(s.dir + "/" + folder)) continue;
    hereOnly(s.dir, folder, &s.local, nullptr);
    ++s.out->releasedElsewhere;
  }
}

// Folders new in the account whose names a folder here already has: the same skin is taken as
// synced, another one here is renamed.
bool settleNameClashes(SkinPass& s) {
  const std::string& dir = s.dir;
  for (const std::string& folder : foldersOf(s.remote)) {
    if (s.synced.count(folder) || !isFolder(dir + "/" + folder)) continue;
    const FileMap here = readFolder(dir, folder);
    const FileMap there = filesOf(s.remote, folder);
    bool same = here.empty() || here.size() == there.size();
    if (!here.empty())
      for (const auto& [path, e] : here) {
        auto it = there.find(path);
        if (it == there.end() || it->second.sha != e.sha) same = false;
      }
    if (same) {
      if (s_hereFolders.erase(folder) != 0) mark(dir, folder, false);
      for (const auto& entry : here) s.local.insert_or_assign(entry.first, entry.second);
      continue;
    }
    const std::string renamed = makeSkinId(dir, foldersOf(s.remote));
    if (::rename((dir + "/" + folder).c_str(), (dir + "/" + renamed).c_str()) != 0) {
      s.out->error = "не переименовать " + dir + "/" + folder;
      return false;
    }
    if (s_hereFolders.erase(folder) != 0) s_hereFolders.insert(renamed);
    for (const auto& [path, e] : filesOf(s.local, folder)) {
      s.local.erase(path);
      s.local[renamed + path.substr(folder.size())] = e;
    }
    {
      std::lock_guard<std::mutex> lock(s_renameMu);
      s_renames.emplace_back(folder, renamed);
    }
    port::log::print("ostrel: облако — скин %s переименован в %s: в аккаунте под этим именем другой\n",
                     folder.c_str(), renamed.c_str());
    ++s.out->nameClashes;
  }
  return true;
}

// Room for 10 skins: the folders that stay in the account first, then the new ones, oldest
// first; the rest stay here only.
void fitTheLimit(SkinPass& s, Plan* p) {
  std::set<std::string> staying;
  for (const auto& [path, e] : s.remote)
    if (p->deletions.count(path) == 0) staying.insert(folderOf(path));
  std::map<std::string, int64_t> candidates;
  for (const auto& [path, e] : p->uploads) {
    const std::string folder = folderOf(path);
    if (staying.count(folder)) continue;
    auto it = candidates.find(folder);
    if (it == candidates.end() || e.time < it->second) candidates[folder] = e.time;
  }
  std::vector<std::pair<std::string, int64_t>> order(candidates.begin(), candidates.end());
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second < b.second;
    if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
    return a.first < b.first;
  });
  for (const auto& [folder, time] : order) {
    if (static_cast<int32_t>(staying.size()) < kSkinLimit) {
      staying.insert(folder);
      continue;
    }
    hereOnly(s.dir, folder, &s.local, &p->uploads);
    ++s.out->overLimit;
  }
}

// Downloads, removals here and deletions in the account.
bool bringAndRemove(SkinPass& s, const Plan& p) {
  if (!keepLosers(s.bucket, s.dir, s.local, s.remote, s.manifest, p, s.out)) return false;
  s.losers = s.out->backup;
  s.losersRevision = s.revision;
  if (!bringHere(s.bucket, s.dir, s.local, p, s.out)) return false;
  for (const auto& [path, e] : p.deletions) {
    if (!deleteFile(s.bucket, path, &s.revision, &s.out->error)) return false;
    s.remote.erase(path);
    ++s.out->deleted;
  }
  for (const std::string& folder : foldersOf(p.deletions))
    if (!hasFolder(s.remote, folder)) s.released.erase(folder);
  return true;
}

// Uploads; a skin the service refuses for lack of room stays here only.
bool sendSkins(SkinPass& s, const Plan& p) {
  std::set<std::string> refused;
  for (const auto& [path, e] : p.uploads) {
    const std::string folder = folderOf(path);
    if (refused.count(folder)) continue;
    if (heldBack(path, e, s.sizeLimit, s.out)) continue;
    std::string bytes;
    if (!readFile(s.dir + "/" + path, &bytes)) continue;
    int32_t status = 0;
    if (putFile(s.bucket, path, bytes, &s.revision, &s.out->error, &status, e.time)) {
      s.remote[path] = Entry{sha256Hex(bytes), static_cast<int64_t>(bytes.size()), e.time};
      ++s.out->uploaded;
      ++s_done;
      continue;
    }
    if (status != 422 || hasFolder(s.remote, folder)) return false;
    port::log::print("ostrel: облако — скин %s не принят (%s): только здесь\n", folder.c_str(),
                     s.out->error.c_str());
    s.out->error.clear();
    refused.insert(folder);
    hereOnly(s.dir, folder, &s.local, nullptr);
    ++s.out->overLimit;
  }
  return true;
}

// The released list without the skins back in the account, and the new record.
bool finishPass(SkinPass& s) {
  for (const std::string& folder : foldersOf(s.remote)) s.released.erase(folder);
  if (s.released != s.loaded && !putReleased(s.released, &s.releasedPresent, &s.revision, &s.out->error))
    return false;
  FileMap after;
  scan(s.dir, "", 0, keepSyncedSkin, {}, &after);
  createdAfterWrites(s.bucket, s.revision, &s.created);
  saveManifest(s.bucket, s.revision, s.created, keepRefused(inBoth(after, s.remote), s.manifest, s.refused));
  ++s_skinsSaved;
  return refusedOk(s.out);
}

}  // namespace

bool syncSkinFolders(const std::string& dir, Outcome* out) {
  SkinPass s;
  s.dir = dir;
  s.out = out;
  if (!readSides(s) || !releaseHereOnly(s)) return false;
  keepReleasedElsewhere(s);
  if (!settleNameClashes(s)) return false;
  std::set<std::string> skipped = s_hereFolders;
  skipped.insert(s.refused.begin(), s.refused.end());
  Plan p = plan(s.local, s.remote, s.manifest, false, skipped);
  fitTheLimit(s, &p);
  s_total += static_cast<int32_t>(p.downloads.size() + p.uploads.size());
  if (bringAndRemove(s, p) && sendSkins(s, p) && finishPass(s)) return true;
  return dropUnneededCopies(s.losers, s.dir, s.local, p, s.revision != s.losersRevision, s.out);
}

std::string skinsNoticeOf(const Outcome& out, bool ok, bool russian) {
  auto t = [russian](const char* ru, const char* en) { return std::string(russian ? ru : en); };
  if (!ok) return t("Скины не сверены с облаком: ", "Skins are not synced with the cloud: ") + out.error;
  std::string text;
  auto add = [&text](const std::string& part) {
    if (!text.empty()) text += " ";
    text += part;
  };
  if (out.wasReset)
    add(t("Скины в облаке пропали (хранилище аккаунта сброшено на сервере) — здесь ничего не удалено, свои "
          "отправлены заново.",
          "The skins in the cloud were gone (the account storage was reset on the server) — nothing was removed "
          "here, yours are sent again."));
  if (out.overLimit > 0)
    add(t("В облаке уже ", "The cloud already holds ") + std::to_string(kSkinLimit) +
        t(" скинов — ещё ", " skins — ") + std::to_string(out.overLimit) +
        t(" оставлено только здесь: «В облако» — когда освободится место («Убрать из облака» у другого).",
          " more stay here only: Send to cloud once there is room (Remove from cloud on another one)."));
  if (out.releasedElsewhere > 0)
    add(t("Убраны из облака на другом компьютере, здесь остались (только здесь): ",
          "Removed from the cloud on another computer, kept here (here only): ") +
        std::to_string(out.releasedElsewhere) + ".");
  if (out.nameClashes > 0)
    add(t("Здешние скины назывались так же, как другие скины в облаке, — переименованы, остались оба: ",
          "Skins here had the same names as other skins in the cloud — renamed, both are kept: ") +
        std::to_string(out.nameClashes) + ".");
  return text;
}

void runSkins(bool russian) {
  if (!s_account.syncSkins) return;
  const std::string dir = skinsDir();
  makeDirs(dir);
  Outcome out;
  const bool ok = syncSkinFolders(dir, &out);
  if (!ok || out.downloaded || out.uploaded || out.deleted || out.overLimit || out.released || out.releasedElsewhere ||
      out.nameClashes || out.wasReset)
    s_skinsChanged = true;
  port::log::print("ostrel: облако — скины: ↓%d ↑%d ×%d, убрано %d, только здесь +%d, переименовано %d%s%s\n",
                   out.downloaded, out.uploaded, out.deleted, out.released,
                   out.overLimit + out.releasedElsewhere, out.nameClashes,
                   ok ? "" : " — не сверены: ", ok ? "" : out.error.c_str());
  const std::string notice = skinsNoticeOf(out, ok, russian);
  std::lock_guard<std::mutex> lock(s_mu);
  s_skinsNotice = notice;
}

}  // namespace port::online::cloud
