#pragma once
// The language of the desktop texts: Russian or English, from the system's language variables;
// and the game language the player fixed in the launcher, handed to the game through two hooks.
#include <atomic>

#include "apple/cf/CFString.h"
#include "ui/LauncherLook.h"  // launcherRussian: the same rule, read on every call

namespace port::platform {

// True when the first non-empty of OSTREL_LANG, LANGUAGE, LC_ALL, LC_MESSAGES, LANG begins with "ru".
bool russianSystem();
// The launcher's choice, set from russianSystem by the command-line step; its pages read it.
extern std::atomic<bool> s_russian;

}  // namespace port::platform

// The game language kept in the settings ("language"), or null for the game's own choice ("auto",
// empty or missing). The text lives in one buffer that the next call refills.
extern "C" const char* ostrel_language(void);
// The player picked a language inside the game: a fixed launcher choice follows it (and is saved);
// "auto" is left alone, since the game keeps its own choice then.
extern "C" void ostrel_language_changed(CFStringRef locale);

#include <string>

namespace port::platform {

// The game languages the launcher offers, in the order shown: the locale code, the label in
// Russian texts and the label in English texts.
struct GameLanguage {
  const char* code;
  const char* russian;
  const char* english;
};
inline constexpr int kGameLanguageCount = 9;
extern const GameLanguage kGameLanguages[kGameLanguageCount];

// The label of the row whose code is value, or "As in the game" for "auto" and any other text.
const char* gameLanguageLabel(const std::string& value, bool russian);
// The help text of the combo; arrow tells whether the font has "→" (else "->").
std::string gameLanguageHelp(bool russian, bool arrow);
// The combo "##language" alone, width wide; true when a choice changed value.
bool gameLanguageComboBox(std::string& value, float width);
// The Game tab's section: its title, the combo and its help marker, in the launcher's language.
bool gameLanguageSection(std::string& value, float width);

}  // namespace port::platform
