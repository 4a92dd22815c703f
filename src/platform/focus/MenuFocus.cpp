#include "platform/focus/MenuFocus.h"

namespace port::platform {

namespace {
std::atomic<int> s_cmd{0};
std::atomic<int> s_scroll{0};
std::atomic<int> s_steps{0};
std::atomic<bool> s_keyboard{false};
std::atomic<int> s_count{0};
}  // namespace

void menuFocusPost(int command) {
  s_cmd.exchange(command);
  s_keyboard.store(true);
}

void menuFocusPointer() { s_keyboard.store(false); }

void menuFocusScroll(int pixels, int notches) {
  s_scroll.fetch_add(pixels);
  s_steps.fetch_add(notches);
}

bool menuFocusActive() { return s_count.load() > 0; }

int menuFocusTakeCommand() { return s_cmd.exchange(0); }

void menuFocusTakeScroll(int* pixels, int* notches) {
  *pixels = s_scroll.exchange(0);
  *notches = s_steps.exchange(0);
}

bool menuFocusKeyboard() { return s_keyboard.load(); }

void menuFocusSetCount(int count) { s_count.store(count); }

}  // namespace port::platform
