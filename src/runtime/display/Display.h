#pragma once
// The runtime's screen model: one display per application holding the displayable shown and the
// Graphics that paints it; displayables receive notifications, keys and pointers; a canvas paints
// itself when the display refreshes.
#include <atomic>
#include <mutex>

#include "runtime/core/Array.h"
#include "runtime/core/Class.h"

namespace midp {

class Displayable;
class Graphics;
class GLES;
class HostView;
class MIDlet;

class Display : public Object {
 public:
  Display(int width, int height);
  ~Display() override;

  virtual Class* getClass() const;
  virtual void showNotify();
  virtual void hideNotify();
  virtual void memoryWarning();
  virtual void serviceRepaints() = 0;
  virtual void refresh();
  virtual void repaint(int x, int y, int w, int h) = 0;
  virtual void setCurrent(Displayable* d);
  virtual bool vibrate(int ms);

  Displayable* getCurrent() const { return current_.load(); }
  Graphics* getGraphics() const { return graphics_.load(); }
  void setGraphics(Graphics* g);
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  int getOrientation() const { return orientation_.load(); }
  void setOrientation(int o);
  bool isShown() const { return shown_.load(); }
  bool isRefreshing() const { return refreshing_.load(); }

  static Display* getDisplay(MIDlet* midlet);

 private:
  std::atomic<Displayable*> current_{nullptr};
  std::atomic<Graphics*> graphics_{nullptr};
  const int width_;
  const int height_;
  std::atomic<int> orientation_{0};
  std::atomic<bool> shown_{false};
  std::atomic<bool> refreshing_{false};
  // Takes paint_, yielding while it is busy.
  std::unique_lock<std::recursive_mutex> holdPaint();

  // Held by refresh while it paints, by setCurrent while it changes the current displayable and
  // by the notifications while they call it; recursive, so a notification that changes the
  // displayable again does not lock itself out.
  std::recursive_mutex paint_;
  // The displayable whose hideNotify the display is running (guarded by paint_).
  Displayable* hiding_ = nullptr;
};

class DisplayIPhone : public Display {
 public:
  // The host view is not counted; null gives a display without graphics.
  DisplayIPhone(int width, int height, HostView* hostView);
  ~DisplayIPhone() override;

  void showNotify() override;
  void hideNotify() override;
  void serviceRepaints() override;
  void refresh() override;
  void repaint(int x, int y, int w, int h) override;

  GLES* getGL() const;
  void* getHostView() const { return hostView_; }
  bool isRepaintPending() const { return repaintPending_.load(); }

  static Display* getStaticDisplay();

 private:
  HostView* hostView_;
  std::atomic<bool> repaintPending_{false};
};

class Displayable : public virtual Object {
 public:
  Displayable();
  ~Displayable() override;

  virtual Class* getClass() const;
  virtual void showNotify() {}
  virtual void hideNotify() {}
  virtual void memoryWarning() {}
  virtual void sizeChanged(int w, int h);
  virtual void orientationChanged(int o) { orientation_.store(o); }
  virtual void keyPressed(int) {}
  virtual void keyReleased(int) {}
  virtual void keyRepeated(int) {}
  virtual void pointerDragged(int, int, int) {}
  virtual void pointerPressed(int, int, int, int) {}
  virtual void pointerReleased(int, int, int) {}
  virtual bool getPointerPos(array<int>&, int) const { return false; }
  virtual int getPointerTapCount(int) const { return 0; }
  virtual bool isCanvas() { return false; }

  void setDisplay(Display* d);
  Display* getDisplay() const { return display_.load(); }
  // The sizes the game draws in: turned for orientations 2 and 3.
  int getWidth() const;
  int getHeight() const;
  int getOrientation() const { return orientation_.load(); }
  // Turns (x, y, w, h) in place from the game's view into upright display coordinates.
  void transformRect(int* rect) const;

 private:
  std::atomic<Display*> display_{nullptr};
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  std::atomic<int> orientation_{0};
};

class Canvas : public Displayable {
 public:
  // Game actions.
  static constexpr int UP = 1, LEFT = 2, RIGHT = 5, DOWN = 6, FIRE = 8, GAME_A = 9, GAME_B = 10, GAME_C = 11,
                       GAME_D = 12;

  Class* getClass() const override;
  void showNotify() override {}
  void hideNotify() override {}
  void sizeChanged(int w, int h) override { Displayable::sizeChanged(w, h); }
  bool isCanvas() override { return true; }

  virtual void repaint();
  virtual void serviceRepaints();
  virtual void setFullScreenMode(bool) {}
  virtual void paint(Graphics* g) = 0;
  virtual int getGameAction(int keyCode) const;
  virtual int getKeyCode(int gameAction) const;
  virtual bool isDoubleBuffered() const { return true; }
  virtual bool hasPointerEvents() { return false; }
  virtual bool hasPointerMotionEvents() { return false; }
  virtual bool hasRepeatEvents() { return false; }
  virtual void repaint(int x, int y, int w, int h);
};

using DisplayClass = NamedClass<"javax.microedition.lcdui.Display">;
using DisplayableClass = NamedClass<"javax.microedition.lcdui.Displayable">;
using CanvasClass = NamedClass<"javax.microedition.lcdui.Canvas">;

}  // namespace midp
