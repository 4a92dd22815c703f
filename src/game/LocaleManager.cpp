#include "game/LocaleManager.h"

#include <new>

#include "apple/bundle/CFBundle.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"

namespace {

std::string languagePart(std::string const& name) { return name.substr(0, name.find('_')); }

}  // namespace

LocaleManager::LocaleManager() {
  CFArrayRef list = CFBundleCopyBundleLocalizations(CFBundleGetMainBundle());
  for (CFIndex i = 0, n = CFArrayGetCount(list); i < n; ++i) {
    const std::string name = port::cf::utf8(CFArrayGetValueAtIndex(list, i));
    if (!name.empty()) locales_.push_back(name);
  }
  if (list) CFRelease(list);
  // Languages the desktop's string tables add.
  for (auto const& extra : stringHooks().tableLocales()) {
    bool known = false;
    for (auto const& l : locales_) known = known || l == extra;
    if (!known) locales_.push_back(extra);
  }
  setLocale(chooseLocale(locales_, desktopHooks().language(), port::cf::preferredLanguages()));
}

LocaleManager::~LocaleManager() = default;

LocaleManager* LocaleManager::getInstance() {
  alignas(LocaleManager) static unsigned char storage[sizeof(LocaleManager)];
  static LocaleManager* instance = new (storage) LocaleManager();
  return instance;
}

bool LocaleManager::setLocale(std::string const& name) {
  bool known = false;
  for (auto const& l : locales_) known = known || l == name;
  if (!known) return false;
  name_ = name;
  locale_ = newGameString(name);
  return true;
}

std::string LocaleManager::chooseLocale(std::vector<std::string> const& locales, char const* fixed,
                                        std::vector<std::string> const& preferred) {
  auto has = [&](std::string const& name) {
    for (auto const& l : locales)
      if (l == name) return true;
    return false;
  };
  if (fixed != nullptr && has(fixed)) return fixed;
  for (auto const& want : preferred) {
    if (has(want)) return want;
    // "es" finds "es_ES", "zh_TW" at least finds "zh_CN".
    for (auto const& l : locales)
      if (languagePart(l) == languagePart(want)) return l;
  }
  if (has("en")) return "en";
  return locales.empty() ? std::string() : locales.front();
}
