#pragma once
// The editor's scripted demos: OSTREL_EDITOR_* variables drive the editor inside its frame loop
// (see DemoRunner.h), and what they read of it and set in it.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>

#include "editor/Selection.h"

struct SDL_Renderer;

namespace port::editor {

class Editor;

// Runs the editor as run does, with the scripted demos the environment asks for.
int runWithDemos(const std::string& id, const char* argv0);

// The milliseconds the demos time their waits by: SDL_GetTicks unless a test sets its own clock
// (nullptr puts SDL_GetTicks back).
void setDemoClock(std::function<uint32_t()> clock);
uint32_t demoNow();
// The renderer's picture of the GUI's display (times its framebuffer scale) as a BMP file; false
// when it could not be read or written.
bool saveShot(SDL_Renderer* renderer, ImGuiIO const& io, const char* path);

// What the demos print of the editor and how they set its view and tools.
std::string demoSelected(Editor const& e);
std::string demoBoxText(Editor const& e);
ImVec2 demoBoxPoint(Editor const& e, float fx, float fy);
void demoFit(Editor& e, const char* text);
std::string demoDish(Editor const& e, int n);
std::string demoSelName(Editor const& e);
std::string demoCounts(Editor const& e);
ImVec2 demoGroupPoint(Editor const& e, Kind kind);
bool demoSelectBlock(Editor& e);
int demoPieceTool(Editor& e);
void demoMusic(Editor& e);

}  // namespace port::editor
