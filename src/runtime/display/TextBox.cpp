#include "runtime/display/TextBox.h"

#include "apple/foundation/Foundation.h"
#include "apple/objc/Runtime.h"
#include "runtime/display/TextField.h"
#include "runtime/lang/String.h"

namespace midp {

namespace {
// Counted replacement of an atomically published string.
void replace(std::atomic<String*>& slot, String* s) {
  INCREF(s);
  DECREF(slot.exchange(s));
}
}  // namespace

TextBox::TextBox(String* title, String* text, int maxSize, int constraints, int flags)
    : maxSize_(maxSize), constraints_(constraints), flags_(flags) {
  replace(title_, title);
  replace(string_, text);
  implementation_ = new TextBoxImplementationIPhone(this);
}

TextBox::~TextBox() {
  delete implementation_;
  replace(title_, nullptr);
  replace(string_, nullptr);
  previous_.reset();
}

void TextBox::showNotify() { implementation_->showNotify(); }
void TextBox::hideNotify() { implementation_->hideNotify(); }
void TextBox::setTitle(String* title) { replace(title_, title); }
void TextBox::setString(String* text) { replace(string_, text); }

void TextBox::show(Display* d) {
  if (d == nullptr) return;
  previous_.reset(d->getCurrent());
  d->setCurrent(this);
}

void TextBox::returnToGame() {
  // Leaving the display may drop the last reference to this text box.
  ReferenceCountedHardReference self(refCounted(this));
  Displayable* previous = previous_.unsafeGetWrappedPointer();
  if (Display* d = getDisplay()) d->setCurrent(previous);
  previous_.reset();
}

TextBoxImplementationIPhone::TextBoxImplementationIPhone(TextBox* box) : TextBoxImplementation(box) {
  delegate = TextBoxDelegate::alloc()->initWithImplementation(this);
  port::objc::perform(delegate, "createTextField", nullptr, true);
}

TextBoxImplementationIPhone::~TextBoxImplementationIPhone() {
  delegate->implementation = nullptr;
  if (textField != nullptr) textField->detach();
  port::objc::perform(delegate, "remove:", textField, false);
  CFRelease(delegate);
}

void TextBoxImplementationIPhone::showNotify() {
  port::objc::perform(delegate, "showNotify:", textField, false);
}
void TextBoxImplementationIPhone::hideNotify() {
  port::objc::perform(delegate, "hideNotify:", textField, false);
}

void TextBoxImplementationIPhone::endEditing() {
  if (textField == nullptr) return;
  // The game thread may have dropped the last reference already and be waiting to detach the
  // field: such a text box is left alone.
  ReferenceCounted* box = refCounted(textBox);
  if (!box->_tryIncRef()) return;
  // The game may already hold the string of an earlier Return; it must not be replaced.
  if (textBox->getString() != nullptr) {
    DECREF(box);
    return;
  }
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  auto* text = reinterpret_cast<NSString*>(const_cast<__CFString*>(textField->text()));
  NSString* trimmed = text->stringByTrimmingCharactersInSet(NSCharacterSet::whitespaceCharacterSet());
  CFStringRef cf = reinterpret_cast<CFStringRef>(trimmed);
  CFRetain(cf);  // the runtime string adopts this reference; the pool keeps its own
  pool->release();
  textBox->setString(new String(cf));
  textBox->returnToGame();
  DECREF(box);
}

}  // namespace midp
