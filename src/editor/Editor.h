#pragma once
// The level editor, run in this process.
#include <functional>
#include <memory>
#include <string>

struct SDL_Renderer;

namespace port::editor {

class Editor;

// Something that drives the editor from inside its frame loop besides the user (the scripted
// demos): it acts after each frame is drawn, before it is shown, and may end the loop.
class LoopScript {
 public:
  virtual ~LoopScript() = default;
  // One frame's steps; sets *quit and *exitCode as it ends.
  virtual void afterFrame(Editor& e, SDL_Renderer* renderer, bool* quit, int* exitCode) = 0;
  // Once a frame after the test-run child was polled (testEnded: none is running): true ends the loop.
  virtual bool endsLoop(Editor& e, bool testEnded) = 0;
};

// Runs the editor on the level with that id (a new level when empty); the exit status. script,
// when given, is called once the level is open and makes what drives the loop besides the user.
int run(const std::string& id, const char* argv0,
        std::function<std::unique_ptr<LoopScript>()> const& script = nullptr);
// --editor-check: reads, rewrites and checks every chapter map of the game copy, a line each on
// standard output; 0 when every map passed, 1 on any failure or when no map was found.
int selfCheck();

}  // namespace port::editor
