// The runtime's text box: the field made and shown on the main thread, typed text trimmed on
// Return, and the display going back to the screen shown before.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "apple/objc/MainThread.h"
#include "runtime/display/Display.h"
#include "runtime/display/TextBox.h"
#include "runtime/display/TextField.h"
#include "runtime/lang/String.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

using namespace std::chrono_literals;

namespace {

class Screen : public midp::Canvas {
 public:
  void showNotify() override { ++shows; }
  void hideNotify() override { ++hides; }
  void paint(midp::Graphics*) override {}
  int shows = 0, hides = 0;
};

std::string utf8(midp::String* s) {
  if (s == nullptr) return "<none>";
  char buf[256] = {};
  CFStringGetCString(s->getCFString(), buf, sizeof buf, kCFStringEncodingUTF8);
  return buf;
}

}  // namespace

class TextBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    display_ = new midp::DisplayIPhone(768, 1024, nullptr);
    midp::INCREF(display_);
    game_ = new Screen;
    midp::INCREF(game_);
    display_->setCurrent(game_);
    display_->showNotify();
  }
  void TearDown() override {
    port::objc::runMainThreadQueue();
    display_->setCurrent(nullptr);
    midp::DECREF(game_);
    midp::DECREF(display_);
    port::objc::runMainThreadQueue();
  }
  midp::TextBox* makeBox(const char* title) {
    auto* box = new midp::TextBox(new midp::String(title), nullptr, 16, 0, 0);
    midp::INCREF(box);
    return box;
  }
  midp::DisplayIPhone* display_ = nullptr;
  Screen* game_ = nullptr;
};

TEST_F(TextBoxTest, EnteredTextIsTrimmedAndThePreviousScreenComesBack) {
  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {{"  abc  ", "abc"},
               {"", ""},
               {"\t x y \t", "x y"},
               {"\u3000\u00a0имя\u2003", "имя"},
               {"\na b\n", "\na b\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    midp::TextBox* box = makeBox("Name");
    auto* impl = static_cast<midp::TextBoxImplementationIPhone*>(box->getImplementation());
    ASSERT_NE(impl->textField, nullptr) << "the field exists when the constructor returns";
    EXPECT_EQ(impl->textField->title, "Name");
    EXPECT_EQ(box->getString(), nullptr);

    const int shows = game_->shows, hides = game_->hides;
    box->show(display_);
    EXPECT_EQ(display_->getCurrent(), box);
    EXPECT_EQ(game_->hides, hides + 1);
    EXPECT_FALSE(port::platform::textInputActive()) << "activation runs on the main thread's queue";
    port::objc::runMainThreadQueue();
    EXPECT_TRUE(port::platform::textInputActive());

    port::platform::textInput(c.typed);
    port::platform::textKey(13);
    EXPECT_EQ(utf8(box->getString()), c.stored);
    EXPECT_EQ(display_->getCurrent(), game_);
    EXPECT_EQ(game_->shows, shows + 1);
    port::objc::runMainThreadQueue();
    EXPECT_FALSE(port::platform::textInputActive());
    EXPECT_EQ(game_->getRefCount(), 2) << "the text box let go of the previous screen";
    midp::DECREF(box);
    port::objc::runMainThreadQueue();  // removes the field
  }
}

TEST_F(TextBoxTest, KeysEditTheActiveFieldAndTheTitleShowsIt) {
  EXPECT_EQ(port::platform::textFieldTitle(), "Corvanta");
  midp::TextBox* box = makeBox("Имя");
  box->show(display_);
  port::objc::runMainThreadQueue();
  port::platform::textInput("ab\xF0\x9F\x98\x80");  // a character outside the basic plane
  EXPECT_EQ(port::platform::textFieldTitle(), "Corvanta — Имя: ab\xF0\x9F\x98\x80▏");
  port::platform::textKey(8);  // the pair goes as one
  EXPECT_EQ(port::platform::textFieldTitle(), "Corvanta — Имя: ab▏");
  port::platform::textKey(27);  // ignored
  port::platform::textKey(8);
  port::platform::textKey(8);
  port::platform::textKey(8);  // on an empty field: nothing
  EXPECT_EQ(port::platform::textFieldTitle(), "Corvanta — Имя: ▏");
  EXPECT_EQ(box->getString(), nullptr);
  port::platform::textKey(13);
  EXPECT_EQ(utf8(box->getString()), "");
  port::objc::runMainThreadQueue();
  EXPECT_EQ(port::platform::textFieldTitle(), "Corvanta");
  midp::DECREF(box);
}

TEST_F(TextBoxTest, TheGameThreadWaitsForTheTextTypedOnTheMainThread) {
  std::atomic<bool> done{false};
  std::string result;
  std::thread game([&] {
    midp::TextBox* box = makeBox("Search");  // waits until the main thread made the field
    box->show(display_);
    EXPECT_TRUE(testsupport::waitUntil([&] { return box->getString() != nullptr; }));
    result = utf8(box->getString());
    midp::DECREF(box);
    done = true;
  });
  // The main loop: runs the queue, types once the field is active.
  bool typed = false;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    port::objc::runMainThreadQueue();
    if (!typed && port::platform::textInputActive()) {
      port::platform::textInput(" rooftops ");
      port::platform::textKey(13);
      typed = true;
    }
    return done.load();
  }));
  game.join();
  port::objc::runMainThreadQueue();
  EXPECT_EQ(result, "rooftops");
  EXPECT_EQ(display_->getCurrent(), game_);
  EXPECT_FALSE(port::platform::textInputActive());
}

TEST_F(TextBoxTest, DestroyingAShownTextBoxRemovesItsField) {
  midp::TextBox* box = makeBox("Name");
  box->show(display_);
  port::objc::runMainThreadQueue();
  EXPECT_TRUE(port::platform::textInputActive());
  display_->setCurrent(game_);  // the game leaves without an entry
  midp::DECREF(box);
  // Return before the main thread has run the queued removal: the field is still active, its
  // text box is gone.
  EXPECT_TRUE(port::platform::textInputActive());
  port::platform::textInput("late");
  port::platform::textKey(13);
  EXPECT_EQ(display_->getCurrent(), game_);
  port::objc::runMainThreadQueue();
  EXPECT_FALSE(port::platform::textInputActive());
  port::platform::textKey(13);  // no field: nothing happens
  EXPECT_EQ(display_->getCurrent(), game_);
}

// A second Return in the same pass of the main loop (before the queued deactivation has run)
// leaves the string the game was handed alone.
TEST_F(TextBoxTest, ASecondReturnKeepsTheStringAlreadyHandedOut) {
  midp::TextBox* box = makeBox("Name");
  box->show(display_);
  port::objc::runMainThreadQueue();
  port::platform::textInput("abc");
  port::platform::textKey(13);
  midp::String* handed = box->getString();  // as the game's poll takes it: not counted
  ASSERT_NE(handed, nullptr);
  EXPECT_TRUE(port::platform::textInputActive()) << "the field is still active until the queue runs";
  port::platform::textInput("def");
  port::platform::textKey(13);
  ASSERT_EQ(box->getString(), handed);
  EXPECT_EQ(utf8(handed), "abc");
  EXPECT_EQ(display_->getCurrent(), game_);
  port::objc::runMainThreadQueue();
  EXPECT_FALSE(port::platform::textInputActive());
  midp::DECREF(box);
  port::objc::runMainThreadQueue();
}

namespace {

bool waitFor(const std::atomic<bool>& flag) {
  return testsupport::waitUntil([&] { return flag.load(); });
}

// A text box whose destruction, once begun, pauses until the main thread has handled a key: the
// Return then lands after the game thread dropped the last reference, before the field is detached.
class PausingTextBox : public midp::TextBox {
 public:
  PausingTextBox(std::atomic<bool>* dying, std::atomic<bool>* handled)
      : midp::TextBox(new midp::String("Name"), nullptr, 16, 0, 0), dying_(dying), handled_(handled) {}
  ~PausingTextBox() override {
    if (dying_->exchange(true)) return;  // a second destruction: nothing more to wait for
    waitFor(*handled_);
  }

 private:
  std::atomic<bool>* dying_;
  std::atomic<bool>* handled_;
};

}  // namespace

// The game thread drops a shown text box while the main thread takes a Return for it: the text
// box is destroyed once, and the display stays on the game's screen.
TEST_F(TextBoxTest, AReturnWhileTheGameDropsTheTextBoxLeavesItAlone) {
  // In a child process, since the fault is a second destruction.
  std::fflush(nullptr);
  const pid_t pid = testsupport::forkChild();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::atomic<bool> dying{false}, handled{false};
    auto* box = new PausingTextBox(&dying, &handled);
    midp::INCREF(box);
    box->show(display_);
    port::objc::runMainThreadQueue();
    if (!port::platform::textInputActive()) _exit(10);
    std::thread game([&] {
      display_->setCurrent(game_);  // the game leaves without waiting for the entry
      midp::DECREF(box);
    });
    if (!waitFor(dying)) _exit(11);
    port::platform::textInput("late");
    port::platform::textKey(13);
    const bool onGame = display_->getCurrent() == game_;
    handled = true;
    game.join();
    port::objc::runMainThreadQueue();  // removes the field
    if (port::platform::textInputActive()) _exit(12);
    _exit(onGame ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
