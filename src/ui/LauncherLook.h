#pragma once
// The launcher's side of the widget layer, shared with the editor and the
// heroine tab: its fonts (the program's own typeface with system fallbacks
// found through Fontconfig), the (i) help button with its tooltip and popup,
// touch-drag scrolling of panels, the loading spinner and brand pictures.

#include <imgui.h>

#include <functional>
#include <string>

#include "ui/Icon.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace port::platform {

// Whether desktop texts are shown in Russian: the first non-empty of OSTREL_LANG, LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG begins with "ru".
bool launcherRussian();
// The system sans-serif face for Russian text (.ttf, .otf or .ttc), or empty.
std::string launcherFont();
// Loads the launcher fonts into the current context; false when neither the
// program's typeface nor a system face was found (the launcher then speaks English).
bool launcherFonts();
// Whether a face with the rightwards arrow was merged in, so texts may use "→".
bool launcherArrowGlyph();
void launcherStyle();

// A round (i) button: hovering with a mouse shows text as a tooltip, a click or tap opens it as a popup.
void launcherHelp(const char* text, bool sameLine = true);
// The same with drawn content; open opens the popup from the caller.
void launcherHelpContent(const char* id, const std::function<void()>& content, bool sameLine = true,
                         bool open = false);
const qmui::Icon& launcherInfoIcon();
const qmui::Icon& launcherHelpCloseIcon();

// Touch-drag scrolling of the current window; call once per frame inside the panel.
void panelTouchScroll(float scale);
void touchScroll(float scale);

// Ten dots on a circle, the brightest going round one and a half times a second.
void spinner(ImVec2 centre, float radius, float scale, unsigned int milliseconds);

struct BrandTexture {
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
};
// A texture from a branding picture; null and 0 x 0 when the picture is missing.
BrandTexture loadBrandTexture(SDL_Renderer* renderer, const std::string& name);
// The launcher's app icon texture, filled by the launcher window from "app-icon-256.png".
BrandTexture& appIconTexture();
// The app icon with rounded corners at the cursor (nothing while it is not loaded).
void appIconImage(float size);

}  // namespace port::platform
