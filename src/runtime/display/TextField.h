#pragma once
// The emulated text field the runtime's text box types into, and the delegate that creates, shows,
// hides and removes it on the main thread through the message runtime.
#include <string>

#include "apple/cf/CFString.h"
#include "apple/objc/Runtime.h"

namespace midp {
class TextBoxImplementationIPhone;
}

// Messages "createTextField", "showNotify:", "hideNotify:" and "remove:" (the last three take a
// field); each answers null and runs on the main thread.
struct TextBoxDelegate : port::objc::Object {
  TextBoxDelegate();
  static TextBoxDelegate* alloc();
  TextBoxDelegate* initWithImplementation(midp::TextBoxImplementationIPhone* implementation);
  midp::TextBoxImplementationIPhone* implementation = nullptr;
};

// One line of UTF-16 text with a title; created with retain count 1.
struct UITextField : port::objc::Object {
  UITextField(midp::TextBoxImplementationIPhone* owner, std::string title);
  ~UITextField();
  // The current text as a new CF string, kept until the next call or the field's end.
  CFStringRef text();
  // Forgets the owner: its text box is going away while the field may still take a Return.
  void detach();

  midp::TextBoxImplementationIPhone* owner;  // guarded by the owners' lock of the field code
  std::u16string value;
  std::string title;
  CFStringRef handedOut = nullptr;
};

extern port::objc::Class const kTextBoxDelegate;
extern port::objc::Class const kUITextField;

namespace port::platform {
// Whether a text field is the active one.
bool textInputActive();
// Typed text (UTF-8) for the active field.
void textInput(const char* utf8);
// A key for the active field: 13 ends the entry, 8 removes the last character; others are ignored.
void textKey(int key);
// The window title: "Corvanta", with the active field's title and text when one is active.
std::string textFieldTitle();
// What the window does for the fields: start and stop its text input, show a title. The window,
// a layer above, registers them when it is adopted; until then they do nothing.
struct TextFieldWindow {
  void (*startTextInput)();
  void (*stopTextInput)();
  void (*setTitle)(const char* text);
};
void setTextFieldWindow(const TextFieldWindow* window);
}  // namespace port::platform
