#include "runtime/display/TextField.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "apple/cf/CFString.h"
#include "runtime/display/TextBox.h"
#include "runtime/lang/String.h"

namespace text_field_state {
extern std::atomic<UITextField*> s_active;
}
using text_field_state::s_active;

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

void textInput(const char* utf8) {
  UITextField* f = s_active.load();
  if (f == nullptr || utf8 == nullptr) return;
  f->value += port::cf::fromUtf8(utf8, std::strlen(utf8));
  showTitle();
}

void textKey(int key) {
  UITextField* f = s_active.load();
  if (f == nullptr) return;
  if (key == 13) {
    std::lock_guard<std::recursive_mutex> lock(s_owners);
    if (f->owner) f->owner->endEditing();
  } else if (key == 8 && !f->value.empty()) {
    const char16_t last = f->value.back();
    f->value.pop_back();
    if (last >= 0xDC00 && last < 0xE000 && !f->value.empty() && f->value.back() >= 0xD800 &&
        f->value.back() < 0xDC00)
      f->value.pop_back();
    showTitle();
  }
}

}  // namespace port::platform
