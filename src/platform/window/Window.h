#pragma once
// The game window, its one OpenGL ES context and the hand-over of that context between the main
// thread (which owns SDL) and the game thread (which renders).
#include <SDL.h>

#include <chrono>

namespace port::platform {

// Brings up SDL, the window, the context, the GL table and the presentation resources.
bool createWindow(const char* title);
// Deletes the context, destroys the window and shuts SDL down.
void destroyWindow();

// Makes the context current on the calling thread, waiting while another thread holds it.
void acquireContext();
// Makes the context current when no other thread holds it; false, without waiting, when one does.
bool tryAcquireContext();
// Gives the context up when the calling thread holds it and wakes every waiter.
void releaseContext();
// Gives the context up only when some thread waits for it.
void yieldContext();
// Makes the context current (true) or no context current (false) without touching the owner.
bool makeCurrent(bool current);
// True when the calling thread is the context's owner.
bool holdsContext();

void surfaceDestroying();
bool inBackground();

void wakeMainLoop();
void toggleFullscreen();
void windowSize(int* width, int* height);
void drawableSize(int* width, int* height);
void swapWindow();
void setWindowTitle(const char* text);
void startTextInput();
void stopTextInput();
float displayScale(SDL_Window* window, int drawableWidth);

// The game window and its context; null before createWindow and after destroyWindow.
SDL_Window* sdlWindow();
SDL_GLContext glContext();
// The created context's version as major*10+minor (31, 30 or 20); 0 without a context.
int requestedVersion();
// The registered wake event type, all bits set until registered.
Uint32 wakeEventType();

// Pieces of createWindow, usable on their own (the launcher and tests build windows from them).
// Reads OSTREL_WINDOW_SIZE: true with the size when it parses as "%dx%d" with both numbers positive.
bool forcedWindowSize(int* width, int* height);
// Creates an ES context on window: 3.1, else 3.0, else 2.0; logs each failed attempt.
// version receives major*10+minor. Null when all three fail.
SDL_GLContext createContext(SDL_Window* window, int* version);
// Adopts a window and context made elsewhere as the game's, current on the calling thread.
void adoptWindow(SDL_Window* window, SDL_GLContext context, int version);
// How long a waiter for the context waits before it reports (2 s; tests shorten it).
void setContextWaitInterval(std::chrono::milliseconds interval);

}  // namespace port::platform

// Hands the shared context back while a text field waits for input; registered as the
// runtime's yield hook when a window is adopted.
extern "C" void ostrel_on_yield();
