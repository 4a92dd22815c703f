// The window framework without an engine: client areas and the scroll-bar cascade, offset clamps,
// first-hit routing and drag scrolling, inertia, mouse thumb dragging, the window store (kinds,
// pending windows, results, fan-out, the waiting flag, threads) and the notched slider.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "game/GameHooks.h"
#include "game/ui/NotchedSlider.h"
#include "game/ui/Window.h"
#include "game/ui/WindowStore.h"

namespace {

std::vector<std::string> g_log;

// An element that notes what reaches it and answers as told.
class Probe : public UI::WindowElement {
 public:
  Probe(std::string name, int x, int y, int w, int h, bool takes = true)
      : WindowElement(x, y, w, h), name_(std::move(name)), takes_(takes) {}
  void render(midp::Graphics*, int a, int b) override { g_log.push_back(name_ + " draw " + at(b, a)); }
  bool pointerPressed(int x, int y, int) override { return note("press", x, y); }
  bool pointerReleased(int x, int y, int) override { return note("release", x, y); }
  bool pointerDragged(int x, int y, int) override { return note("drag", x, y); }

 private:
  static std::string at(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  bool note(const char* what, int x, int y) {
    g_log.push_back(name_ + " " + what + " " + at(x, y));
    return takes_;
  }
  std::string name_;
  bool takes_;
};

// A window that notes its events, steps and draws.
class LogWindow : public UI::Window {
 public:
  LogWindow(std::string name, int x, int y, int w, int h) : Window(x, y, w, h), name_(std::move(name)) {}
  explicit LogWindow(std::string name) : name_(std::move(name)) {}
  bool pointerPressed(int x, int y, int p) override { return note("press", x, y), Window::pointerPressed(x, y, p); }
  bool pointerReleased(int x, int y, int p) override { return note("release", x, y), Window::pointerReleased(x, y, p); }
  bool pointerDragged(int x, int y, int p) override { return note("drag", x, y), Window::pointerDragged(x, y, p); }
  void update(int dt) override {
    g_log.push_back(name_ + " update " + std::to_string(dt));
    Window::update(dt);
  }
  void render(midp::Graphics*) override { g_log.push_back(name_ + " draw"); }
  ~LogWindow() override { g_log.push_back(name_ + " deleted"); }

 private:
  void note(const char* what, int x, int y) {
    g_log.push_back(name_ + " " + what + " " + std::to_string(x) + "," + std::to_string(y));
  }
  std::string name_;
};

void setMouse(bool mouse) {
  InputHooks h = inputHooks();
  h.pointerMouse = mouse ? +[] { return true; } : +[] { return false; };
  registerGameHooks(h);
}

struct MouseOff : ::testing::Test {
  void SetUp() override { g_log.clear(); }
  void TearDown() override { resetGameHooks(); }
};

// ---- client area

TEST(ClientArea, BarsCascadeAsTheContentNeeds) {
  struct Row {
    const char* what;
    int w, h;                   // window
    std::vector<int> elements;  // x, y, w, h …
    int clientW, clientH, maxX, maxY;
    bool vbar, hbar;
  } const rows[] = {
      {"fits", 300, 200, {0, 0, 100, 50}, 280, 180, 0, 0, false, false},
      {"exactly fills", 300, 200, {0, 0, 275, 175}, 280, 180, 0, 0, false, false},
      {"tall: vertical bar only", 300, 200, {0, 0, 100, 300}, 264, 180, 0, 125, true, false},
      {"tall and nearly wide: the bar's width asks for a horizontal one", 300, 200, {0, 0, 270, 300}, 264, 170, 11,
       135, true, true},
      {"wide: horizontal bar only", 300, 200, {0, 0, 400, 100}, 280, 170, 125, 0, false, true},
      {"wide and nearly tall: both", 300, 200, {0, 0, 400, 170}, 264, 170, 141, 5, true, true},
      // The second element's new layout starts again from the full width: an existing bar is kept, not
      // subtracted again.
      {"two elements, the larger extents count", 300, 200, {0, 0, 50, 250, 200, 0, 50, 10}, 280, 180, 0, 75, true,
       false},
      {"negative size: empty client area", -50, -40, {}, 0, 0, 0, 0, false, false},
      {"negative size with content", -50, -40, {0, 0, 10, 10}, 0, 0, 15, 15, true, true},
      {"element outside the client area (negative place)", 300, 200, {-500, -500, 10, 10}, 280, 180, 0, 0, false,
       false},
  };
  for (auto const& r : rows) {
    UI::Window w(5, 7, r.w, r.h);
    for (size_t i = 0; i + 3 < r.elements.size(); i += 4)
      w.addElement(new Probe("e", r.elements[i], r.elements[i + 1], r.elements[i + 2], r.elements[i + 3]));
    SCOPED_TRACE(r.what);
    EXPECT_EQ(w.getClientX(), 15);
    EXPECT_EQ(w.getClientY(), 17);
    EXPECT_EQ(w.getClientWidth(), r.clientW);
    EXPECT_EQ(w.getClientHeight(), r.clientH);
    EXPECT_EQ(w.getClientMaxX(), r.maxX);
    EXPECT_EQ(w.getClientMaxY(), r.maxY);
    EXPECT_EQ(w.getVerticalBar() != nullptr, r.vbar);
    EXPECT_EQ(w.getHorizontalBar() != nullptr, r.hbar);
  }
}

TEST(ClientArea, BarsSitAtTheClientEdgesAndTheFullScreenWindowHasItsDefaults) {
  UI::Window full;
  EXPECT_EQ(full.getX(), 0);
  EXPECT_EQ(full.getWidth(), 1024);
  EXPECT_EQ(full.getHeight(), 768);
  EXPECT_EQ(full.getClientWidth(), 1004);
  EXPECT_EQ(full.getClientHeight(), 748);
  EXPECT_TRUE(full.deleteOnClosed());
  EXPECT_FALSE(full.contains(0, 10)) << "the left border line is outside";
  EXPECT_FALSE(full.contains(10, 0)) << "the top border line is outside";
  EXPECT_TRUE(full.contains(1, 1));
  EXPECT_FALSE(full.contains(1024, 1));

  UI::Window w(0, 0, 300, 200);
  w.addElement(new Probe("e", 0, 0, 270, 300));
  ASSERT_NE(w.getVerticalBar(), nullptr);
  ASSERT_NE(w.getHorizontalBar(), nullptr);
  EXPECT_EQ(w.getVerticalBar()->getX(), 264);
  EXPECT_EQ(w.getVerticalBar()->getY(), 0);
  EXPECT_EQ(w.getVerticalBar()->getWidth(), 16);
  EXPECT_EQ(w.getVerticalBar()->getHeight(), 180);
  EXPECT_EQ(w.getHorizontalBar()->getY(), 170);
  EXPECT_EQ(w.getHorizontalBar()->getWidth(), 264);
  EXPECT_EQ(w.getHorizontalBar()->getHeight(), 10);

  // Content size is never lowered, not even by taking the element out again.
  UI::WindowElement* e = w.getElement(0);
  EXPECT_EQ(w.removeElement(e), e);
  EXPECT_EQ(w.removeElement(e), nullptr);
  EXPECT_EQ(w.getContentHeight(), 305);
  EXPECT_EQ(w.getElement(0), nullptr);
  EXPECT_EQ(w.getElement(-1), nullptr);
  delete e;
}

TEST(ClientArea, OffsetsStayWithinTheirRange) {
  UI::Window w(0, 0, 300, 200);
  w.addElement(new Probe("e", 0, 0, 100, 300));  // max y 125
  struct Row {
    int set, want;
  } const rows[] = {{50, 0}, {-10000, -125}, {-30, -30}, {0, 0}, {-125, -125}, {-126, -125}};
  for (auto const& r : rows) {
    w.setClientOffsetY(r.set);
    EXPECT_EQ(w.getClientOffsetY(), r.want) << r.set;
  }
  w.setClientOffsetX(-40);
  EXPECT_EQ(w.getClientOffsetX(), 0) << "nothing to scroll across";
}

// ---- routing

TEST_F(MouseOff, FirstHitRoutingOverlapsAndGapsStartDragScrolling) {
  UI::Window w(0, 0, 300, 200);
  w.addElement(new Probe("a", 0, 0, 100, 40, false));  // refuses
  w.addElement(new Probe("c", 50, 10, 100, 40));       // overlaps a
  w.addElement(new Probe("b", 0, 50, 100, 40));
  w.addElement(new Probe("tall", 200, 0, 20, 400));    // gives a vertical bar
  // Window coordinates: the client area starts at margin 10.
  EXPECT_FALSE(w.pointerPressed(70, 30, 0)) << "a refuses and c, under it too, is not asked";
  EXPECT_EQ(g_log, (std::vector<std::string>{"a press 60,20"}));
  g_log.clear();
  EXPECT_TRUE(w.pointerPressed(30, 75, 0));
  EXPECT_EQ(g_log, (std::vector<std::string>{"b press 20,15"}));
  g_log.clear();
  EXPECT_FALSE(w.pointerPressed(10, 50, 0)) << "y 50 is on b's top line: a gap reaches no row";
  EXPECT_TRUE(g_log.empty());
  // The gap's press started drag scrolling: the content follows the pointer.
  w.pointerDragged(10, 30, 0);
  EXPECT_EQ(w.getClientOffsetY(), -20);
  EXPECT_TRUE(g_log.empty()) << "the drag at client (0, 20) hits no element: the edge line is outside a";
  w.pointerDragged(10, 500, 0);
  EXPECT_EQ(w.getClientOffsetY(), 0);
  // Scrolled, elements are hit where they are shown.
  w.setClientOffsetY(-50);
  g_log.clear();
  EXPECT_TRUE(w.pointerReleased(30, 25, 0));
  EXPECT_EQ(g_log, (std::vector<std::string>{"b release 20,15"}));
}

TEST_F(MouseOff, AWindowThatFitsIgnoresDragScrolling) {
  UI::Window w(0, 0, 300, 200);
  w.addElement(new Probe("a", 0, 0, 100, 40));
  w.pointerPressed(200, 150, 0);
  w.pointerDragged(100, 20, 0);
  EXPECT_EQ(w.getClientOffsetX(), 0);
  EXPECT_EQ(w.getClientOffsetY(), 0);
}

// ---- inertia

TEST(Inertia, ADragsSpeedCoastsAndFrictionStopsIt) {
  struct Row {
    const char* what;
    int from, to;           // offset during the measured frame
    std::vector<int> path;  // offsets after each coasting frame of 125 ms
  } const rows[] = {
      {"upwards", 0, -50, {-75, -87, -93, -96, -97, -97}},
      {"downwards", -100, -50, {-25, -13, -7, -4, -3, -3}},
      {"into the end: held at the range", -400, -450, {-475, -485, -485}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    UI::Window w(0, 0, 300, 200);
    w.addElement(new Probe("e", 0, 0, 100, 660));  // max y 485
    UI::ScrollBar* bar = w.getVerticalBar();
    ASSERT_NE(bar, nullptr);
    w.setClientOffsetY(r.from);
    bar->setScrolling(true);
    w.setClientOffsetY(r.to);
    bar->update(125);
    EXPECT_FLOAT_EQ(std::fabs(bar->getVelocity()), 200.0f) << "400 measured, less 4 × |v| × t";
    bar->setScrolling(false);
    for (int expected : r.path) {
      bar->update(125);
      EXPECT_EQ(w.getClientOffsetY(), expected);
    }
    for (int i = 0; i < 40 && bar->getVelocity() != 0; ++i) bar->update(125);
    EXPECT_EQ(bar->getVelocity(), 0.0f) << "stops once within ±0.001";
    const int rest = w.getClientOffsetY();
    bar->update(125);
    EXPECT_EQ(w.getClientOffsetY(), rest);
    bar->update(0);
    EXPECT_EQ(bar->getVelocity(), 0.0f) << "a frame without time changes nothing";
  }
}

// ---- thumb

TEST_F(MouseOff, ATrackClickCentresTheThumbWithAMouseAndTouchScrollsInstead) {
  // Client 264 × 180 with a 16-wide bar at x 264; max y 325; thumb 180/505 of 180 ≈ 64.2 long.
  auto make = [] {
    auto* w = new UI::Window(0, 0, 300, 200);
    w->addElement(new Probe("e", 0, 0, 100, 500));
    return w;
  };
  const float thumb = 180.0f / 505.0f * 180.0f, travel = 180.0f - thumb;
  {
    setMouse(true);
    std::unique_ptr<UI::Window> w(make());
    UI::thumbPressed(280, 110);
    EXPECT_TRUE(w->pointerPressed(280, 110, 0)) << "client (270, 100): on the track below the thumb";
    const float top = travel * static_cast<float>(-w->getClientOffsetY()) / 325.0f;
    EXPECT_NEAR(top + thumb / 2, 100.0f, 1.0f) << "the thumb's middle under the pointer";
    EXPECT_EQ(UI::thumbWindow(), w.get());
    // Dragging moves the thumb with the pointer; the bar's band is 10 wider on each side.
    EXPECT_TRUE(UI::thumbMoved(280, 130, false));
    const float moved = travel * static_cast<float>(-w->getClientOffsetY()) / 325.0f;
    EXPECT_NEAR(moved - top, 20.0f, 1.0f);
    EXPECT_TRUE(UI::thumbMoved(280, 130, true)) << "the release is used up too";
    EXPECT_EQ(UI::thumbWindow(), nullptr);
    EXPECT_FALSE(UI::thumbMoved(280, 140, false));
    // The band: 10 left of the bar still grabs, 11 does not.
    UI::thumbPressed(264, 50);
    EXPECT_TRUE(w->pointerPressed(264, 50, 0));
    UI::thumbPressed(263, 50);
    EXPECT_FALSE(w->pointerPressed(263, 50, 0));
    // Grabbing the thumb itself keeps the grip: no jump.
    w->setClientOffsetY(0);
    UI::thumbPressed(280, 20);
    EXPECT_TRUE(w->pointerPressed(280, 20, 0));
    EXPECT_EQ(w->getClientOffsetY(), 0);
    UI::thumbMoved(280, 40, false);
    EXPECT_NEAR(travel * static_cast<float>(-w->getClientOffsetY()) / 325.0f, 20.0f, 1.0f);
    w.reset();
    EXPECT_EQ(UI::thumbWindow(), nullptr) << "a deleted window is forgotten";
  }
  {
    setMouse(false);
    std::unique_ptr<UI::Window> w(make());
    UI::thumbPressed(280, 110);
    EXPECT_FALSE(w->pointerPressed(280, 110, 0)) << "touch never grabs";
    EXPECT_EQ(w->getClientOffsetY(), 0);
    w->pointerDragged(280, 60, 0);
    EXPECT_EQ(w->getClientOffsetY(), -50) << "the press scrolls by dragging instead";
  }
}

// ---- store

TEST_F(MouseOff, KindsWithoutAWindowGiveNullAndPushedWindowsOpenAtTheNextUpdate) {
  UI::WindowStore store;
  for (int kind : {5, 6, 16, 17, 36, -1, 1000}) EXPECT_EQ(store.createWindow(kind, 0, 0, 10, 10), nullptr) << kind;
  store.update(16);
  EXPECT_EQ(store.getWindowCount(), 0);
  UI::Window* plain = store.createWindow(UI::WindowStore::WINDOW, 100, 50, 200, 100);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->getX(), 100);
  EXPECT_EQ(plain->getClientWidth(), 180);
  ASSERT_NE(dynamic_cast<UI::WindowWithBackground*>(store.createWindow(1, 0, 0, 50, 50)), nullptr);
  EXPECT_EQ(store.getWindowCount(), 0) << "pending until the next update";
  store.update(16);
  EXPECT_EQ(store.getWindowCount(), 2);
}

TEST_F(MouseOff, WindowsPushedInOneFrameDrawInPushOrderAndTheLastToCloseGivesTheResult) {
  UI::WindowStore store;
  auto* a = new LogWindow("a");
  auto* b = new LogWindow("b");
  auto* c = new LogWindow("c");
  store.pushWindow(a);
  store.pushWindow(b);
  store.pushWindow(c);
  store.update(16);
  EXPECT_EQ(g_log, std::vector<std::string>{}) << "a window's first step is in the frame after it opens";
  store.render(nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a draw", "b draw", "c draw"}));
  g_log.clear();
  a->close(2);
  a->setDeleteOnClosed(false);
  c->close(3);
  store.update(20);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a update 20", "b update 20", "c update 20", "c deleted"}));
  EXPECT_EQ(store.getWindowResult(), 3) << "the last in list order";
  EXPECT_EQ(store.getWindowCount(), 1);
  EXPECT_FALSE(store.contains(a));
  EXPECT_EQ(a->getWindowResult(), 2) << "kept by its owner";
  store.clearWindowResult();
  EXPECT_EQ(store.getWindowResult(), 0);
  a->clearClosed();
  store.pushWindow(a);
  store.update(16);
  EXPECT_TRUE(store.contains(a)) << "a kept window shown again";
}

TEST_F(MouseOff, EveryWindowUnderThePointGetsTheEventOldestFirst) {
  UI::WindowStore store;
  store.pushWindow(new LogWindow("full"));
  store.pushWindow(new LogWindow("small", 100, 100, 200, 100));
  store.update(16);
  g_log.clear();
  store.pointerPressed(150, 120, 0);
  store.pointerReleased(50, 50, 0);
  EXPECT_TRUE(g_log.empty()) << "nothing of the windows runs before the game thread's update";
  store.update(16);
  EXPECT_EQ(g_log, (std::vector<std::string>{"full press 150,120", "small press 50,20", "full release 50,50",
                                             "full update 16", "small update 16"}));
}

TEST_F(MouseOff, AThumbDragReachesNoWindow) {
  setMouse(true);
  UI::WindowStore store;
  auto* below = new LogWindow("below");
  auto* scroller = new UI::Window(0, 0, 300, 200);
  scroller->addElement(new Probe("e", 0, 0, 100, 500));
  store.pushWindow(below);
  store.pushWindow(scroller);
  store.update(16);
  g_log.clear();
  store.pointerPressed(280, 110, 0);
  store.pointerDragged(280, 150, 0);
  store.pointerReleased(280, 150, 0);
  store.update(16);
  EXPECT_EQ(g_log, (std::vector<std::string>{"below press 280,110", "below update 16"}))
      << "the press reaches every window; the thumb's drag and release none";
  EXPECT_LT(scroller->getClientOffsetY(), 0);
}

TEST_F(MouseOff, WhileWaitingForTheMainThreadEventsAreDroppedWhenTheyArrive) {
  UI::WindowStore store;
  store.pushWindow(new LogWindow("w"));
  store.update(16);
  g_log.clear();
  store.setWaitingForMainThread();
  store.setWaitingForMainThread();  // counted once
  store.pointerPressed(10, 10, 0);
  store.pointerDragged(11, 11, 0);
  store.unsetWaitingForMainThread();
  EXPECT_FALSE(store.isWaitingForMainThread());
  store.pointerReleased(12, 12, 0);
  store.unsetWaitingForMainThread();
  store.update(16);
  EXPECT_EQ(g_log, (std::vector<std::string>{"w release 12,12", "w update 16"}))
      << "the press and drag were dropped on arrival, not when the game thread looked";
}

// Windows pushed from several threads while pointer events arrive from another and the game thread
// steps and draws: every window opens once, and every event is handed on once, to the windows
// open at the time (the first one, open from the start, counts them all).
TEST_F(MouseOff, PushesFromThreadsWhilePointerEventsArrive) {
  static std::atomic<int> s_first{0}, s_later{0};
  class Counting : public UI::Window {
   public:
    explicit Counting(std::atomic<int>* count) : count_(count) {}
    bool pointerPressed(int, int, int) override { return ++*count_, true; }

   private:
    std::atomic<int>* count_;
  };
  s_first = 0, s_later = 0;
  UI::WindowStore store;
  store.pushWindow(new Counting(&s_first));
  store.update(16);
  constexpr int kPushers = 3, kEach = 50, kEvents = 400;
  std::atomic<int> running{kPushers + 1};
  std::vector<std::thread> threads;
  for (int t = 0; t < kPushers; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) store.pushWindow(new Counting(&s_later));
      --running;
    });
  threads.emplace_back([&] {
    for (int i = 0; i < kEvents; ++i) store.pointerPressed(5, 5, 0);
    --running;
  });
  while (running.load() > 0) {
    store.update(16);
    store.render(nullptr);
  }
  for (auto& t : threads) t.join();
  store.update(16);
  EXPECT_EQ(store.getWindowCount(), 1 + kPushers * kEach);
  EXPECT_EQ(s_first.load(), kEvents);
  EXPECT_LE(s_later.load(), kEvents * kPushers * kEach);
  const int before = s_later.load();
  store.pointerPressed(5, 5, 0);
  store.update(16);
  EXPECT_EQ(s_later.load() - before, kPushers * kEach) << "one more press reaches every pushed window";
}

// ---- notched slider

UI::NotchedSlider* slider(int count, bool looped, int notch = 100) {
  auto* s = new UI::NotchedSlider();
  s->setDimensions(notch, 60);
  s->setNotchWidth(notch);
  s->setLooped(looped);
  for (int i = 0; i < count; ++i) s->addItem(new UI::NotchedItemStringId(2100 + i));
  return s;
}

// Runs frames of 16 ms until the slider rests; the notches selected on the way.
std::vector<int> settle(UI::NotchedSlider& s, int limit = 600) {
  std::vector<int> seen{s.getSelectedNotch()};
  for (int i = 0; i < limit && (i == 0 || !(s.isIdle() && s.getTargetNotch() == -1)); ++i) {
    s.update(16);
    if (s.getSelectedNotch() != seen.back()) seen.push_back(s.getSelectedNotch());
  }
  return seen;
}

TEST(NotchedSlider, FlicksCoastThroughNotchesAndSettleExactlyOnACentre) {
  struct Row {
    const char* what;
    bool looped;
    int perFrame;  // pixels dragged per 16 ms frame, for 3 frames
    int minNotches;
  } const rows[] = {
      {"slow drag", false, -10, 0},
      {"flick forward", false, -60, 2},
      {"flick forward, looped", true, -60, 2},
      {"flick back, looped: wraps", true, 60, 2},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    std::unique_ptr<UI::NotchedSlider> s(slider(8, r.looped));
    if (!r.looped) s->setStripPosition(350);  // notch 3
    s->update(16);
    const int start = s->getSelectedNotch();
    int x = 500;
    s->pointerPressed(x, 30, 0);
    for (int i = 0; i < 3; ++i) {
      x += r.perFrame;
      EXPECT_TRUE(s->pointerDragged(x, 30, 0));
      s->update(16);
    }
    EXPECT_TRUE(s->pointerReleased(x, 30, 0));
    s->update(16);  // a drag only measures: the selection catches up in the first frame after it
    std::vector<int> seen = settle(*s);
    ASSERT_TRUE(s->isIdle());
    EXPECT_FLOAT_EQ(s->getPosition(), static_cast<float>(s->getSelectedNotch() * 100 + 50));
    EXPECT_NE(s->getSelectedItem(), nullptr);
    for (size_t i = 1; i < seen.size(); ++i) {
      const int step = (seen[i] - seen[i - 1] + 8) % 8;
      EXPECT_TRUE(step == 1 || step == 7) << "the selection follows every notch it crosses";
    }
    const int moved = std::min((s->getSelectedNotch() - start + 8) % 8, (start - s->getSelectedNotch() + 8) % 8);
    EXPECT_GE(moved, r.minNotches);
  }
}

TEST(NotchedSlider, AReleaseWithoutMovementSettlesIntoTheNotchItIsOver) {
  for (float offset : {-30.0f, -3.0f, 20.0f, 45.0f}) {
    std::unique_ptr<UI::NotchedSlider> s(slider(5, false));
    s->setStripPosition(250 + offset);
    s->pointerPressed(10, 10, 0);
    s->pointerReleased(10, 10, 0);
    settle(*s, 200);
    EXPECT_TRUE(s->isIdle()) << offset;
    EXPECT_EQ(s->getSelectedNotch(), 2) << offset;
    EXPECT_EQ(s->getPosition(), 250.0f) << offset;
  }
}

TEST(NotchedSlider, GlidesTakeTheShortWayAcrossTheSeam) {
  std::unique_ptr<UI::NotchedSlider> s(slider(5, true));
  s->setTargetNotch(4);
  settle(*s);
  ASSERT_EQ(s->getSelectedNotch(), 4);
  s->next();
  EXPECT_EQ(s->getTargetNotch(), 0);
  std::vector<int> seen = settle(*s);
  EXPECT_EQ(seen, (std::vector<int>{4, 0})) << "forward across the seam, not back through 3, 2, 1";
  EXPECT_EQ(s->getPosition(), 50.0f);
  s->prev();
  EXPECT_EQ(s->getTargetNotch(), 4);
  EXPECT_EQ(settle(*s), (std::vector<int>{0, 4}));

  // Not looped: arrows stop at the ends; a drag past the first notch holds it centred.
  std::unique_ptr<UI::NotchedSlider> n(slider(3, false));
  n->update(16);
  EXPECT_FALSE(n->canPrev());
  EXPECT_TRUE(n->canNext());
  n->prev();
  EXPECT_EQ(n->getTargetNotch(), 0);
  n->pointerPressed(0, 0, 0);
  n->pointerDragged(400, 0, 0);
  EXPECT_EQ(n->getPosition(), 50.0f);
  EXPECT_EQ(n->getTargetNotch(), -1) << "a drag cancels a glide";
  n->pointerReleased(400, 0, 0);
  settle(*n);
  EXPECT_EQ(n->getSelectedNotch(), 0);
  n->next();
  n->next();
  EXPECT_EQ(n->getTargetNotch(), 2);
  n->next();
  EXPECT_EQ(n->getTargetNotch(), 2);
  EXPECT_EQ(settle(*n), (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(n->canNext());
  EXPECT_EQ(n->getPosition(), 250.0f);
}

TEST(NotchedSlider, AnEmptySliderDoesNothing) {
  UI::NotchedSlider empty;
  empty.setNotchWidth(100);
  empty.update(16);
  empty.render(nullptr, 0, 0);
  EXPECT_FALSE(empty.pointerPressed(1, 1, 0));
  EXPECT_FALSE(empty.pointerDragged(50, 1, 0));
  EXPECT_FALSE(empty.pointerReleased(50, 1, 0));
  empty.next();
  empty.prev();
  EXPECT_EQ(empty.getSelectedItem(), nullptr);
  EXPECT_EQ(empty.getTargetNotch(), -1);
  std::unique_ptr<UI::NotchedSlider> noWidth(slider(3, true, 0));
  noWidth->update(16);
  noWidth->pointerDragged(10, 0, 0);
  EXPECT_EQ(noWidth->getSelectedItem(), nullptr);
}

}  // namespace
