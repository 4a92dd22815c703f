#pragma once
// The editor's scripted demos: OSTREL_EDITOR_* variables drive the editor inside its frame loop,
// print what they saw to standard error and decide the exit status; OSTREL_EDITOR_SHOT saves the
// screen as a BMP file.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include <imgui.h>

#include "editor/Editor.h"

namespace port::editor {

class DemoRunner : public LoopScript {
 public:
  // Reads the variables (once, after the level named on the command line is open).
  DemoRunner();
  // One frame's demo steps, after the GUI was drawn; sets *quit and *exitCode as the demos end.
  void afterFrame(Editor& e, SDL_Renderer* renderer, bool* quit, int* exitCode) override;
  // The main demo's run ends with the test run it started, or stops it after a bounded wait.
  bool endsLoop(Editor& e, bool testEnded) override;

 private:
  // The main demo has started its test run: the loop ends once that child has ended.
  bool waitsForTestRun() const { return mainDone_; }
  // How long the main demo waits for its test run, ms: a game played by nobody never finishes.
  static constexpr uint32_t kTestRunWait = 20000;
  // True, after stopping the test run, once it has run kTestRunWait since the first call (now in
  // the demo clock's milliseconds).
  bool testRunOverdue(Editor& e, uint32_t now);

  struct Demo {
    bool active = false;
    std::string value;
    int step = 0;
    int last = 0;
    bool done = false;
  };
  // Synthetic input for the GUI, handed over one event a frame.
  void post(std::function<void()> event);
  void mouseTo(ImVec2 p);
  void mouseButton(bool down, int button = 0);
  void ctrl(bool down);
  void fail(bool* quit, int* exitCode);
  void advance(Demo& d);
  bool makingLevel(Demo& d, Editor& e, const std::string& chapter, bool scratch, bool* quit, int* exitCode);
  bool idle(Editor const& e) const;
  bool oneShot(Demo& d, Editor const& e);
  void runMain(Editor& e, bool* quit, int* exitCode);
  void runL8(Editor& e, bool* quit, int* exitCode);
  void runL17(Editor& e, SDL_Renderer* renderer, bool* quit, int* exitCode);
  void runL20(Editor& e, bool* quit, int* exitCode);
  void runL41(Editor& e, bool* quit, int* exitCode);
  void runL46(Editor& e, bool* quit, int* exitCode);
  void runL48(Editor& e, bool* quit, int* exitCode);
  void runL52(Editor& e);
  void runL19(Editor& e, SDL_Renderer* renderer, bool* quit, int* exitCode);
  void runL29(Editor& e, bool* quit, int* exitCode);
  void runL33(Editor& e, bool* quit, int* exitCode);
  void runL44(Editor& e, bool* quit, int* exitCode);
  void runL45(Editor& e);
  void runL47(Editor& e);
  void runL49(Editor& e, bool* quit, int* exitCode);
  void runL58(Editor& e, bool* quit, int* exitCode);
  void runL59(Editor& e);
  void runL62(Editor& e);
  void runL63(Editor& e);
  void runL64(Editor& e);
  void closingShot(Editor& e, SDL_Renderer* renderer, bool* quit);

  std::string shot_;
  Demo main_;
  bool scratch_ = false;
  bool mainDone_ = false;
  bool testTimed_ = false;
  uint32_t testSince_ = 0;
  std::string chapter_;
  // OSTREL_EDITOR_DEMO_PIECE (0 when unset or not a number) and OSTREL_EDITOR_DEMO_L41_PICK.
  int piece_ = 0;
  bool l41Pick_ = false;
  Demo l8_, l17_, l20_, l41_, l46_, l48_, l52_;
  Demo l19_, l29_, l33_, l44_, l45_, l47_, l49_, l58_, l59_, l62_, l63_, l64_;
  int frameNo_ = 0;
  bool restart_ = false;
  float saved_[4] = {0, 0, 0, 0};
  std::deque<std::function<void()>> pending_;
};

}  // namespace port::editor
