// The text-entry line game windows poll: one owner at a time, a limit in UTF-16 units that never
// splits a pair, one pending key, and precedence over an active text field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apple/cf/CFString.h"
#include "apple/objc/MainThread.h"
#include "apple/objc/Runtime.h"
#include "runtime/display/TextField.h"

namespace {

int g_starts = 0, g_stops = 0;
std::string g_title;
const port::platform::TextFieldWindow kWindow{[] { ++g_starts; }, [] { ++g_stops; },
                                              [](const char* t) { g_title = t; }};

int owners[3];
void* const A = &owners[0];
void* const B = &owners[1];

std::string poll(void* owner, int limit = -1, int* key = nullptr) {
  int k = 0;
  std::string text = ostrel_line(owner, limit, key ? key : &k);
  return text;
}

class TextLine : public testing::Test {
 protected:
  void SetUp() override {
    port::platform::setTextFieldWindow(&kWindow);
    port::objc::runMainThreadQueue();
    g_starts = g_stops = 0;
  }
  void TearDown() override {
    ostrel_line_close(A);
    ostrel_line_close(B);
    port::objc::runMainThreadQueue();
    port::platform::setTextFieldWindow(nullptr);
  }
};

TEST_F(TextLine, OneOwnerAtATimeAndOnlyTheOwnerCloses) {
  EXPECT_FALSE(port::platform::textLineActive());
  EXPECT_EQ(poll(A), "");
  EXPECT_TRUE(port::platform::textLineActive());
  EXPECT_EQ(g_starts, 0) << "text input starts on the main thread";
  port::objc::runMainThreadQueue();
  EXPECT_EQ(g_starts, 1);

  port::platform::textInput("abc");
  EXPECT_EQ(poll(A), "abc");
  EXPECT_EQ(poll(A), "abc") << "polling keeps the text";

  EXPECT_EQ(poll(B), "") << "a second owner takes the line over with empty text";
  port::platform::textInput("x");
  EXPECT_EQ(poll(B), "x");
  ostrel_line_close(A);  // no longer the owner
  EXPECT_TRUE(port::platform::textLineActive());
  ostrel_line_close(B);
  EXPECT_FALSE(port::platform::textLineActive());
  port::objc::runMainThreadQueue();
  EXPECT_EQ(g_starts, 2);
  EXPECT_EQ(g_stops, 1);

  // Nobody holds a line for a null owner; a reopened line starts empty.
  EXPECT_EQ(poll(nullptr), "");
  EXPECT_FALSE(port::platform::textLineActive());
  EXPECT_EQ(poll(A), "");
}

TEST_F(TextLine, TheLimitCutsTypedTextWithoutSplittingAPair) {
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    int limit;
    std::vector<std::string> typed;
    std::string kept;
  } cases[] = {
      {3, {"a", "b", "c", "d"}, "abc"},
      {3, {"abcdef"}, "abc"},
      {3, {"a", smile}, "a" + smile},  // two units free: the whole character
      {3, {"ab", smile}, "ab"},        // one unit free: none of it
      {3, {"ab" + smile}, "ab"},
      {2, {smile, "x"}, smile},
      {0, {"abc"}, ""},
      {-1, {std::string(300, 'z')}, std::string(300, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", kept " << c.kept);
    poll(B, c.limit);
    EXPECT_EQ(poll(A, c.limit), "");
    for (const std::string& t : c.typed) port::platform::textInput(t.c_str());
    EXPECT_EQ(poll(A, c.limit), c.kept);
  }
}

TEST_F(TextLine, BackspaceEditsAndOtherKeysWaitToBeReportedOnce) {
  int key = -1;
  poll(A, 10, &key);
  EXPECT_EQ(key, 0);
  port::platform::textKey(8);  // empty line: nothing
  EXPECT_EQ(poll(A, 10), "");
  port::platform::textInput("a\xF0\x9F\x98\x80");
  port::platform::textKey(8);
  EXPECT_EQ(poll(A, 10, &key), "a") << "the pair goes as one";
  EXPECT_EQ(key, 0) << "Backspace is not reported";

  port::platform::textKey(13);
  EXPECT_EQ(poll(A, 10, &key), "a");
  EXPECT_EQ(key, 13);
  poll(A, 10, &key);
  EXPECT_EQ(key, 0) << "reported once";
  port::platform::textKey(27);
  port::platform::textKey(13);
  poll(A, 10, &key);
  EXPECT_EQ(key, 13) << "a later key replaces one not yet reported";
  port::platform::textKey(27);
  poll(B, 10, &key);
  EXPECT_EQ(key, 0) << "a new owner starts without the old owner's key";
  EXPECT_EQ(ostrel_line(B, 10, nullptr), std::string()) << "no key slot given";
}

TEST_F(TextLine, AnOpenLineTakesTextAndKeysFromTheActiveField) {
  TextBoxDelegate* delegate = TextBoxDelegate::alloc();
  auto* field = new UITextField(nullptr, "Name");
  port::objc::send(delegate, "showNotify:", field);
  ASSERT_TRUE(port::platform::textInputActive());

  poll(A);
  port::platform::textInput("line");
  port::platform::textKey(8);
  EXPECT_EQ(poll(A), "lin");
  EXPECT_EQ(field->value, u"");
  ostrel_line_close(A);
  port::platform::textInput("field");
  port::platform::textKey(8);
  EXPECT_EQ(field->value, u"fiel");
  EXPECT_EQ(g_title, "Corvanta — Name: fiel▏");

  port::objc::send(delegate, "remove:", field);
  EXPECT_EQ(g_title, "Corvanta");
  CFRelease(delegate);
}

TEST_F(TextLine, BytesThatAreNotUtf8ArriveAsReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* typed;
    std::string seen;
  } cases[] = {
      {"\xC3", r},  // cut short at the end
      {"\xE2\x82"
       "A",
       r + "A"},  // cut short before another character
      {"a\xFF"
       "b",
       "a" + r + "b"},                 // never a lead byte
      {"\xC0\xAF", r + r},             // overlong form
      {"\xED\xA0\x80", r},             // a surrogate's code point
      {"\xF4\x90\x80\x80", r},         // past U+10FFFF
      {"\xD0\xAF\xE2\x82\xAC", "Я€"},  // valid text stays as it is
  };
  TextBoxDelegate* delegate = TextBoxDelegate::alloc();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen);
    poll(B);
    EXPECT_EQ(poll(A), "");
    port::platform::textInput(c.typed);
    EXPECT_EQ(poll(A), c.seen);
    ostrel_line_close(A);

    auto* field = new UITextField(nullptr, "");
    port::objc::send(delegate, "showNotify:", field);
    port::platform::textInput(c.typed);
    EXPECT_EQ(port::cf::toUtf8(field->value), c.seen);
    EXPECT_EQ(g_title, "Corvanta — " + c.seen + "▏");
    port::objc::send(delegate, "remove:", field);
  }
  CFRelease(delegate);
}

}  // namespace
