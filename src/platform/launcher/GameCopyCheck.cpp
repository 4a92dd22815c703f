#include "platform/launcher/GameCopyCheck.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>

#include "apple/bundle/CFBundle.h"
#include "apple/files/Files.h"
#include "game/ResourceManager.h"
#include "platform/launcher/GameDownload.h"
#include "platform/launcher/Language.h"

namespace port::platform::copycheck {

namespace {

std::mutex s_tableMutex;
ResourceTable s_table;

// The names the copy's executable lists. This program does not carry the sizes the files have in
// the required version, so only their presence is checked.
std::vector<ResourceEntry> tableFromCopy(ResourceManager::TableStatus* status) {
  ResourceManager::resetTable();
  std::vector<ResourceEntry> out;
  *status = ResourceManager::loadTable();
  if (*status != ResourceManager::TableStatus::found) return out;
  out.reserve(ResourceManager::RESOURCE_COUNT);
  for (int i = 0; i < ResourceManager::RESOURCE_COUNT; ++i) {
    std::string name = ResourceManager::getFilename(i);
    if (!name.empty()) out.push_back({std::move(name), -1});
  }
  return out;
}

// The table for the copy just opened; status says why it is empty when it is.
std::vector<ResourceEntry> resourceTable(ResourceManager::TableStatus* status) {
  ResourceTable table;
  {
    std::lock_guard<std::mutex> lock(s_tableMutex);
    table = s_table;
  }
  if (!table) return tableFromCopy(status);
  std::vector<ResourceEntry> entries = table();
  *status = entries.empty() ? ResourceManager::TableStatus::notFound : ResourceManager::TableStatus::found;
  return entries;
}

const char* pick(bool russian, const char* ru, const char* en) { return russian ? ru : en; }

}  // namespace

void setResourceTable(ResourceTable table) {
  std::lock_guard<std::mutex> lock(s_tableMutex);
  s_table = std::move(table);
}

Result check(const std::string& path) {
  const bool ru = s_russian.load();
  Result r;
  if (path.empty()) {
    r.text = pick(ru, "Укажите файл .ipa или папку .app", "Choose an .ipa file or an .app folder");
    return r;
  }
  // The player's path lies on disk, never inside a copy; a plain look does not go through the
  // copy the program may not have chosen yet.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    r.text = pick(ru, "Файл не найден", "File not found");
    return r;
  }
  std::string openError;
  if (!files::openGame(path, &openError)) {
    r.text = ru ? "Не подходит: " + openError : "Not a game copy (.ipa with Payload/*.app, or .app)";
    return r;
  }

  const std::string identifier = cf::infoString("CFBundleIdentifier");
  const std::string displayName = cf::infoString("CFBundleDisplayName");
  std::string version = cf::infoString("CFBundleShortVersionString");
  if (version.empty()) version = cf::infoString("CFBundleVersion");
  const std::string title =
      (displayName.empty() ? std::string("Skyrend") : displayName) + " " + version + " — " + identifier;

  if (identifier.find("skyrend") == std::string::npos) {
    r.text = pick(ru, "Это другое приложение: ", "This is a different app: ");
    r.text += displayName.empty() ? identifier : displayName + " (" + identifier + ")";
    return r;
  }
  const std::string required = kRequiredVersion;
  if (identifier.find("ipad") == std::string::npos) {
    r.text = title + (ru ? "\nЭто версия для iPhone, нужна версия для iPad (" + required +
                               " или новее): в версии для iPhone нет мультиплеера, а экран размечен под телефон"
                         : "\nThis is the iPhone version; the iPad version is required (" + required +
                               " or newer): the iPhone version has no multiplayer and a phone screen layout");
    return r;
  }
  const int order = compareVersions(version, required);
  if (order < 0) {
    r.text = title + (ru ? "\nВерсия слишком старая: нужна " + required + " или новее"
                         : "\nThis version is too old: " + required + " or newer is required");
    return r;
  }

  // Without the executable or its table there is nothing the game could load: such a copy is
  // damaged, not complete.
  ResourceManager::TableStatus status = ResourceManager::TableStatus::notFound;
  const std::vector<ResourceEntry> entries = resourceTable(&status);
  if (status == ResourceManager::TableStatus::noExecutable) {
    r.text = title + pick(ru, "\nКопия повреждена: нет исполняемого файла игры",
                          "\nThe copy is damaged: the game's executable is missing");
    return r;
  }
  if (entries.empty()) {
    r.text = title + pick(ru, "\nКопия повреждена: в исполняемом файле игры нет таблицы ресурсов",
                          "\nThe copy is damaged: the game's executable has no resource table");
    return r;
  }
  const std::string res = files::bundle() + "/res/";
  int differing = 0;
  std::vector<std::string> missing;
  for (const ResourceEntry& entry : entries) {
    const files::Stat st = files::stat(res + entry.name);
    if (!st.exists || st.isDir) {
      missing.push_back(entry.name);
    } else if (entry.size >= 0 && st.size != entry.size) {
      ++differing;
    }
  }
  if (!missing.empty()) {
    std::string list;
    for (size_t i = 0; i < missing.size() && i < 3; ++i) list += (i ? ", " : "") + missing[i];
    if (missing.size() > 3) list += ", …";
    const std::string count = std::to_string(missing.size());
    r.text = title + (ru ? "\nКопия неполная: нет файлов игры — " + count + " (" + list + ")"
                         : "\nThe copy is incomplete: " + count + " game files are missing (" + list + ")");
    return r;
  }

  r.ok = true;
  r.text = title;
  const bool above = order > 0;
  if ((above || differing > 0) && version != kExemptVersion) {
    r.warning = true;
    const std::string note = std::string(pick(ru, " (отличаются от ", " (files differing from ")) + required +
                             ": " + std::to_string(differing) + ")";
    if (!above) {
      r.text += std::string(pick(ru, "\nФайлы игры изменены", "\nThe game files are modified")) + note +
                pick(ru, ": возможны ошибки", ": expect issues");
    } else {
      r.text += std::string(pick(ru, "\nПорт сделан по версии ", "\nThe port is based on version ")) + required +
                pick(ru, ", более новые должны подойти, но не проверялись", "; newer ones should work but are untested");
      if (differing > 0) r.text += note;
    }
  }
  return r;
}

}  // namespace port::platform::copycheck
