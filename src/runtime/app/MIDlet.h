#pragma once
// The abstract application class; the game's application object implements it.

#include <map>
#include <string>

#include "runtime/core/Class.h"

namespace midp {

class Display;
class String;

class MIDlet : public Object {
 public:
  MIDlet() = default;
  ~MIDlet() override;

  virtual Class* getClass() const;
  virtual void destroyApp(bool unconditional) = 0;
  virtual void pauseApp() = 0;
  virtual void startApp() = 0;
  virtual void receivedNotification(std::map<std::string, std::string> notification) = 0;

  Display* getDisplay() const { return display_; }
  void setDisplay(Display* display);
  void notifyDestroyed();

 private:
  Display* display_ = nullptr;
};

using MIDletClass = NamedClass<"javax.microedition.midlet.MIDlet">;

// The program registers the game's application maker (implementation_getMIDlet) before launch;
// the runtime asks it once, when the application has launched. Without one there is no application.
void setApplicationFactory(MIDlet* (*make)());

}  // namespace midp

// Made by the game: its application object.
midp::MIDlet* implementation_getMIDlet();
