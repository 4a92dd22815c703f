// The active text field, kept apart from the field itself so the window can ask for it cheaply.
#include <atomic>
#include <mutex>

#include "runtime/display/TextField.h"

namespace text_field_state {
// Set and cleared on the main thread; read by the game thread's yield.
std::atomic<UITextField*> s_active{nullptr};
// Held while the game thread reads the active field's text for its picture, while the main thread
// changes that text, and while a field ends, so the picture never reads a text being changed or freed.
std::mutex s_textMu;
}  // namespace text_field_state

bool port::platform::textInputActive() { return text_field_state::s_active.load() != nullptr; }
