#pragma once
// The runtime's text-entry screen: a displayable whose platform half drives an emulated text field
// on the main thread; confirming the entry stores the text and returns to the previous screen.
#include <atomic>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"

struct TextBoxDelegate;
struct UITextField;

namespace midp {

class String;
class TextBox;

class TextBoxImplementation {
 public:
  explicit TextBoxImplementation(TextBox* box) : textBox(box) {}
  virtual ~TextBoxImplementation() = default;
  virtual void showNotify() = 0;
  virtual void hideNotify() = 0;
  TextBox* getTextBox() const { return textBox; }

 protected:
  TextBox* textBox;  // not counted: the text box owns its implementation
};

class TextBoxImplementationIPhone : public TextBoxImplementation {
 public:
  // Has the main thread create the field and waits for it.
  explicit TextBoxImplementationIPhone(TextBox* box);
  ~TextBoxImplementationIPhone() override;
  void showNotify() override;
  void hideNotify() override;
  // On the main thread when the player confirms: the trimmed text goes to the text box, which
  // returns to the game.
  void endEditing();

  // Filled on the main thread by the delegate's "createTextField".
  UITextField* textField = nullptr;

 private:
  TextBoxDelegate* delegate = nullptr;
};

class TextBox : public Displayable {
 public:
  TextBox(String* title, String* text, int maxSize, int constraints, int flags);
  ~TextBox() override;

  Class* getClass() const override { return nullptr; }
  void showNotify() override;
  void hideNotify() override;

  String* getTitle() const { return title_.load(); }
  // None until text has been entered or set; safe to poll from another thread.
  String* getString() const { return string_.load(); }
  void setTitle(String* title);
  void setString(String* text);
  void setMaxSize(int n) { maxSize_ = n; }
  void setConstraints(int c) { constraints_ = c; }
  void setFlags(int f) { flags_ = f; }
  int getMaxSize() const { return maxSize_; }

  // Remembers d's current displayable and shows the text box on d.
  void show(Display* d);
  // Shows the remembered displayable again on the text box's display and forgets it.
  void returnToGame();
  TextBoxImplementation* getImplementation() const { return implementation_; }

 private:
  std::atomic<String*> title_{nullptr};
  std::atomic<String*> string_{nullptr};
  int maxSize_, constraints_, flags_;
  TextBoxImplementation* implementation_ = nullptr;
  SafeReferenceCountedPointer<Displayable> previous_;
};

}  // namespace midp
