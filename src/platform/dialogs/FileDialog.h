#pragma once
// File and folder choice through the desktop's dialog program, kdialog or zenity, run on a worker
// thread; the chosen path is read from its standard output. One dialog at a time; the caller polls
// busy() and take() from its frame loop, and the main loop is woken by an SDL_USEREVENT when a
// result is ready.
#include <string>

namespace port::platform::dialog {

// What is chosen: 0 the game copy, 1 a folder, 2 a picture, 3 a 3D model, 4 a level file.
using Kind = int;

// Starts a request unless one is running (then nothing happens); returns at once. path is a
// current file or folder to start in (may be empty).
void pick(Kind kind, std::string const& path, std::string const& title);
bool busy();
// When a result waits: hands it over once (an empty path: cancelled) and answers true.
bool take(Kind* kind, std::string* path, bool* noDialog);
// The last request found no dialog program, or could not start it.
bool noDialog();
// The dialog copies nothing.
int copyProgress();
bool copyFailed();

}  // namespace port::platform::dialog
