// The portable settings: a fixed list of keys written to prefs.json beside an optional lut.png,
// synced as bucket "prefs", and applied back to the settings store when no sync runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

#include "online/Json.h"
#include "apple/files/Files.h"
#include "online/cloud/CloudSync.h"
#include "platform/settings/Settings.h"
#include "platform/log/Print.h"

namespace port::online::cloud {

namespace settings = port::platform::settings;

const char* const kPortable[29] = {
    "language",      "volume",       "music",          "music_volume",  "music_shuffle", "hrtf",
    "background_audio", "skin",      "deadzone",       "key.up",        "key.down",      "key.left",
    "key.right",     "key.twoLeft",  "key.twoRight",   "key.tap",       "key.tiltLeft",  "key.tiltRight",
    "key.pause",     "pad.up",       "pad.down",       "pad.left",      "pad.right",     "pad.twoLeft",
    "pad.twoRight",  "pad.tap",      "pad.tiltLeft",   "pad.tiltRight", "pad.pause"};

namespace {

// Gives target the access and modification times of source.
void copyTimes(const std::string& source, const std::string& target) {
  struct stat st{};
  if (::stat(source.c_str(), &st) != 0) return;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, target.c_str(), times, 0);
}

// What writePrefs last copied for the sync: each portable setting and lut.png (absent: none). A
// setting or lut.png the player changed since is their newer word, not replaced on applying; the
// others are.
std::mutex s_copiedMu;
std::map<std::string, std::string> s_copiedValues;
std::string s_copiedLut;
bool s_copiedHasLut = false, s_copied = false;

}  // namespace

std::string prefsDir() { return playerDir() + "/cache/cloud-prefs"; }

bool keepPrefs(const std::string& path) { return path == "lut.png" || path == "prefs.json"; }

std::string prefsText() {
  std::string t = "{";
  bool first = true;
  for (const char* key : kPortable) {
    const std::string value = settings::get(key, "");
    if (value.empty()) continue;
    if (!first) t += ",";
    first = false;
    t += "\n  " + jsonString(key) + ": " + jsonString(value);
  }
  return t + "\n}\n";
}

void writePrefs() {
  const std::string dir = prefsDir();
  const std::string text = prefsText();
  makeDirs(dir);
  std::string old;
  const std::string prefs = dir + "/prefs.json";
  if (!readFile(prefs, &old) || old != text) {
    struct stat st{};
    if (writeFile(prefs, text) && ::stat(settings::path().c_str(), &st) == 0) copyTimes(settings::path(), prefs);
  }
  const std::string lut = playerDir() + "/lut.png", copy = dir + "/lut.png";
  std::string bytes, copied;
  const bool hasLut = readFile(lut, &bytes);
  if (hasLut) {
    if ((!readFile(copy, &copied) || copied != bytes) && writeFile(copy, bytes)) copyTimes(lut, copy);
  } else {
    port::files::removeFile(copy);
  }
  std::lock_guard<std::mutex> lock(s_copiedMu);
  s_copiedValues.clear();
  for (const char* key : kPortable) s_copiedValues[key] = settings::get(key, "");
  s_copiedLut = std::move(bytes);
  s_copiedHasLut = hasLut;
  s_copied = true;
}

bool applyPrefs() {
  // Looked at before the skin renames below change the settings themselves.
  std::set<std::string> keptKeys;
  bool lutKept = false;
  {
    std::lock_guard<std::mutex> lock(s_copiedMu);
    std::string lutNow;
    if (s_copied) {
      for (const char* key : kPortable)
        if (settings::get(key, "") != s_copiedValues[key]) keptKeys.insert(key);
      lutKept = readFile(playerDir() + "/lut.png", &lutNow) != s_copiedHasLut || lutNow != s_copiedLut;
    }
  }
  std::vector<std::pair<std::string, std::string>> renames;
  {
    std::lock_guard<std::mutex> lock(s_renameMu);
    renames.swap(s_renames);
  }
  if (!renames.empty()) {
    std::string skin = settings::get("skin", "");
    bool changed = false;
    for (const auto& [from, to] : renames)
      if (skin == from) {
        skin = to;
        changed = true;
      }
    if (changed) {
      settings::set("skin", skin);
      settings::save();
    }
  }
  if (!s_prefsChanged.exchange(false)) return false;
  const std::string dir = prefsDir();
  std::string text;
  std::string kept;
  for (const std::string& key : keptKeys) kept += (kept.empty() ? "" : ", ") + key;
  if (lutKept) kept += kept.empty() ? "lut.png" : ", lut.png";
  if (!kept.empty())
    port::log::print("ostrel: облако — изменены во время сверки и оставлены как есть: %s\n", kept.c_str());
  Json j;
  const bool allKept = keptKeys.size() == std::size(kPortable);
  if (!allKept && readFile(dir + "/prefs.json", &text) && parseJson(text, &j) && j.type() == Json::Object) {
    for (const char* key : kPortable) {
      if (keptKeys.count(key)) continue;
      const Json& v = j[key];
      if (v.type() == Json::String)
        settings::set(key, v.text());
      else
        settings::erase(key);
    }
    settings::save();
  }
  std::string lut;
  if (!lutKept) {
    if (readFile(dir + "/lut.png", &lut))
      writeFile(playerDir() + "/lut.png", lut);
    else
      port::files::removeFile(playerDir() + "/lut.png");
  }
  if (allKept && lutKept) return false;
  port::log::text("ostrel: облако — настройки из аккаунта применены\n");
  return true;
}

bool applyDownloadedPrefs() {
  if (s_busy) return false;
  return applyPrefs();
}

}  // namespace port::online::cloud
