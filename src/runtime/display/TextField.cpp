#include "runtime/display/TextField.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "apple/cf/CFString.h"
#include "apple/objc/MainThread.h"
#include "runtime/display/TextBox.h"
#include "runtime/lang/String.h"

namespace text_field_state {
extern std::atomic<UITextField*> s_active;
extern std::mutex s_textMu;
}  // namespace text_field_state
using text_field_state::s_active;
using text_field_state::s_textMu;

namespace {

// Held while a Return hands the text to the owner and while an owner detaches, so that a text box
// dropped on another thread is never called after it is gone. Recursive: ending the entry may drop
// the text box on this very thread.
std::recursive_mutex s_owners;

std::atomic<const port::platform::TextFieldWindow*> s_window{nullptr};

void showTitle() {
  if (auto w = s_window.load()) w->setTitle(port::platform::textFieldTitle().c_str());
}

void deactivate(UITextField* field) {
  UITextField* expected = field;
  if (field != nullptr && s_active.compare_exchange_strong(expected, nullptr)) {
    if (auto w = s_window.load()) w->stopTextInput();
    showTitle();
  }
}

// The text-entry line: one owner at a time, guarded by s_lineMu.
std::mutex s_lineMu;
void const* s_lineOwner = nullptr;
std::u16string s_lineText;
int s_lineLimit = -1;
int s_lineKey = 0;
std::string s_lineUtf8;

bool isHigh(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLow(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

// Removes the last character; a surrogate pair goes as one.
void dropLast(std::u16string& t) {
  if (t.empty()) return;
  const char16_t last = t.back();
  t.pop_back();
  if (isLow(last) && !t.empty() && isHigh(t.back())) t.pop_back();
}

// Typed text, strictly: overlong forms, surrogate code points, values past U+10FFFF and broken
// sequences each become one U+FFFD, so no half pair or invalid text reaches a title or the game.
void appendTyped(std::u16string& out, const char* utf8) {
  auto const* p = reinterpret_cast<unsigned char const*>(utf8);
  while (*p) {
    const unsigned char b = *p;
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++p;
      continue;
    }
    int need = 0;
    std::uint32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, cp = b & 0x07, min = 0x10000;
    }
    ++p;
    int got = 0;
    while (got < need && (*p & 0xC0) == 0x80) {
      cp = cp * 64 + (*p & 0x3F);
      ++p;
      ++got;
    }
    if (need == 0 || got < need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
      out += u'\uFFFD';
    } else if (cp <= 0xFFFF) {
      out += static_cast<char16_t>(cp);
    } else {
      out += static_cast<char16_t>(0xD7C0 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
  }
}

void startInputOnMain() {
  port::objc::onMainThread(
      [] {
        if (auto w = s_window.load()) w->startTextInput();
      },
      false);
}

void stopInputOnMain() {
  port::objc::onMainThread(
      [] {
        if (auto w = s_window.load()) w->stopTextInput();
      },
      false);
}

UITextField* fieldArg(port::objc::Message& m) { return static_cast<UITextField*>(va_arg(m.args, void*)); }

void* createTextField(port::objc::Object* self, port::objc::Message&) {
  auto* delegate = static_cast<TextBoxDelegate*>(self);
  midp::TextBoxImplementationIPhone* impl = delegate->implementation;
  if (impl == nullptr) return nullptr;
  std::string title;
  if (midp::TextBox* box = impl->getTextBox()) {
    if (midp::String* t = box->getTitle()) {
      if (CFStringRef cf = t->getCFString()) title = port::cf::utf8(cf);
    }
  }
  impl->textField = new UITextField(impl, title);
  return nullptr;
}

void* showNotify(port::objc::Object*, port::objc::Message& m) {
  if (UITextField* field = fieldArg(m)) {
    s_active.store(field);
    if (auto w = s_window.load()) w->startTextInput();
    showTitle();
  }
  return nullptr;
}

void* hideNotify(port::objc::Object*, port::objc::Message& m) {
  deactivate(fieldArg(m));
  return nullptr;
}

void* removeField(port::objc::Object*, port::objc::Message& m) {
  UITextField* field = fieldArg(m);
  if (field == nullptr) return nullptr;
  deactivate(field);
  CFRelease(field);
  return nullptr;
}

}  // namespace

port::objc::Class const kTextBoxDelegate{
    {"TextBoxDelegate", &port::objc::destroyAs<TextBoxDelegate>, nullptr},
    &port::objc::NSObjectClass,
    {
        {"createTextField", &createTextField},
        {"showNotify:", &showNotify},
        {"hideNotify:", &hideNotify},
        {"remove:", &removeField},
    },
};

port::objc::Class const kUITextField{
    {"UITextField", &port::objc::destroyAs<UITextField>, nullptr},
    &port::objc::NSObjectClass,
    {},
};

TextBoxDelegate::TextBoxDelegate() : port::objc::Object(&kTextBoxDelegate) {}
TextBoxDelegate* TextBoxDelegate::alloc() { return new TextBoxDelegate(); }
TextBoxDelegate* TextBoxDelegate::initWithImplementation(midp::TextBoxImplementationIPhone* impl) {
  implementation = impl;
  return this;
}

UITextField::UITextField(midp::TextBoxImplementationIPhone* o, std::string t)
    : port::objc::Object(&kUITextField), owner(o), title(std::move(t)) {}

UITextField::~UITextField() {
  UITextField* self = this;
  // Waits for a picture being drawn from this field.
  std::lock_guard<std::mutex> lock(s_textMu);
  s_active.compare_exchange_strong(self, nullptr);
  if (handedOut) CFRelease(handedOut);
}

void UITextField::detach() {
  std::lock_guard<std::recursive_mutex> lock(s_owners);
  owner = nullptr;
}

CFStringRef UITextField::text() {
  if (handedOut) CFRelease(handedOut);
  handedOut = CFStringCreateWithCString(nullptr, port::cf::toUtf8(value).c_str(), kCFStringEncodingUTF8);
  return handedOut;
}

namespace port::platform {

void setTextFieldWindow(const TextFieldWindow* window) { s_window.store(window); }

std::string textFieldTitle() {
  UITextField* f = s_active.load();
  if (f == nullptr) return "Corvanta";
  std::string t = "Corvanta — ";
  if (!f->title.empty()) t += f->title + ": ";
  return t + port::cf::toUtf8(f->value) + "▏";
}

bool textLineActive() {
  std::lock_guard<std::mutex> lock(s_lineMu);
  return s_lineOwner != nullptr;
}

void textInput(const char* utf8) {
  if (utf8 == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(s_lineMu);
    if (s_lineOwner != nullptr) {
      appendTyped(s_lineText, utf8);
      if (s_lineLimit >= 0) {
        while (s_lineText.size() > static_cast<size_t>(s_lineLimit)) {
          const char16_t last = s_lineText.back();
          s_lineText.pop_back();
          // Never leave half a pair behind.
          if (isLow(last) && !s_lineText.empty() && isHigh(s_lineText.back())) s_lineText.pop_back();
        }
      }
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(s_textMu);
    UITextField* f = s_active.load();
    if (f == nullptr) return;
    appendTyped(f->value, utf8);
  }
  showTitle();
}

void textKey(int key) {
  {
    std::lock_guard<std::mutex> lock(s_lineMu);
    if (s_lineOwner != nullptr) {
      if (key == 8)
        dropLast(s_lineText);
      else
        s_lineKey = key;
      return;
    }
  }
  UITextField* f = s_active.load();
  if (f == nullptr) return;
  if (key == 13) {
    std::lock_guard<std::recursive_mutex> lock(s_owners);
    if (f->owner) f->owner->endEditing();
  } else if (key == 8 && !f->value.empty()) {
    {
      std::lock_guard<std::mutex> lock(s_textMu);
      dropLast(f->value);
    }
    showTitle();
  }
}

}  // namespace port::platform

extern "C" const char* ostrel_line(void* owner, int limit, int* key) {
  if (owner == nullptr) {  // nobody to hold the line: it stays as it is
    if (key) *key = 0;
    return "";
  }
  bool opened = false;
  const char* text = nullptr;
  {
    std::lock_guard<std::mutex> lock(s_lineMu);
    if (owner != s_lineOwner) {
      s_lineOwner = owner;
      s_lineText.clear();
      s_lineKey = 0;
      opened = true;
    }
    s_lineLimit = limit;
    if (key) *key = s_lineKey;
    s_lineKey = 0;
    s_lineUtf8 = port::cf::toUtf8(s_lineText);
    text = s_lineUtf8.c_str();
  }
  if (opened) startInputOnMain();
  return text;
}

extern "C" void ostrel_line_close(void const* owner) {
  {
    std::lock_guard<std::mutex> lock(s_lineMu);
    if (owner == nullptr || owner != s_lineOwner) return;
    s_lineOwner = nullptr;
    s_lineText.clear();
    s_lineKey = 0;
  }
  stopInputOnMain();
}
