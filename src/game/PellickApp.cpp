#include "game/PellickApp.h"

#include <chrono>
#include <cstdio>

#include "apple/objc/MainThread.h"
#include "runtime/display/TextBox.h"
#include "runtime/thread/Thread.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

midp::MIDlet* implementation_getMIDlet() { return new PellickApp(); }

PellickApp::~PellickApp() { destroyApp(true); }

void PellickApp::startApp() {
  const bool made = !engine_;
  if (made) engine_ = new AppEngine();
  // On a later activation a text entry may be showing: it stays.
  if (midp::Display* d = getDisplay(); d && (made || d->getCurrent() == nullptr)) d->setCurrent(engine_);
  engine_->resume();
  if (!thread_ || !thread_->isAlive()) {
    thread_ = new AppEngineThread(engine_);
    thread_->start();
  }
}

void PellickApp::pauseApp() {
  if (engine_) engine_->pause();
}

void PellickApp::destroyApp(bool) {
  // A text entry the game thread waits for would keep it from ever stopping.
  cancelInput();
  if (thread_) {
    thread_->requestStop();
    // A frame takes milliseconds; a thread stuck for longer is left to the process's end.
    const auto deadline = port::clock::now() + std::chrono::seconds(10);
    while (thread_->isAlive() && port::clock::now() < deadline) {
      // The frame under way may wait for work it posted to the main thread, which is this one.
      if (port::objc::isMainThread()) port::objc::runMainThreadQueue();
      midp::Thread::sleep(1);
    }
    if (thread_->isAlive()) port::log::print("ostrel: игровой поток не остановился\n");
    thread_ = nullptr;
  }
  if (engine_) {
    if (midp::Display* d = getDisplay();
        d && d->getCurrent() == static_cast<midp::Displayable*>(engine_.operator->()))
      d->setCurrent(nullptr);
    engine_ = nullptr;
  }
}

midp::String* PellickApp::getInputString(midp::String* prompt, int maxSize) {
  midp::ReferenceCountedHardReference guard(prompt);
  midp::Display* display = getDisplay();
  if (display == nullptr) return nullptr;
  cancel_.store(false);
  midp::ReferenceCountedPointer<midp::Displayable> previous(display->getCurrent());
  midp::ReferenceCountedPointer<midp::TextBox> box(new midp::TextBox(prompt, nullptr, maxSize, 0, 0));
  box->show(display);
  while (box->getString() == nullptr && !cancel_.load()) midp::Thread::yield();
  const bool cancelled = box->getString() == nullptr;
  // A confirmed line has already gone back; a cancelled entry goes back here.
  display->setCurrent(previous);
  if (cancelled) return nullptr;
  // Handed out at count 0 like every new result; the box drops its own reference.
  midp::String* line = new midp::String(box->getString());
  return line;
}
