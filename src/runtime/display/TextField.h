#pragma once
// The emulated text field the runtime's text box types into, and the delegate that creates, shows,
// hides and removes it on the main thread through the message runtime.
#include <string>
#include <vector>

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
// Typed text (UTF-8): for the open text-entry line, else for the active field. Bytes that are not
// UTF-8 arrive as U+FFFD.
void textInput(const char* utf8);
// A key for the open line (8 removes the last character, others wait to be reported), else for
// the active field: 13 ends the entry, 8 removes the last character; others are ignored.
void textKey(int key);
// Whether a text-entry line is open.
bool textLineActive();
// The active field's text as an RGBA image, 4 bytes a pixel, rows top to bottom: 96 rows, at least
// 520 columns. False, touching nothing, when an argument is null or no field is active.
bool textFieldImage(std::vector<unsigned char>* pixels, int* width, int* height);
// The same at a time in milliseconds since start-up, which sets the caret's blink phase.
bool textFieldImageAt(std::vector<unsigned char>* pixels, int* width, int* height, unsigned long long ms);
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

// The text-entry line that game windows poll every frame. The caller becomes the owner, starting
// with empty text; the limit in UTF-16 units applies to typing (below 0: none). *key receives the
// key typed since the last call, 0 when none. The text comes back in UTF-8, valid until the next call.
extern "C" const char* ostrel_line(void* owner, int limit, int* key);
// Closes the line when owner holds it; another owner's call does nothing.
extern "C" void ostrel_line_close(void const* owner);
