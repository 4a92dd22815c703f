#pragma once
// A quarter turn of everything shown, for displays mounted in portrait, chosen
// by OSTREL_TURN (1: a quarter clockwise, 3: three quarters). Sizes, points and
// SDL mouse and finger events are turned into the space the drawing code sees.

#include <SDL.h>

namespace port::platform::turn {

// 0 for a null window, else the process's quarter (0, 1 or 3).
int quarter(SDL_Window* window);
// The quarter a value of OSTREL_TURN means (null: 0).
int parseQuarter(const char* text);
// The window size as the turned space sees it.
void size(SDL_Window* window, int* w, int* h);
// Turns a point of a window of size (w, h) by quarter q into the turned space.
void pointIn(int q, int w, int h, int* x, int* y);
// Turns a window point into the turned space; unchanged when not turned.
void point(SDL_Window* window, int* x, int* y);
// Turns the coordinates of a mouse or finger event by quarter q in place.
void eventIn(int q, int w, int h, SDL_Event* event);
// Turns a mouse or finger event in place, for the window it belongs to.
void event(SDL_Event* event);
// Swaps the GUI's display size when turned.
void imgui(SDL_Window* window);
// Redirects the renderer's frame into an off-screen texture when turned.
bool begin(SDL_Renderer* renderer, SDL_Window* window);
// Copies a redirected frame to the window, rotated.
void end(SDL_Renderer* renderer, SDL_Window* window);
// Forgets the off-screen texture of that renderer.
void release(SDL_Renderer* renderer);

}  // namespace port::platform::turn
