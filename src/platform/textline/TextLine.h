#pragma once
// The text-entry line that game windows poll for typed text. Until it is built no line is ever
// open, so the keyboard goes to the active text field or to the game.
namespace port::platform {

bool textLineActive();

}  // namespace port::platform
