#include "runtime/display/TextField.h"

#include <atomic>
#include <cstdarg>

#include "platform/window/Window.h"
#include "runtime/display/TextBox.h"
#include "runtime/lang/String.h"

namespace text_field_state {
extern std::atomic<UITextField*> s_active;
}
using text_field_state::s_active;

namespace {

std::string utf8Of(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 63));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 63));
      out += static_cast<char>(0x80 | (c & 63));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 63));
      out += static_cast<char>(0x80 | (c >> 6 & 63));
      out += static_cast<char>(0x80 | (c & 63));
    }
  }
  return out;
}

std::u16string utf16Of(const char* utf8) {
  std::u16string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  while (p && *p) {
    unsigned c = *p;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    ++p;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) c = c << 6 | (*p & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

void showTitle() { port::platform::setWindowTitle(port::platform::textFieldTitle().c_str()); }

void deactivate(UITextField* field) {
  UITextField* expected = field;
  if (field != nullptr && s_active.compare_exchange_strong(expected, nullptr)) {
    port::platform::stopTextInput();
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
      if (CFStringRef cf = t->getCFString()) {
        std::u16string units;
        for (CFIndex i = 0, n = CFStringGetLength(cf); i < n; ++i) units += CFStringGetCharacterAtIndex(cf, i);
        title = utf8Of(units);
      }
    }
  }
  impl->textField = new UITextField(impl, title);
  return nullptr;
}

void* showNotify(port::objc::Object*, port::objc::Message& m) {
  if (UITextField* field = fieldArg(m)) {
    s_active.store(field);
    port::platform::startTextInput();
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

CFStringRef UITextField::text() {
  if (handedOut) CFRelease(handedOut);
  handedOut = CFStringCreateWithCString(nullptr, utf8Of(value).c_str(), kCFStringEncodingUTF8);
  return handedOut;
}

namespace port::platform {

std::string textFieldTitle() {
  UITextField* f = s_active.load();
  if (f == nullptr) return "Corvanta";
  std::string t = "Corvanta — ";
  if (!f->title.empty()) t += f->title + ": ";
  return t + utf8Of(f->value) + "▏";
}

void textInput(const char* utf8) {
  UITextField* f = s_active.load();
  if (f == nullptr || utf8 == nullptr) return;
  f->value += utf16Of(utf8);
  showTitle();
}

void textKey(int key) {
  UITextField* f = s_active.load();
  if (f == nullptr) return;
  if (key == 13) {
    if (f->owner) f->owner->endEditing();
  } else if (key == 8 && !f->value.empty()) {
    const char16_t last = f->value.back();
    f->value.pop_back();
    if (last >= 0xDC00 && last < 0xE000 && !f->value.empty() && f->value.back() >= 0xD800 && f->value.back() < 0xDC00)
      f->value.pop_back();
    showTitle();
  }
}

}  // namespace port::platform
