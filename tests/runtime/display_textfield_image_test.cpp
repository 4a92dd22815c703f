// The active text field's picture: its size for short and long text, the border rows, the glyphs
// and the caret, which shows for the first half of every second.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "apple/objc/Runtime.h"
#include "runtime/display/TextField.h"

namespace {

struct Picture {
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  const unsigned char* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
  bool is(int x, int y, int r, int g, int b) const {
    const unsigned char* p = at(x, y);
    return p[0] == r && p[1] == g && p[2] == b && p[3] == 255;
  }
  // White pixels: the caret's, and the cores of glyphs.
  int whiteIn(int x0, int x1) const {
    int n = 0;
    for (int y = 3; y < h - 3; ++y)
      for (int x = x0; x < x1 && x < w; ++x) n += is(x, y, 255, 255, 255);
    return n;
  }
};

class FieldImage : public testing::Test {
 protected:
  void SetUp() override {
    delegate_ = TextBoxDelegate::alloc();
    field_ = new UITextField(nullptr, "Name");
    port::objc::send(delegate_, "showNotify:", field_);
  }
  void TearDown() override {
    port::objc::send(delegate_, "remove:", field_);
    CFRelease(delegate_);
  }
  Picture draw(unsigned long long ms) {
    Picture p;
    EXPECT_TRUE(port::platform::textFieldImageAt(&p.px, &p.w, &p.h, ms));
    EXPECT_EQ(p.px.size(), static_cast<size_t>(p.w) * p.h * 4);
    return p;
  }
  TextBoxDelegate* delegate_ = nullptr;
  UITextField* field_ = nullptr;
};

TEST_F(FieldImage, EmptyTextGivesTheSmallestBoxWithBorderRowsAndABlinkingCaret) {
  const Picture on = draw(0);
  ASSERT_EQ(on.w, 520);
  ASSERT_EQ(on.h, 96);
  for (int y : {0, 1, 2, 93, 94, 95}) EXPECT_TRUE(on.is(260, y, 220, 220, 220)) << "row " << y;
  EXPECT_TRUE(on.is(260, 3, 24, 24, 28));
  EXPECT_TRUE(on.is(260, 92, 24, 24, 28));
  // The caret: 3 columns from x = 28, 34 rows.
  EXPECT_EQ(on.whiteIn(28, 31), 3 * 34);
  EXPECT_EQ(on.whiteIn(0, 28) + on.whiteIn(31, on.w), 0);

  struct Phase {
    unsigned long long ms;
    bool caret;
  } phases[] = {{499, true}, {500, false}, {999, false}, {1000, true}, {3'600'000 + 250, true}};
  for (const Phase& p : phases) EXPECT_EQ(draw(p.ms).whiteIn(28, 31) > 0, p.caret) << p.ms << " ms";
}

TEST_F(FieldImage, LongTextWidensTheBoxAndTheCaretFollowsTheText) {
  field_->value = u"Ш";
  const Picture one = draw(500);
  EXPECT_EQ(one.w, 520);
  int lit = 0;  // glyph pixels are lighter than the box
  for (int y = 3; y < 93; ++y)
    for (int x = 28; x < 60; ++x) lit += one.at(x, y)[0] > 24;
  EXPECT_GT(lit, 20) << "the letter is drawn";

  field_->value = std::u16string(40, u'W');
  const Picture off = draw(500), on = draw(0);
  ASSERT_GT(off.w, 520);
  EXPECT_EQ(off.w, on.w);
  const int caret = off.w - 36;  // the pen's end
  EXPECT_EQ(on.whiteIn(caret, caret + 3) - off.whiteIn(caret, caret + 3), 3 * 34);
  for (int y : {0, 95}) EXPECT_TRUE(off.is(off.w - 1, y, 220, 220, 220));
}

TEST_F(FieldImage, NothingWithoutAFieldOrWithoutSomewhereToPutIt) {
  std::vector<unsigned char> px(7, 1);
  int w = -1, h = -1;
  EXPECT_FALSE(port::platform::textFieldImageAt(nullptr, &w, &h, 0));
  EXPECT_FALSE(port::platform::textFieldImageAt(&px, nullptr, &h, 0));
  EXPECT_FALSE(port::platform::textFieldImageAt(&px, &w, nullptr, 0));
  port::objc::send(delegate_, "hideNotify:", field_);
  EXPECT_FALSE(port::platform::textFieldImage(&px, &w, &h));
  EXPECT_EQ(px.size(), 7u);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
}

// Presentation draws the picture on the game thread while the main thread types into the field and
// removes it: the reader must never see a text being reallocated or a field being freed.
TEST(FieldImageThreads, DrawingWhileTheMainThreadTypesAndRemovesFields) {
  std::vector<unsigned char> warm;
  int w = 0, h = 0;
  TextBoxDelegate* delegate = TextBoxDelegate::alloc();
  {
    auto* field = new UITextField(nullptr, "");
    port::objc::send(delegate, "showNotify:", field);
    ASSERT_TRUE(port::platform::textFieldImageAt(&warm, &w, &h, 0));  // the face loads once, here
    port::objc::send(delegate, "remove:", field);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> drawn{0};
  std::thread game([&] {
    std::vector<unsigned char> px;
    int pw = 0, ph = 0;
    while (!stop.load())
      if (port::platform::textFieldImageAt(&px, &pw, &ph, 0)) drawn.fetch_add(1);
  });
  for (int round = 0; round < 300; ++round) {
    auto* field = new UITextField(nullptr, "Name");
    port::objc::send(delegate, "showNotify:", field);
    for (int i = 0; i < 40; ++i) port::platform::textInput("ab");
    port::platform::textKey(8);
    port::objc::send(delegate, "remove:", field);
  }
  stop.store(true);
  game.join();
  CFRelease(delegate);
  EXPECT_FALSE(port::platform::textInputActive());
}

}  // namespace
