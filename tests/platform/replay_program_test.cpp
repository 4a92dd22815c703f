// A run recorded by the real program under the test's X server, driven by a script through the title
// menu into the level, where the pause key pauses the race start and resumes it, and taps land:
// then replayed from a fresh start. Each replay goes straight into
// the recorded level, plays the recorded frames with the same per-frame trace (which carries what
// the input changed) and quits by itself. A recording that lost its input replays differently.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/program/Program.h"
#include "support/wait/WaitUntil.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  int status = -1;
  std::string err;
};

bool hasX() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

long lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class Program {
 public:
  Program() {
    gamecopy::makeDirs(tmp_ / "home");
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    gamecopy::addGameScreenData(copy);  // the menus' ribbons: the pause menu sways
    copy_ = copy.writeApp(tmp_.path());
    // Focus comes and goes under a bare X server: it may not pause the run.
    gamecopy::writeFile(tmp_ / "data/settings.json", "{\"pause_on_focus_loss\": \"off\"}\n");
  }
  std::string path(const std::string& name) const { return tmp_ / name; }

  // Starts the program under the test's X server, through the one helper that ends it with the
  // test; its log goes to standard error in the folder named by tag.
  testsupport::ProgramChild& start(const Env& env, const std::string& tag) {
    testsupport::ProgramOptions o;
    o.program = CORVANTA_EXE;
    o.display = std::getenv("DISPLAY");
    o.folder = tmp_ / tag;
    o.game = copy_;
    // One player folder for the recording and its replays.
    o.env = {{"HOME", tmp_ / "home"},
             {"OSTREL_DATA", tmp_ / "data"},
             // A small window: the canvas and its input stay 1024 × 768, the frames come faster.
             {"OSTREL_WINDOW_SIZE", "512x384"}};
    o.env.insert(o.env.end(), env.begin(), env.end());
    children_.push_back(std::make_unique<testsupport::ProgramChild>());
    children_.back()->start(o);
    return *children_.back();
  }

  // Waits for the program to end (bounded: one that does not is ended and reported).
  static int wait(testsupport::ProgramChild& child) {
    const int status = child.wait(std::chrono::seconds(120));
    if (status < 0) {
      child.stop();
      ADD_FAILURE() << "the program did not end";
      return -1;
    }
    return testsupport::exitStatusOf(status);
  }

  // Replays at once, each of its recording into its trace.
  std::vector<Outcome> replay(const std::vector<std::string>& runs, const std::vector<std::string>& traces) {
    std::vector<testsupport::ProgramChild*> started;
    for (size_t k = 0; k < traces.size(); ++k)
      started.push_back(
          &start({{"OSTREL_REPLAY", runs[k]}, {"OSTREL_TRACE", traces[k]}}, "replay-" + std::to_string(k)));
    std::vector<Outcome> out;
    for (testsupport::ProgramChild* child : started) {
      const int status = wait(*child);
      out.push_back({status, child->log()});
    }
    return out;
  }

 private:
  gamecopy::TempDir tmp_;
  std::string copy_;
  std::vector<std::unique_ptr<testsupport::ProgramChild>> children_;
};

// The scene's state in a trace line of the level ("FRAME X Y Z STATE SEED SCENE VIEW POINTERS TILT").
int sceneState(const std::string& line) {
  std::istringstream in(line);
  std::string f[7];
  for (auto& w : f) in >> w;
  return f[1] == "-" || f[6].empty() ? -1 : std::atoi(f[6].c_str());
}

// Taps on the first ribbon into the level and through its loading screen and fly-over; then in the
// race start the pause key (pause), a tap that is no ribbon of the pause menu, the pause key again
// (resume), a tap, and once more pause and resume.
std::string script() {
  const int rx = gamecopy::ribbonButtonX(0) + 80, ry = gamecopy::RIBBON_BUTTON_TOP + 20;
  std::string s;
  auto step = [&](double at, const std::string& what) {
    s += (s.empty() ? "" : ",") + std::to_string(at) + ":" + what;
  };
  step(1.5, "until:menu");
  for (int i = 0; i < 8; ++i) step(1.5 + 0.5 * i, "tap@" + std::to_string(rx) + "/" + std::to_string(ry));
  // The level's steps wait for the phase they belong to: the recording steps the game by frames,
  // which a loaded machine makes slower than the input clock.
  step(5.9, "until:countdown");
  const char* level[] = {"Escape", "tap@500/320", "Escape", "tap@500/350", "Escape", "Escape"};
  for (int i = 0; i < 6; ++i) {
    step(6.0 + 0.9 * i, level[i]);
    if (i == 0 || i == 4) step(6.05 + 0.9 * i, "until:pause");
  }
  step(11.6, "tap@520/420");
  return s;
}

std::string seedOf(const std::string& line) {
  std::istringstream in(line);
  std::string w[6];
  for (auto& x : w) in >> x;
  return w[1] == "-" ? w[2] : w[5];
}

TEST(ReplayProgram, ARecordedRunWithPausesResumesAndTapsReplaysWithTheSameFramesAndLostInputShows) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  Program p;
  const std::string run = p.path("run"), traceRec = p.path("trace.rec");
  testsupport::ProgramChild& recording =
      p.start({{"OSTREL_RECORD", run}, {"OSTREL_TRACE", traceRec}, {"OSTREL_SCRIPT", script()}}, "record");
  // The last step, a second of frames after it, then a terminate.
  long linesAtLast = -1;
  testsupport::waitUntil(
      [&] {
        const long n = lineCount(gamecopy::readFile(traceRec));
        if (linesAtLast < 0 && contains(recording.log(), "сценарий: tap@520/420")) linesAtLast = n;
        return linesAtLast >= 0 && n >= linesAtLast + 60;
      },
      std::chrono::seconds(90));
  ::kill(recording.pid(), SIGTERM);
  const Outcome recorded{Program::wait(recording), recording.log()};
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  const std::string file = gamecopy::readFile(run);
  ASSERT_EQ(file.rfind("corvanta-run 1\n", 0), 0u) << file;
  EXPECT_TRUE(contains(file, "\nl 0 0 0\n")) << "the level (the first story level) is in the recording\n" << file;
  EXPECT_TRUE(contains(file, "\np ")) << "taps and swipes in the level\n" << file;
  // The pause key resumes through the pause menu's focus, or on its own without one.
  EXPECT_TRUE(contains(file, "\nf ") || contains(file, "\nr ")) << "a resume by the pause key\n" << file;
  const size_t endAt = file.rfind("\ne ");
  ASSERT_NE(endAt, std::string::npos) << file;
  const long frames = std::stol(file.substr(endAt + 3)) + 1;
  ASSERT_GT(frames, 60);

  // The trace shows what the input did: the race start paused and resumed, the engine's generator
  // drawn by the swaying pause menu.
  const std::string rec = gamecopy::readFile(traceRec);
  std::vector<int> states;
  for (const std::string& l : lines(rec))
    if (int s = sceneState(l); s >= 0 && (states.empty() || states.back() != s)) states.push_back(s);
  std::string seen;
  for (int s : states) seen += std::to_string(s) + " ";
  auto follows = [&](int a, int b) {
    for (size_t i = 0; i + 1 < states.size(); ++i)
      if (states[i] == a && states[i + 1] == b) return true;
    return false;
  };
  EXPECT_TRUE(follows(3, 8)) << "paused in the race start: " << seen;
  EXPECT_TRUE(follows(8, 3)) << "resumed: " << seen;
  std::set<std::string> seeds;
  for (const std::string& l : lines(rec)) seeds.insert(seedOf(l));
  EXPECT_GT(seeds.size(), 1u) << "the pause menu's ribbons sway on the engine's generator";

  // Replayed, and three recordings made from it: one without its pointer lines, one without its
  // focus keys and resumes (the trace tells both), and one cut in the middle of a line without its
  // end line (the reader skips the broken line with one line of log and plays on to 300 frames past
  // the last whole event). All at once.
  std::vector<std::string> runs = {run}, traces = {p.path("trace.replay")};
  struct Lost {
    const char* what;
    std::string drop;
  };
  const Lost lost[] = {{"no pointer lines", "p"}, {"no focus keys or resumes", "fr"}};
  for (const Lost& c : lost) {
    std::string kept;
    for (const std::string& l : lines(file))
      if (l.empty() || c.drop.find(l[0]) == std::string::npos) kept += l + "\n";
    ASSERT_NE(kept, file) << c.what;
    runs.push_back(p.path("lost-" + c.drop));
    gamecopy::writeFile(runs.back(), kept);
    traces.push_back(runs.back() + ".trace");
  }
  // The first event may be any kind (a tilt can come in the same frame as the first tap).
  const size_t cut = file.find('\n', file.find("\nl ") + 1);
  ASSERT_NE(cut, std::string::npos);
  ASSERT_LT(cut + 4, file.size());
  runs.push_back(p.path("cut"));
  gamecopy::writeFile(runs.back(), file.substr(0, cut + 4));
  traces.push_back(runs.back() + ".trace");

  const std::vector<Outcome> r = p.replay(runs, traces);
  for (size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(runs[k]);
    EXPECT_EQ(r[k].status, 0) << r[k].err;
    EXPECT_TRUE(contains(r[k].err, "проиграна до конца")) << r[k].err;
    const std::string trace = gamecopy::readFile(traces[k]);
    if (k == 0) {
      EXPECT_EQ(lineCount(trace), frames) << r[k].err;
      EXPECT_EQ(trace, rec) << "the replay is the recorded run";
    } else if (k < 3) {
      EXPECT_NE(trace, rec) << lost[k - 1].what << ": the lost input shows in the trace";
    }
  }
  size_t skipped = 0;
  for (const std::string& l : lines(r[3].err)) skipped += contains(l, "непонятная строка пропущена");
  EXPECT_EQ(skipped, 1u) << r[3].err;
  // Cut in its first event: none is left, and the replay plays frames 0 … 299.
  EXPECT_EQ(lineCount(gamecopy::readFile(traces[3])), 300);
}

}  // namespace
