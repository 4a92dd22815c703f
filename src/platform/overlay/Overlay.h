#pragma once
// The program's own pictures over the presented frame: toasts, the maker splash and the cover of
// a preview helper run. A Dear ImGui context of its own, drawn by a small GL ES 2 renderer into the
// frame being presented; nothing of it exists until there is something to draw.
#include <string>

namespace port::platform {

// Queues a toast from any thread; nothing during a helper or test run. icon: a vector path
// description (parsed once and kept), or empty.
void notify(const std::string& title, const std::string& text, const std::string& icon = std::string(),
            float seconds = 5.0f);
// Once per presented frame: the splash, or else the toasts, into the current framebuffer.
void overlayDraw(int width, int height);
// Once per presented frame after the screenshot: the preview helper's cover when it is asked for.
void overlayCover(int width, int height);

// Whether the program runs as a preview helper (skin previews, piece previews or a map preview).
bool helperRun();
// A helper run with OSTREL_PREVIEW_COVER set.
bool coverActive();

// Index of the item being rendered and the number of items of a preview helper run.
using PreviewProgress = void (*)(int* index, int* count);
// The skin and level layers register their progress; unregistered, a count of 0 is shown.
void setPreviewProgress(PreviewProgress skins, PreviewProgress pieces);
// The cover's progress line for the helper run of this process, in Russian or English.
std::string coverLine(bool russian);

// Style scale for a drawable height: height / 720 within 1 to 3.
float overlayStyleScale(int height);

// Seconds on one clock that only moves forward; the performance counter unless replaced (tests).
using OverlayClock = double (*)();
void setOverlayClock(OverlayClock clock);

}  // namespace port::platform
