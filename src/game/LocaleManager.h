#pragma once
// The game's language: one process-wide manager that picks, when it is made, one of the locales the
// game copy is localised for.
#include <string>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

class LocaleManager {
 public:
  // Reads the copy's locales and chooses one (see chooseLocale).
  LocaleManager();
  virtual ~LocaleManager();
  LocaleManager(LocaleManager const&) = delete;
  LocaleManager& operator=(LocaleManager const&) = delete;

  // The single manager, made on the first call and never freed; start-up may destroy it and make
  // it again on the same storage once the game copy is chosen.
  static LocaleManager* getInstance();

  // The current locale name ("en", "es_ES", "ru" ...), or null when none could be chosen.
  midp::String* getLocale() const { return locale_; }
  std::string const& getLocaleName() const { return name_; }
  // The copy's locales, in the bundle's order.
  std::vector<std::string> const& getLocales() const { return locales_; }
  // Switches to one of the copy's locales; false (and no change) for any other name.
  bool setLocale(std::string const& name);

  // The rule: the language fixed outside the game when the copy has it; else the first preferred
  // system language the copy has, matched whole or by its language part; else "en" when the copy
  // has it, else the copy's first locale; none without locales.
  static std::string chooseLocale(std::vector<std::string> const& locales, char const* fixed,
                                  std::vector<std::string> const& preferred);

 private:
  std::vector<std::string> locales_;
  std::string name_;
  midp::ReferenceCountedPointer<midp::String> locale_;
};
