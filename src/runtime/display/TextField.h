#pragma once
// The emulated text field the runtime's text box types into: the delegate that creates, shows and
// hides it on the main thread, the field's text, and the keys that edit it.
#include <string>

namespace midp {
class TextBoxImplementationIPhone;
}

class UITextField;

// The text box's messenger to the main thread. Its messages run on the main thread.
class TextBoxDelegate {
 public:
  static TextBoxDelegate* alloc();
  TextBoxDelegate* initWithImplementation(midp::TextBoxImplementationIPhone* implementation);
  void createTextField();
  void showNotify_(UITextField* field);
  void hideNotify_(UITextField* field);
  void remove_(UITextField* field);
  void release();

 private:
  TextBoxDelegate() = default;
  midp::TextBoxImplementationIPhone* implementation_ = nullptr;
};

// One editable line of UTF-16 text with a title; created with retain count 1.
class UITextField {
 public:
  UITextField(midp::TextBoxImplementationIPhone* owner, std::string title);
  ~UITextField();
  // The current text as a new string; valid until the next call or the field's end.
  const char* text();
  const std::u16string& utf16() const { return text_; }
  const std::string& title() const { return title_; }
  midp::TextBoxImplementationIPhone* owner() const { return owner_; }
  void append(const std::u16string& s) { text_ += s; }
  void backspace();
  void retain();
  void release();

 private:
  midp::TextBoxImplementationIPhone* owner_;
  std::u16string text_;
  std::string title_;
  std::string handedOut_;
  int retainCount_ = 1;
};

namespace port::platform {
// Whether a text field is the active one.
bool textInputActive();
// Typed text (UTF-8) for the active field.
void textInput(const char* utf8);
// A key for the active field: 13 ends the entry, 8 removes the last character.
void textKey(int key);
// The window title for the active field ("Corvanta" when none is active).
std::string textFieldTitle();
}  // namespace port::platform
