#pragma once
// Input markers in game strings: a prompt from the string tables may name inputs between braces
// ("{tap}", "{tilt}"), which are replaced by the labels of the keys or pad buttons the player
// actually uses, following the last input device.
#include <SDL.h>

#include <atomic>
#include <string>

#include "runtime/lang/String.h"

namespace port {

// The string to show in place of a fetched game string: text itself when the id has no hint in
// the language (null: the current locale), else the expansion, the same object for as long as
// the labels stay the same. The caller takes its own reference.
midp::String* withInputHints(int id, midp::String* text, midp::String* language);

namespace hints {

enum Input : int { keyboard = 0, pad = 1, touch = 2 };

// The last input device, written by the event watch on the main thread.
extern std::atomic<int> g_input;

// The event watch: follows the last device used; never filters.
int onInputEvent(void*, SDL_Event* event);

// Label of one marker; an unknown marker stays as written, braces included.
std::string token(std::string const& name, bool pad, std::string const& language);
// The right-stick wording of tilt in a language.
char const* tiltPhrase(std::string const& language);
// The prompt's text in platformer mode: tap-to-stop prompts tell the player to release instead.
void platformerSwaps(std::string& text);

}  // namespace hints

// Registers the string tables and the input hints with the game's text manager and locale
// manager.
void registerStringHooks();

}  // namespace port
