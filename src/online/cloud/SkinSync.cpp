// The skins bucket: the three-way sync of the skin folders with rules of its own — at most 10
// skins in the account, skins taken out of the account on one computer stay here only on the
// others, a folder name used by another skin in the account is renamed here, and a skin the
// service refuses stays here only — with its log line and the notice for the player.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "apple/files/Files.h"
#include "online/cloud/CloudSync.h"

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

bool isFolder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The skin files of one local folder, each read and digested; unreadable ones are left out.
FileMap readFolder(const std::string& dir, const std::string& folder) {
  FileMap out;
  for (const std::string& name : port::files::list(dir + "/" + folder)) {
    const std::string rel = folder + "/" + name;
    if (!keepSkin(rel) || !validPath(rel)) continue;
    const std::string full = dir + "/" + rel;
    struct stat st{};
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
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

bool syncSkinFolders(const std::string& dir, Outcome* out) {
  const std::string bucket = "skins";
  Manifest manifest = loadManifest(bucket, s_account.server, s_account.user);

  s_hereFolders.clear();
  for (const std::string& id : skinFolders(dir))
    if (marked(dir, id)) s_hereFolders.insert(id);

  FileMap local;
  scan(dir, "", 0, keepSyncedSkin, manifest.files, &local);

  FileMap listed, remote;
  int64_t revision = 0, sizeLimit = 0;
  std::string created;
  if (!listRemote(bucket, &listed, &revision, &created, &sizeLimit, &out->error)) return false;
  bool releasedPresent = listed.count(kReleasedName) != 0;
  for (const auto& [path, e] : listed)
    if (keepSkin(path) && validPath(path)) remote[path] = e;

  storageReset(bucket, &manifest, remote, revision, created, out);
  forgetUnsent(&manifest, remote);
  const std::set<std::string> synced = foldersOf(manifest.files);

  std::map<std::string, int64_t> released;
  if (releasedPresent) {
    std::string text;
    if (!fetchFile(bucket, kReleasedName, &text, &out->error)) return false;
    released = parseReleased(text);
  }
  std::map<std::string, int64_t> loaded = released;

  // Skins taken out of the account here since the last sync.
  std::vector<std::string> releasing;
  for (const std::string& folder : s_hereFolders)
    if (synced.count(folder)) releasing.push_back(folder);
  if (!releasing.empty()) {
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    for (const std::string& folder : releasing) released[folder] = now;
    if (!putReleased(released, &releasedPresent, &revision, &out->error)) return false;
    loaded = released;
    for (const std::string& folder : releasing) {
      for (const auto& [path, e] : filesOf(remote, folder)) {
        if (!deleteFile(bucket, path, &revision, &out->error)) return false;
        remote.erase(path);
      }
      ++out->released;
    }
  }

  // Skins another computer took out of the account stay here, here only.
  for (const std::string& folder : synced) {
    if (released.count(folder) == 0 || s_hereFolders.count(folder) != 0) continue;
    if (!isFolder(dir + "/" + folder)) continue;
    hereOnly(dir, folder, &local, nullptr);
    ++out->releasedElsewhere;
  }

  // Folders new in the account whose names a folder here already has.
  for (const std::string& folder : foldersOf(remote)) {
    if (synced.count(folder) || !isFolder(dir + "/" + folder)) continue;
    const FileMap here = readFolder(dir, folder);
    const FileMap there = filesOf(remote, folder);
    bool same = here.empty() || here.size() == there.size();
    if (!here.empty())
      for (const auto& [path, e] : here) {
        auto it = there.find(path);
        if (it == there.end() || it->second.sha != e.sha) same = false;
      }
    if (same) {
      if (s_hereFolders.erase(folder) != 0) mark(dir, folder, false);
      for (const auto& entry : here) local.insert_or_assign(entry.first, entry.second);
      continue;
    }
    const std::string renamed = makeSkinId(dir, foldersOf(remote));
    if (::rename((dir + "/" + folder).c_str(), (dir + "/" + renamed).c_str()) != 0) {
      out->error = "не переименовать " + dir + "/" + folder;
      return false;
    }
    if (s_hereFolders.erase(folder) != 0) s_hereFolders.insert(renamed);
    for (const auto& [path, e] : filesOf(local, folder)) {
      local.erase(path);
      local[renamed + path.substr(folder.size())] = e;
    }
    {
      std::lock_guard<std::mutex> lock(s_renameMu);
      s_renames.emplace_back(folder, renamed);
    }
    std::fprintf(stderr, "ostrel: облако — скин %s переименован в %s: в аккаунте под этим именем другой\n",
                 folder.c_str(), renamed.c_str());
    ++out->nameClashes;
  }

  Plan p = plan(local, remote, manifest, false, s_hereFolders);

  // Room for 10 skins: the folders that stay in the account first, then the new ones, oldest first.
  std::set<std::string> staying;
  for (const auto& [path, e] : remote)
    if (p.deletions.count(path) == 0) staying.insert(folderOf(path));
  std::map<std::string, int64_t> candidates;
  for (const auto& [path, e] : p.uploads) {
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
    hereOnly(dir, folder, &local, &p.uploads);
    ++out->overLimit;
  }

  s_total += static_cast<int32_t>(p.downloads.size() + p.uploads.size());
  if (!keepLosers(bucket, dir, local, remote, manifest, p, out)) return false;
  if (!download(bucket, dir, {}, p.downloads, false, out)) return false;
  removeLocal(dir, p.removals, out);
  for (const auto& [path, e] : p.deletions) {
    if (!deleteFile(bucket, path, &revision, &out->error)) return false;
    remote.erase(path);
    ++out->deleted;
  }
  for (const std::string& folder : foldersOf(p.deletions))
    if (!hasFolder(remote, folder)) released.erase(folder);

  std::set<std::string> refused;
  for (const auto& [path, e] : p.uploads) {
    const std::string folder = folderOf(path);
    if (refused.count(folder)) continue;
    if (heldBack(path, e, sizeLimit, out)) continue;
    std::string bytes;
    if (!readFile(dir + "/" + path, &bytes)) continue;
    int32_t status = 0;
    if (putFile(bucket, path, bytes, &revision, &out->error, &status, e.time)) {
      remote[path] = Entry{sha256Hex(bytes), static_cast<int64_t>(bytes.size()), e.time};
      ++out->uploaded;
      ++s_done;
      continue;
    }
    if (status != 422 || hasFolder(remote, folder)) return false;
    std::fprintf(stderr, "ostrel: облако — скин %s не принят (%s): только здесь\n", folder.c_str(),
                 out->error.c_str());
    out->error.clear();
    refused.insert(folder);
    hereOnly(dir, folder, &local, nullptr);
    ++out->overLimit;
  }

  for (const std::string& folder : foldersOf(remote)) released.erase(folder);
  if (released != loaded && !putReleased(released, &releasedPresent, &revision, &out->error)) return false;

  FileMap after;
  scan(dir, "", 0, keepSyncedSkin, {}, &after);
  createdAfterWrites(bucket, revision, &created);
  saveManifest(bucket, revision, created, inBoth(after, remote));
  ++s_skinsSaved;
  return true;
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
  std::fprintf(stderr, "ostrel: облако — скины: ↓%d ↑%d ×%d, убрано %d, только здесь +%d, переименовано %d%s%s\n",
               out.downloaded, out.uploaded, out.deleted, out.released, out.overLimit + out.releasedElsewhere,
               out.nameClashes, ok ? "" : " — не сверены: ", ok ? "" : out.error.c_str());
  const std::string notice = skinsNoticeOf(out, ok, russian);
  std::lock_guard<std::mutex> lock(s_mu);
  s_skinsNotice = notice;
}

}  // namespace port::online::cloud
