// The runtime's display, displayables and canvas: notification sequences, key tables, repaint
// patterns, and painting through a real GL object.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"
#include "runtime/display/Display.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/HostView.h"
#include "runtime/lang/String.h"
#include "platform/window/Window.h"
#include "runtime/thread/Thread.h"
#include "support/glwindow/GLWindow.h"
#include "support/wait/WaitUntil.h"

using namespace std::chrono_literals;

namespace {
std::atomic<int> g_yields{0};

// Counts the runtime's yields: a displayable change that waits for a paint shows itself by yielding.
void countingYield() {
  g_yields.fetch_add(1);
  ostrel_on_yield();
}
}  // namespace

namespace {

// Everything the displayables of a test are told, in order.
struct Journal {
  std::mutex mu;
  std::vector<std::string> lines;
  void add(const std::string& s) {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(s);
  }
  bool has(const std::string& s) {
    std::lock_guard<std::mutex> lock(mu);
    return std::find(lines.begin(), lines.end(), s) != lines.end();
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }
};

class JournalCanvas : public midp::Canvas {
 public:
  JournalCanvas(Journal* j, std::string name) : j_(j), name_(std::move(name)) {}
  void showNotify() override { j_->add(name_ + " show"); }
  void hideNotify() override { j_->add(name_ + " hide"); }
  void sizeChanged(int w, int h) override {
    Canvas::sizeChanged(w, h);
    j_->add(name_ + " size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void orientationChanged(int o) override {
    Canvas::orientationChanged(o);
    j_->add(name_ + " orientation " + std::to_string(o));
  }
  void memoryWarning() override { j_->add(name_ + " memory"); }
  void paint(midp::Graphics* g) override {
    ++paints;
    lastGraphics = g;
    graphicsNeeded2D = g != nullptr && g->needs2DSetup();
    queuedAtPaint = midp::OpenGLESManager::queuedTextures();
    if (holdPaintUntil) {
      j_->add(name_ + " paint begins");
      inPaint = true;
      EXPECT_TRUE(testsupport::waitUntil(holdPaintUntil));
    }
    j_->add(name_ + " paint");
  }
  int paints = 0;
  midp::Graphics* lastGraphics = nullptr;
  bool graphicsNeeded2D = false;
  int queuedAtPaint = -1;
  // When set, the paint holds after "paint begins" until this answers true.
  std::function<bool()> holdPaintUntil;
  std::atomic<bool> inPaint{false};

 private:
  Journal* j_;
  std::string name_;
};

// A plain displayable, as the text box is.
class JournalDisplayable : public midp::Displayable {
 public:
  JournalDisplayable(Journal* j, std::string name) : j_(j), name_(std::move(name)) {}
  void showNotify() override { j_->add(name_ + " show"); }
  void hideNotify() override { j_->add(name_ + " hide"); }

 private:
  Journal* j_;
  std::string name_;
};

// The shell's host view as the display sees it: one frame is one refresh on the calling thread.
class FrameHostView : public midp::HostView {
 public:
  FrameHostView(int major, int minor, midp::GLES* gl) : major_(major), minor_(minor), gl_(gl) {}
  int getGLESMajorVersion() override { return major_; }
  int getGLESMinorVersion() override { return minor_; }
  midp::GLES* getGL() override { return gl_; }
  void draw() override {
    ++frames;
    if (display) display->refresh();
  }
  midp::Display* display = nullptr;
  int frames = 0;

 private:
  int major_, minor_;
  midp::GLES* gl_;
};

std::string text(midp::String* s) {
  if (s == nullptr) return "<null>";
  char buf[128] = {};
  for (int i = 0; i < s->length() && i < 127; ++i) buf[i] = static_cast<char>(s->charAt(i));
  return buf;
}

}  // namespace

class DisplayTest : public testgl::GameWindowTest {
 protected:
  void SetUp() override {
    GameWindowTest::SetUp();
    if (HasFatalFailure()) return;
    gl_.reset(midp::GLES::InstanceCachedGLES20());
    midp::OpenGLESManager::setGLES(gl_.get());
    host_ = std::make_unique<FrameHostView>(2, 0, gl_.get());
    display_ = new midp::DisplayIPhone(768, 1024, host_.get());
    midp::INCREF(display_);
    host_->display = display_;
    a_ = new JournalCanvas(&j_, "A");
    b_ = new JournalCanvas(&j_, "B");
    midp::INCREF(a_);
    midp::INCREF(b_);
  }
  void TearDown() override {
    if (display_ != nullptr) {
      display_->setCurrent(nullptr);
      midp::DECREF(a_);
      midp::DECREF(b_);
      midp::DECREF(display_);
    }
    midp::OpenGLESManager::flushDeletedTextures();
    midp::OpenGLESManager::setGLES(nullptr);
    gl_.reset();
    GameWindowTest::TearDown();
  }
  std::unique_ptr<midp::GLES> gl_;
  std::unique_ptr<FrameHostView> host_;
  midp::DisplayIPhone* display_ = nullptr;
  Journal j_;
  JournalCanvas* a_ = nullptr;
  JournalCanvas* b_ = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(DisplayTest, SetCurrentSequences) {
  EXPECT_EQ(midp::DisplayIPhone::getStaticDisplay(), display_);
  // Hidden display: sized and oriented, but not shown.
  display_->setCurrent(a_);
  EXPECT_EQ(j_.take(), (Lines{"A size 768x1024", "A orientation 0"}));
  EXPECT_EQ(a_->getDisplay(), display_);
  EXPECT_EQ(a_->getRefCount(), 2);  // the test's and the display's
  // Showing turns the display (the device reports landscape left) and shows the current one.
  display_->showNotify();
  EXPECT_EQ(j_.take(), (Lines{"A orientation 2", "A show"}));
  EXPECT_EQ(display_->getOrientation(), 2);
  display_->showNotify();
  EXPECT_EQ(j_.take(), Lines{}) << "a shown display is not shown again";
  // Shown display: the old one is hidden and detached, the new one shown.
  display_->setCurrent(b_);
  EXPECT_EQ(j_.take(), (Lines{"A hide", "B size 768x1024", "B orientation 2", "B show"}));
  EXPECT_EQ(a_->getDisplay(), nullptr);
  EXPECT_EQ(a_->getRefCount(), 1);
  // The same displayable again: nothing.
  display_->setCurrent(b_);
  EXPECT_EQ(j_.take(), Lines{});
  // Memory warnings go to the current one; hiding the display hides it.
  display_->memoryWarning();
  display_->hideNotify();
  display_->hideNotify();
  EXPECT_EQ(j_.take(), (Lines{"B memory", "B hide"}));
  // A hidden display still hides the old one on a change.
  display_->setCurrent(a_);
  EXPECT_EQ(j_.take(), (Lines{"B hide", "A size 768x1024", "A orientation 2"}));
  display_->showNotify();
  EXPECT_EQ(j_.take(), (Lines{"A show"})) << "same orientation: no orientationChanged";
  // Null empties the display; refresh then paints nothing and leaves deletions queued.
  display_->setCurrent(nullptr);
  EXPECT_EQ(j_.take(), (Lines{"A hide"}));
  EXPECT_EQ(display_->getCurrent(), nullptr);
  midp::OpenGLESManager::removeTexture(0);
  display_->refresh();
  EXPECT_EQ(a_->paints, 0);
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), 1);
  // A plain displayable is shown but never painted.
  JournalDisplayable* plain = new JournalDisplayable(&j_, "P");
  display_->setCurrent(plain);
  EXPECT_EQ(j_.take(), (Lines{"P show"}));
  display_->refresh();
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), 1);
  display_->setCurrent(nullptr);  // the display held the only reference
  EXPECT_EQ(j_.take(), (Lines{"P hide"}));
}

TEST_F(DisplayTest, OrientationChangesOnlyWhenTheValueDiffers) {
  display_->setOrientation(3);  // no current displayable: stored silently
  EXPECT_EQ(display_->getOrientation(), 3);
  display_->setCurrent(a_);
  j_.take();
  display_->setOrientation(3);
  display_->setOrientation(1);
  EXPECT_EQ(j_.take(), (Lines{"A orientation 1"}));
}

TEST_F(DisplayTest, TurnedSizesAndRectangles) {
  struct Case {
    int orientation;
    int width, height;
    int rect[4];
  } cases[] = {
      {0, 768, 1024, {10, 20, 30, 40}},
      {1, 768, 1024, {728, 964, 30, 40}},
      {2, 1024, 768, {708, 10, 40, 30}},
      {3, 1024, 768, {708, 10, 40, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    a_->sizeChanged(768, 1024);
    a_->orientationChanged(c.orientation);
    EXPECT_EQ(a_->getWidth(), c.width);
    EXPECT_EQ(a_->getHeight(), c.height);
    int r[4] = {10, 20, 30, 40};
    a_->transformRect(r);
    EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>(c.rect, c.rect + 4));
  }
}

TEST(CanvasKeys, GameActionsAndKeyCodes) {
  struct Dummy : midp::Canvas {
    void paint(midp::Graphics*) override {}
  } c;
  // keyCode -> game action
  const std::vector<std::pair<int, int>> actions = {
      {1, 1},  {50, 1},  {2, 2},   {52, 2},  {5, 5},  {54, 5}, {6, 6},  {56, 6}, {8, 8},  {53, 8},
      {9, 9},  {10, 10}, {11, 11}, {12, 12}, {0, 0},  {3, 0},  {4, 0},  {7, 0},  {13, 0}, {35, 0},
      {42, 0}, {48, 0},  {49, 0},  {51, 0},  {55, 0}, {57, 0}, {-1, 0}, {-5, 0}};
  for (auto [key, action] : actions) EXPECT_EQ(c.getGameAction(key), action) << "key " << key;
  // game action -> keyCode
  const std::vector<std::pair<int, int>> codes = {{1, 50},  {2, 52},  {5, 54},  {6, 56},  {8, 53},  {9, 53},
                                                  {10, 53}, {11, 53}, {12, 53}, {35, 35}, {42, 42}, {48, 48},
                                                  {50, 50}, {57, 57}, {0, 0},   {3, 0},   {7, 0},   {13, 0},
                                                  {43, 0},  {47, 0},  {58, 0},  {-1, 0}};
  for (auto [action, key] : codes) EXPECT_EQ(c.getKeyCode(action), key) << "action " << action;
  EXPECT_TRUE(c.isCanvas());
  EXPECT_TRUE(c.isDoubleBuffered());
  EXPECT_FALSE(c.hasPointerEvents());
  EXPECT_FALSE(c.hasPointerMotionEvents());
  EXPECT_FALSE(c.hasRepeatEvents());
}

TEST_F(DisplayTest, RepaintPatternsAndTheFramesTheyGive) {
  display_->setCurrent(a_);
  display_->showNotify();
  struct Case {
    const char* pattern;  // r: repaint(), s: serviceRepaints()
    int frames;
  } cases[] = {{"", 0}, {"s", 0}, {"rs", 1}, {"rrs", 1}, {"rss", 1}, {"rsrs", 2}, {"r", 0}, {"srsr", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Start from nothing pending.
    display_->refresh();
    host_->frames = 0;
    a_->paints = 0;
    for (const char* p = c.pattern; *p; ++p) (*p == 'r') ? a_->repaint() : a_->serviceRepaints();
    EXPECT_EQ(host_->frames, c.frames);
    EXPECT_EQ(a_->paints, c.frames);
  }
  // A canvas that is not current has no display: nothing.
  display_->refresh();
  host_->frames = 0;
  b_->repaint();
  b_->serviceRepaints();
  EXPECT_EQ(host_->frames, 0);
  EXPECT_FALSE(display_->isRepaintPending());
  // A hidden display presents the frame but paints nothing.
  display_->hideNotify();
  a_->paints = 0;
  a_->repaint();
  a_->serviceRepaints();
  EXPECT_EQ(host_->frames, 1);
  EXPECT_EQ(a_->paints, 0);
  EXPECT_FALSE(display_->isRepaintPending());
}

TEST_F(DisplayTest, RefreshFlushesDeletionsAndMarksTheGraphicsBeforePainting) {
  display_->setCurrent(a_);
  display_->showNotify();
  GLuint tex = 0;
  ::glGenTextures(1, &tex);
  midp::OpenGLESManager::removeTexture(static_cast<int>(tex));
  midp::Graphics* g = display_->getGraphics();
  ASSERT_NE(g, nullptr);
  EXPECT_NE(dynamic_cast<midp::GraphicsIPhoneGLES20*>(g), nullptr);
  EXPECT_EQ(static_cast<unsigned>(g->getColor()), 0xFFFFFFFFu) << "opaque white before any setColor";
  g->setColor(0x112, 0x34, 0x56, 0x178);
  EXPECT_EQ(static_cast<unsigned>(g->getColor()), 0x78123456u) << "each component keeps its low 8 bits";
  EXPECT_EQ(static_cast<midp::DisplayIPhone*>(display_)->getGL(), gl_.get());
  a_->repaint();
  a_->serviceRepaints();
  EXPECT_EQ(a_->paints, 1);
  EXPECT_EQ(a_->lastGraphics, g);
  EXPECT_TRUE(a_->graphicsNeeded2D);
  EXPECT_EQ(a_->queuedAtPaint, 0);
}

TEST_F(DisplayTest, TheHostViewsVersionChoosesTheGraphics) {
  struct Case {
    int major, minor;
    const char* kind;
  } cases[] = {{2, 0, "2.0"}, {1, 1, "1.1"}, {3, 0, "none"}, {2, 1, "none"}, {1, 0, "none"}};
  for (const Case& c : cases) {
    FrameHostView other(c.major, c.minor, gl_.get());
    auto* d = new midp::DisplayIPhone(768, 1024, &other);
    midp::INCREF(d);
    midp::Graphics* g = d->getGraphics();
    const char* kind = dynamic_cast<midp::GraphicsIPhoneGLES20*>(g)   ? "2.0"
                       : dynamic_cast<midp::GraphicsIPhoneGLES11*>(g) ? "1.1"
                       : g == nullptr                                 ? "none"
                                                                      : "other";
    EXPECT_STREQ(kind, c.kind) << c.major << "." << c.minor;
    EXPECT_EQ(midp::DisplayIPhone::getStaticDisplay(), d);
    midp::DECREF(d);
  }
  EXPECT_EQ(midp::DisplayIPhone::getStaticDisplay(), nullptr) << "a destroyed display is not handed out";
}

TEST_F(DisplayTest, SetCurrentFromAnotherThreadWaitsForThePaintToEnd) {
  display_->setCurrent(a_);
  display_->showNotify();
  j_.take();
  // A's paint lasts until the change has been seen waiting for it (it yields while it waits), or
  // until A is hidden under it, which fails at once.
  std::atomic<int> yieldsBefore{INT_MAX};
  midp::Thread::setYieldHook(&countingYield);
  a_->holdPaintUntil = [&] { return g_yields.load() > yieldsBefore.load() || j_.has("A hide"); };
  std::thread game([&] {
    a_->repaint();
    a_->serviceRepaints();
  });
  // Change the displayable while A is inside its paint: the change waits for the paint to end.
  ASSERT_TRUE(testsupport::waitUntil([&] { return a_->inPaint.load(); }));
  yieldsBefore = g_yields.load();
  display_->setCurrent(b_);
  game.join();
  midp::Thread::setYieldHook(&ostrel_on_yield);
  EXPECT_EQ(j_.take(),
            (Lines{"A paint begins", "A paint", "A hide", "B size 768x1024", "B orientation 2", "B show"}));
}

TEST_F(DisplayTest, ClassRecordsNameTheirClassesAndMakeNoInstances) {
  auto* plain = new midp::Displayable;
  midp::INCREF(plain);
  struct Case {
    midp::Class* record;
    const char* name;
  } cases[] = {{a_->getClass(), "javax.microedition.lcdui.Canvas"},
               {plain->getClass(), "javax.microedition.lcdui.Displayable"},
               {display_->getClass(), "javax.microedition.lcdui.Display"},
               {display_->getGraphics()->getClass(), "javax.microedition.lcdui.Graphics"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.record->getRefCount(), 0);
    midp::INCREF(c.record);
    midp::String* name = c.record->getName();
    midp::INCREF(name);
    EXPECT_TRUE(name->equals(c.name)) << text(name);
    midp::DECREF(name);
    EXPECT_EQ(c.record->newInstance(), nullptr);
    midp::DECREF(c.record);
  }
  midp::Class* one = a_->getClass();
  midp::Class* two = a_->getClass();
  EXPECT_NE(one, two) << "each call makes a new record";
  delete one;
  delete two;
  midp::DECREF(plain);
}

namespace {
class SwitchingCanvas : public JournalCanvas {
 public:
  SwitchingCanvas(Journal* j, std::string name) : JournalCanvas(j, name), j_(j), name_(std::move(name)) {}
  ~SwitchingCanvas() override { j_->add(name_ + " gone"); }
  void paint(midp::Graphics* g) override {
    JournalCanvas::paint(g);
    if (next) getDisplay()->setCurrent(next);
    j_->add(name_ + " after switch");
  }
  midp::Displayable* next = nullptr;

 private:
  Journal* j_;
  std::string name_;
};
}  // namespace

TEST_F(DisplayTest, AChangeOfDisplayableFromPaintDoesNotLockItselfOut) {
  auto* s = new SwitchingCanvas(&j_, "S");
  midp::INCREF(s);
  display_->setCurrent(s);
  display_->showNotify();
  j_.take();
  s->next = b_;
  s->repaint();
  s->serviceRepaints();
  EXPECT_EQ(j_.take(),
            (Lines{"S paint", "S hide", "B size 768x1024", "B orientation 2", "B show", "S after switch"}));
  EXPECT_EQ(display_->getCurrent(), b_);
  midp::DECREF(s);
  EXPECT_EQ(j_.take(), (Lines{"S gone"}));

  // Held by the display alone: the canvas lives until its paint has returned.
  auto* only = new SwitchingCanvas(&j_, "O");
  display_->setCurrent(only);
  j_.take();
  only->next = a_;
  only->repaint();
  only->serviceRepaints();
  EXPECT_EQ(j_.take(), (Lines{"O paint", "O hide", "A size 768x1024", "A orientation 2", "A show",
                              "O after switch", "O gone"}));
  EXPECT_EQ(display_->getCurrent(), a_);
}

namespace {

// A displayable whose notifications can be held open (until `gate` is set, then a short while
// more) or can change the displayable from inside.
class HeldDisplayable : public midp::Displayable {
 public:
  HeldDisplayable(Journal* j, std::string name) : j_(j), name_(std::move(name)) {}
  void showNotify() override { notify("show"); }
  void hideNotify() override { notify("hide"); }
  void memoryWarning() override { notify("memory"); }
  void orientationChanged(int o) override {
    Displayable::orientationChanged(o);
    notify("orientation " + std::to_string(o));
  }
  void sizeChanged(int w, int h) override {
    Displayable::sizeChanged(w, h);
    j_->add(name_ + " size " + std::to_string(w) + "x" + std::to_string(h));
  }
  std::string holdIn;  // the notification to hold open, once
  std::atomic<bool> held{false};
  std::atomic<pid_t>* gate = nullptr;  // the changing thread's id, once it starts its change
  std::string switchIn;  // the notification that makes `next` current, once
  midp::Displayable* next = nullptr;

 private:
  void notify(const std::string& what) {
    j_->add(name_ + " " + what);
    if (what == holdIn) {
      holdIn.clear();
      held = true;
      testsupport::waitUntil([&] { return gate->load() != 0; });
      // The changing thread asleep: blocked on the display's lock, or (unguarded) done already.
      testsupport::waitUntil([&] { return testsupport::threadSleeps(gate->load()); });
      j_->add(name_ + " " + what + " ends");
    }
    if (what == switchIn) {
      switchIn.clear();
      getDisplay()->setCurrent(next);
    }
  }
  Journal* j_;
  std::string name_;
};

}  // namespace

// The display's notifications hold the lock that setCurrent takes: a change made on another
// thread waits until the current displayable's notification has returned.
TEST_F(DisplayTest, NotificationsAndAChangeFromAnotherThreadDoNotOverlap) {
  struct Case {
    const char* what;
    bool shownBefore;
    std::function<void(midp::Display*)> notify;
    Lines expected;
  } cases[] = {
      {"hide",
       true,
       [](midp::Display* d) { d->hideNotify(); },
       {"X hide", "X hide ends", "X hide", "Y size 768x1024", "Y orientation 2"}},
      {"show",
       false,
       [](midp::Display* d) { d->showNotify(); },
       {"X show", "X show ends", "X hide", "Y size 768x1024", "Y orientation 2", "Y show"}},
      {"memory",
       true,
       [](midp::Display* d) { d->memoryWarning(); },
       {"X memory", "X memory ends", "X hide", "Y size 768x1024", "Y orientation 2", "Y show"}},
      {"orientation 3",
       true,
       [](midp::Display* d) { d->setOrientation(3); },
       {"X orientation 3", "X orientation 3 ends", "X hide", "Y size 768x1024", "Y orientation 3", "Y show"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // X is held by the display alone, so a change that got in under the notification would free it.
    auto* x = new HeldDisplayable(&j_, "X");
    auto* y = new HeldDisplayable(&j_, "Y");
    midp::INCREF(y);
    display_->setCurrent(x);
    display_->setOrientation(2);
    if (c.shownBefore)
      display_->showNotify();
    else
      display_->hideNotify();
    j_.take();
    std::atomic<pid_t> changing{0};
    x->holdIn = c.what;
    x->gate = &changing;
    std::thread main([&] { c.notify(display_); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return x->held.load(); }));
    changing = testsupport::threadId();
    display_->setCurrent(y);
    main.join();
    EXPECT_EQ(j_.take(), c.expected);
    EXPECT_EQ(display_->getCurrent(), y);
    display_->setCurrent(nullptr);
    display_->setOrientation(0);
    j_.take();
    midp::DECREF(y);
  }
}

// A displayable made current from inside a display notification: the display's state decides
// whether it is shown, and the one being notified hears of each change once.
TEST_F(DisplayTest, AChangeFromInsideANotificationFollowsTheDisplaysState) {
  struct Case {
    const char* in;
    bool shownBefore;
    bool shownAfter;
    Lines expected;
  } cases[] = {
      {"hide", true, false, {"A hide", "B size 768x1024", "B orientation 2"}},
      {"show", false, true, {"A show", "A hide", "B size 768x1024", "B orientation 2", "B show"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto* a = new HeldDisplayable(&j_, "A");
    auto* b = new HeldDisplayable(&j_, "B");
    midp::INCREF(a);
    midp::INCREF(b);
    display_->setCurrent(a);
    display_->setOrientation(2);
    if (c.shownBefore)
      display_->showNotify();
    else
      display_->hideNotify();
    j_.take();
    a->switchIn = c.in;
    a->next = b;
    if (c.shownBefore)
      display_->hideNotify();
    else
      display_->showNotify();
    EXPECT_EQ(j_.take(), c.expected);
    EXPECT_EQ(display_->getCurrent(), b);
    EXPECT_EQ(display_->isShown(), c.shownAfter);
    EXPECT_EQ(a->getDisplay(), nullptr);
    display_->setCurrent(nullptr);
    display_->setOrientation(0);
    j_.take();
    midp::DECREF(a);
    midp::DECREF(b);
  }
}
