// Menu focus over synthetic windows: which targets count, how the focus moves, what activate and
// back send, how the frame is drawn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/ui/Controls.h"
#include "game/ui/Window.h"
#include "platform/focus/MenuFocus.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Graphics.h"

namespace pp = port::platform;
namespace pf = port::platform::focus;
namespace fd = port::platform::focus_detail;
using pp::Target;

namespace {

int tag[64];

Target at(int id, int x, int y, int w = 100, int h = 40, int kind = pp::TARGET_BUTTON) {
  Target t;
  t.x = x, t.y = y, t.w = w, t.h = h;
  t.kind = kind;
  t.element = &tag[id];
  return t;
}

int idOf(std::vector<Target> const& v, int index) {
  return index < 0 ? -1 : static_cast<int>(static_cast<int*>(v[static_cast<size_t>(index)].element) - tag);
}

int indexOfId(std::vector<Target> const& v, int id) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].element == &tag[id]) return static_cast<int>(i);
  return -1;
}

class FocusState : public ::testing::Test {
 protected:
  void SetUp() override { fd::reset(); }
  void TearDown() override { fd::reset(); }
};

}  // namespace

TEST(FocusTargets, HiddenEmptyNullAndRepeatedTargetsAreDropped) {
  struct Case {
    int x, y, w, h;
    bool kept;
  } cases[] = {
      {-500, -500, 100, 40, false},   {-1000, -1000, 100, 40, false}, {-3000, -3000, 100, 40, false},
      {-100, -40, 100, 40, false},    // parked at (−width, −height)
      {-199, 10, 300, 40, true},      {-200, 10, 300, 40, false},     {10, -199, 100, 300, true},
      {10, -200, 100, 300, false},    {0, 0, 0, 40, false},           {0, 0, 100, 0, false},
      {-100, 0, 100, 40, false},      {-99, 0, 100, 40, true},        {0, 700, 100, 40, true},
  };
  for (auto const& c : cases) {
    std::vector<Target> v;
    EXPECT_EQ(pf::add(v, at(0, c.x, c.y, c.w, c.h)), c.kept) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  std::vector<Target> v;
  Target none = at(0, 10, 10);
  none.element = nullptr;
  EXPECT_FALSE(pf::add(v, none));
  EXPECT_TRUE(pf::add(v, at(1, 10, 10)));
  EXPECT_FALSE(pf::add(v, at(1, 300, 300))) << "the first of one element stays";
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].x, 10);
}

TEST(FocusTargets, OrderIsByRowThenColumnAndEqualKeysKeepTheirOrder) {
  std::vector<Target> v = {at(0, 200, 50), at(1, 10, 50), at(2, 10, 10), at(3, 10, 50), at(4, 10, 50)};
  pf::order(v);
  std::vector<int> ids;
  for (size_t i = 0; i < v.size(); ++i) ids.push_back(idOf(v, static_cast<int>(i)));
  EXPECT_EQ(ids, (std::vector<int>{2, 1, 3, 4, 0}));
}

// A grid of three rows, the last one holding a single wide button under the middle column.
TEST(FocusMovement, EveryDirectionOverAGridStopsAtTheEdges) {
  std::vector<Target> v = {
      at(0, 100, 100), at(1, 300, 100), at(2, 500, 100),  //
      at(3, 100, 200), at(4, 300, 200), at(5, 500, 200),  //
      at(6, 250, 320, 200, 40),
  };
  pf::order(v);
  struct Case {
    int from, command, to;  // −1: the focus stays
  } cases[] = {
      {0, pp::FOCUS_RIGHT, 1}, {1, pp::FOCUS_RIGHT, 2}, {2, pp::FOCUS_RIGHT, -1}, {0, pp::FOCUS_LEFT, -1},
      {2, pp::FOCUS_LEFT, 1},  {0, pp::FOCUS_DOWN, 3},  {3, pp::FOCUS_DOWN, 6},   {5, pp::FOCUS_DOWN, 6},
      {6, pp::FOCUS_DOWN, -1}, {6, pp::FOCUS_UP, 4},    {4, pp::FOCUS_UP, 1},     {1, pp::FOCUS_UP, -1},
      {6, pp::FOCUS_LEFT, -1}, {6, pp::FOCUS_RIGHT, -1}, {4, pp::FOCUS_ACTIVATE, -1}, {4, pp::FOCUS_NONE, -1},
  };
  for (auto const& c : cases) {
    const int got = pf::move(v, static_cast<size_t>(indexOfId(v, c.from)), c.command);
    EXPECT_EQ(idOf(v, got), c.to) << "from " << c.from << " command " << c.command;
  }
}

TEST(FocusMovement, RowsColumnsTiesAndOverlaps) {
  // Up and down take the nearest row within 16 pixels of the nearest, then the closest column;
  // a tie goes to the earlier target.
  std::vector<Target> v = {at(0, 300, 100), at(1, 100, 200), at(2, 500, 200), at(3, 290, 210)};
  pf::order(v);
  EXPECT_EQ(idOf(v, pf::move(v, static_cast<size_t>(indexOfId(v, 0)), pp::FOCUS_DOWN)), 3);
  std::vector<Target> tie = {at(0, 300, 100), at(1, 100, 200), at(2, 500, 200)};
  pf::order(tie);
  EXPECT_EQ(idOf(tie, pf::move(tie, static_cast<size_t>(indexOfId(tie, 0)), pp::FOCUS_DOWN)), 1);
  // Two targets on exactly the same rectangle are never a move from one another.
  std::vector<Target> same = {at(0, 100, 100), at(1, 100, 100)};
  pf::order(same);
  for (int c : {pp::FOCUS_LEFT, pp::FOCUS_RIGHT, pp::FOCUS_UP, pp::FOCUS_DOWN}) EXPECT_EQ(pf::move(same, 0, c), -1);
  // One target: nothing to move to.
  std::vector<Target> one = {at(0, 100, 100)};
  for (int c : {pp::FOCUS_LEFT, pp::FOCUS_RIGHT, pp::FOCUS_UP, pp::FOCUS_DOWN}) EXPECT_EQ(pf::move(one, 0, c), -1);
  // Alone in its row: no other vertical centre within half the taller height plus 4.
  std::vector<Target> rows = {at(0, 0, 0, 50, 40), at(1, 100, 24, 50, 40), at(2, 0, 100, 31, 31)};
  EXPECT_FALSE(pf::aloneInRow(rows, 0));
  EXPECT_TRUE(pf::aloneInRow(rows, 2));
}

TEST(FocusFrame, MarginSliderWideningAndNeighbourClearance) {
  std::vector<Target> alone = {at(0, 100, 100, 200, 40)};
  EXPECT_EQ(pf::frame(alone, 0), (pp::FocusRect{90, 90, 220, 60}));
  std::vector<Target> slider = {at(0, 100, 100, 200, 40, pp::TARGET_SLIDER)};
  EXPECT_EQ(pf::frame(slider, 0), (pp::FocusRect{70, 90, 260, 60})) << "wider than the slider by its height";
  Target drawn = at(0, 100, 100, 10, 10);
  drawn.frameX = 50, drawn.frameY = 60, drawn.frameW = 300, drawn.frameH = 80;
  drawn.offsetX = 5, drawn.offsetY = 7;
  std::vector<Target> d = {drawn};
  EXPECT_EQ(pf::frame(d, 0), (pp::FocusRect{45, 57, 320, 100})) << "the drawing rectangle, moved by the offset";
  // A neighbour 4 pixels to the right pulls the right side in, but not closer than 5 to the element.
  std::vector<Target> right = {at(0, 100, 100, 200, 40), at(1, 304, 100, 100, 40)};
  EXPECT_EQ(pf::frame(right, 0), (pp::FocusRect{90, 90, 215, 60}));
  // One 9 pixels below: the bottom ends 3 pixels above it; one 8 below stops 5 from the element.
  std::vector<Target> below = {at(0, 100, 100, 200, 40), at(1, 100, 149, 200, 40)};
  EXPECT_EQ(pf::frame(below, 0), (pp::FocusRect{90, 90, 220, 56}));
  std::vector<Target> close = {at(0, 100, 100, 200, 40), at(1, 100, 146, 200, 40)};
  EXPECT_EQ(pf::frame(close, 0), (pp::FocusRect{90, 90, 220, 55}));
  // A neighbour overlapping the element itself is left alone.
  std::vector<Target> over = {at(0, 100, 100, 200, 40), at(1, 150, 110, 20, 20)};
  EXPECT_EQ(pf::frame(over, 0), (pp::FocusRect{90, 90, 220, 60}));
}

TEST(FocusFrame, CornerArmsFollowTheFrameSize) {
  struct Case {
    int w, h, arm;
  } cases[] = {{200, 66, 22}, {200, 65, 21}, {27, 100, 9}, {26, 100, 8}, {5, 5, 8}};
  for (auto const& c : cases) EXPECT_EQ(pf::armLength({0, 0, c.w, c.h}), c.arm) << c.w << "x" << c.h;
  const auto bars = pf::cornerBars({10, 20, 200, 100});
  EXPECT_EQ(bars[0], (pp::FocusRect{10, 20, 22, 3}));
  EXPECT_EQ(bars[3], (pp::FocusRect{207, 20, 3, 22}));
  EXPECT_EQ(bars[7], (pp::FocusRect{207, 98, 3, 22}));
}

namespace {
// A plain window of buttons and a check box, the way a game window lays them out.
struct Synthetic {
  UI::Window window{0, 0, 1024, 768};
  UI::Button* ok;
  UI::Button* cancel;
  UI::Button* back;
  UI::CheckBox* box;
  UI::HorizontalSliderElement* slider;
  Synthetic(bool withBack) {
    ok = add(new UI::MajorButton(2053), 100, 500, 200, 60);
    cancel = add(new UI::MajorButton(2054), 400, 500, 200, 60);
    back = withBack ? add(new UI::MajorButton(2095), 700, 500, 200, 60) : nullptr;
    box = static_cast<UI::CheckBox*>(window.addElement(new UI::CheckBox()));
    box->setPosition(100, 300);
    slider = static_cast<UI::HorizontalSliderElement*>(window.addElement(new UI::HorizontalSliderElement(300)));
    slider->setPosition(100, 400);
  }
  UI::Button* add(UI::Button* b, int x, int y, int w, int h) {
    window.addElement(b);
    b->setPosition(x, y);
    b->setDimensions(w, h);
    return b;
  }
  std::vector<Target> collect() {
    std::vector<Target> v;
    fd::collectWindow(&window, v, 0, 0);
    return v;
  }
  void step(int command) {
    auto v = collect();
    fd::applyTargets(v, command);
  }
};
}  // namespace

TEST_F(FocusState, AWindowsTargetsAreItsEnabledButtonsBoxesAndSliders) {
  Synthetic s(true);
  s.cancel->setEnabled(false);
  auto v = s.collect();
  ASSERT_EQ(v.size(), 4u);
  int backs = 0;
  for (Target const& t : v) {
    EXPECT_NE(t.element, s.cancel);
    backs += t.isBack;
    EXPECT_EQ(t.offsetX, s.window.getClientX() + s.window.getClientOffsetX());
  }
  EXPECT_EQ(backs, 1);
  // Parked off screen while enabled: not focusable.
  s.ok->setPosition(-500, -500);
  EXPECT_EQ(s.collect().size(), 3u);
}

TEST_F(FocusState, MovesSlidersBoxesAndActivationOverAWindow) {
  Synthetic s(false);
  s.step(pp::FOCUS_NONE);
  EXPECT_EQ(fd::focused(), s.box) << "the top-left target takes the focus";
  EXPECT_TRUE(fd::frameOn());
  EXPECT_TRUE(fd::frameTint());
  // Right on a check box alone in its row checks it; a second right does nothing more.
  s.step(pp::FOCUS_RIGHT);
  EXPECT_TRUE(s.box->getChecked());
  s.step(pp::FOCUS_RIGHT);
  EXPECT_TRUE(s.box->getChecked());
  EXPECT_EQ(fd::focused(), s.box);
  s.step(pp::FOCUS_LEFT);
  EXPECT_FALSE(s.box->getChecked());
  // Down to the slider; right and left step it by 0.05 within 0..1.
  s.step(pp::FOCUS_DOWN);
  EXPECT_EQ(fd::focused(), s.slider);
  s.slider->setValue(0.98f);
  s.step(pp::FOCUS_RIGHT);
  EXPECT_FLOAT_EQ(s.slider->getValue(), 1.0f);
  s.step(pp::FOCUS_LEFT);
  EXPECT_NEAR(s.slider->getValue(), 0.95f, 1e-6);
  EXPECT_EQ(fd::focused(), s.slider);
  // Down to the first button, right to the second, then activate: the same press and release as
  // a tap at the button's centre.
  s.step(pp::FOCUS_DOWN);
  EXPECT_EQ(fd::focused(), s.ok);
  EXPECT_FALSE(fd::frameTint());
  s.step(pp::FOCUS_RIGHT);
  EXPECT_EQ(fd::focused(), s.cancel);
  s.step(pp::FOCUS_ACTIVATE);
  EXPECT_TRUE(s.cancel->isActivated());
  EXPECT_FALSE(s.ok->isActivated());
  Synthetic tapped(false);
  tapped.window.pointerPressed(500, 530, 0);
  tapped.window.pointerReleased(500, 530, 0);
  EXPECT_EQ(tapped.cancel->isActivated(), s.cancel->isActivated());
  EXPECT_EQ(tapped.cancel->isPressed(), s.cancel->isPressed());
  // A disabled focused button drops out: the top-left target takes over.
  s.cancel->setEnabled(false);
  s.step(pp::FOCUS_NONE);
  EXPECT_EQ(fd::focused(), s.box);
}

TEST_F(FocusState, RightOnABoxSharingItsRowMovesTheFocus) {
  Synthetic s(false);
  UI::Button* beside = s.add(new UI::MajorButton(2053), 300, 300, 100, 50);
  s.step(pp::FOCUS_NONE);
  ASSERT_EQ(fd::focused(), s.box);
  s.step(pp::FOCUS_RIGHT);
  EXPECT_FALSE(s.box->getChecked());
  EXPECT_EQ(fd::focused(), beside);
}

TEST_F(FocusState, BackActivatesTheBackButtonOrClosesTheWindow) {
  {
    Synthetic s(true);
    s.step(pp::FOCUS_BACK);
    EXPECT_TRUE(s.back->isActivated());
    EXPECT_EQ(fd::focused(), s.back);
    EXPECT_FALSE(s.window.isClosed());
  }
  fd::reset();
  {
    // No back button, a button first: closed with 2.
    UI::Window w(0, 0, 1024, 768);
    auto* b = static_cast<UI::Button*>(w.addElement(new UI::MajorButton(2053)));
    b->setPosition(100, 100), b->setDimensions(100, 40);
    std::vector<Target> v;
    fd::collectWindow(&w, v, 0, 0);
    fd::applyTargets(v, pp::FOCUS_BACK);
    EXPECT_TRUE(w.isClosed());
    EXPECT_EQ(w.getWindowResult(), 2);
    EXPECT_FALSE(fd::frameOn()) << "no frame on a back command";
  }
  {
    // A slider first: nothing happens.
    UI::Window w(0, 0, 1024, 768);
    auto* sl = static_cast<UI::HorizontalSliderElement*>(w.addElement(new UI::HorizontalSliderElement(300)));
    sl->setPosition(100, 100);
    auto* b = static_cast<UI::Button*>(w.addElement(new UI::MajorButton(2053)));
    b->setPosition(100, 300), b->setDimensions(100, 40);
    std::vector<Target> v;
    fd::collectWindow(&w, v, 0, 0);
    fd::applyTargets(v, pp::FOCUS_BACK);
    EXPECT_FALSE(w.isClosed());
  }
}

TEST_F(FocusState, NoTargetsAndAWindowClosingWhileFocused) {
  std::vector<Target> none;
  for (int c = 0; c <= 6; ++c) fd::applyTargets(none, c);
  EXPECT_FALSE(fd::frameOn());
  // The focused window goes away; the next one's first target takes over and the old focus is
  // never touched again.
  auto first = std::make_unique<Synthetic>(true);
  first->step(pp::FOCUS_NONE);
  first->step(pp::FOCUS_DOWN);
  first->step(pp::FOCUS_DOWN);
  EXPECT_EQ(fd::focused(), first->ok);
  first.reset();
  Synthetic second(false);
  second.step(pp::FOCUS_ACTIVATE);
  EXPECT_EQ(fd::focused(), second.box);
  EXPECT_TRUE(second.box->getChecked()) << "activate acts on the new window's first target";
}

TEST_F(FocusState, OnlyTheLastCommandOfAFrameActsAndThePointerHidesTheFrame) {
  pp::menuFocusPost(pp::FOCUS_LEFT);
  pp::menuFocusPost(pp::FOCUS_DOWN);
  EXPECT_EQ(pp::menuFocusTakeCommand(), pp::FOCUS_DOWN);
  EXPECT_EQ(pp::menuFocusTakeCommand(), pp::FOCUS_NONE);
  EXPECT_TRUE(fd::keyboard());
  pp::menuFocusPointer();
  EXPECT_FALSE(fd::keyboard());
}

namespace {
// Records what the focus frame draws.
class RecordingGraphics : public midp::Graphics {
 public:
  struct Fill {
    pp::FocusRect r;
    int colour[4];
  };
  std::vector<Fill> fills;
  int colour[4] = {0, 0, 0, 0};
  void setColor(int r, int g, int b, int a) override {
    midp::Graphics::setColor(r, g, b, a);
    colour[0] = r, colour[1] = g, colour[2] = b, colour[3] = a;
  }
  void fillRect(int x, int y, int w, int h) override {
    fills.push_back({{x, y, w, h}, {colour[0], colour[1], colour[2], colour[3]}});
  }
};
}  // namespace

TEST_F(FocusState, TheFrameIsDrawnOnlyWhileKeysDriveTheFocus) {
  Synthetic s(false);
  midp::ReferenceCountedPointer<RecordingGraphics> g(new RecordingGraphics());
  g->setClip(5, 6, 7, 8);
  s.step(pp::FOCUS_NONE);
  pp::menuFocusSetCount(3);
  ostrel_menu_focus_draw(&*g);
  EXPECT_TRUE(g->fills.empty()) << "no key yet";
  pp::menuFocusPost(pp::FOCUS_NONE);
  ostrel_menu_focus_draw(&*g);
  ASSERT_EQ(g->fills.size(), 9u) << "the tint and eight bars around the check box";
  EXPECT_EQ(g->fills[0].r, fd::frameRect());
  EXPECT_EQ(g->fills[0].colour[3], 20);
  for (size_t i = 1; i < 9; ++i) EXPECT_EQ(g->fills[i].colour[0], 255);
  EXPECT_EQ(g->getClipX(), 5);
  EXPECT_EQ(g->getClipHeight(), 8) << "the clip is put back";
  pp::menuFocusPointer();
  g->fills.clear();
  ostrel_menu_focus_draw(&*g);
  EXPECT_TRUE(g->fills.empty()) << "the mouse took over";
  pp::menuFocusSetCount(0);
}
