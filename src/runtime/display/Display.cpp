#include "runtime/display/Display.h"

#include "apple/uikit/UIKit.h"
#include "gfx/glstate/GLES.h"
#include "runtime/app/DisplayLink.h"
#include "runtime/display/Accelerometer.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/HostView.h"
#include "runtime/thread/Thread.h"

namespace midp {

namespace {
std::atomic<Display*> s_display{nullptr};
}  // namespace

// ---- Display

// The runtime below reaches displays only through this.
const DisplayLink kDisplayLink{
    [] { return DisplayIPhone::getStaticDisplay(); },
    [](Display* d) { return refCounted(d); },
    [](Display* d) { return d->getCurrent(); },
    [](Display* d) { d->showNotify(); },
    [](Display* d) { d->hideNotify(); },
    [](Display* d) { d->serviceRepaints(); },
    [](Displayable* d, int x, int y, int id, int taps) { d->pointerPressed(x, y, id, taps); },
    [](Displayable* d, int x, int y, int id) { d->pointerDragged(x, y, id); },
    [](Displayable* d, int x, int y, int id) { d->pointerReleased(x, y, id); },
    [](float factor) { AccelerometerIPhone::getStaticAccelerometer()->setFilterFactor(factor); },
};

Display::Display(int width, int height) : width_(width), height_(height) { setDisplayLink(&kDisplayLink); }

Display::~Display() {
  Displayable* d = current_.exchange(nullptr);
  if (d != nullptr) DECREF(refCounted(d));
  DECREF(refCounted(graphics_.exchange(nullptr)));
}

Class* Display::getClass() const { return new DisplayClass(); }

void Display::setGraphics(Graphics* g) {
  INCREF(refCounted(g));
  DECREF(refCounted(graphics_.exchange(g)));
}

std::unique_lock<std::recursive_mutex> Display::holdPaint() {
  // Never while a refresh paints: wait for it, yielding (which also lets the main thread take the
  // GL context while text is entered).
  while (!paint_.try_lock()) Thread::yield();
  return std::unique_lock<std::recursive_mutex>(paint_, std::adopt_lock);
}

void Display::setOrientation(int o) {
  auto hold = holdPaint();
  Displayable* d = current_.load();
  if (d != nullptr && o != orientation_.load()) d->orientationChanged(o);
  orientation_.store(o);
}

void Display::showNotify() {
  auto hold = holdPaint();
  if (shown_.exchange(true)) return;
  // Shown before the notification, so that a displayable made current from inside it is shown too.
  if (Displayable* d = current_.load()) {
    ReferenceCountedHardReference keep(refCounted(d));
    d->showNotify();
  }
}

void Display::hideNotify() {
  auto hold = holdPaint();
  if (!shown_.exchange(false)) return;
  // Hidden before the notification: a displayable made current from inside it stays unshown, and
  // the one being hidden is not hidden a second time by that change.
  if (Displayable* d = current_.load()) {
    ReferenceCountedHardReference keep(refCounted(d));
    hiding_ = d;
    d->hideNotify();
    hiding_ = nullptr;
  }
}

void Display::memoryWarning() {
  auto hold = holdPaint();
  if (Displayable* d = current_.load()) {
    ReferenceCountedHardReference keep(refCounted(d));
    d->memoryWarning();
  }
}

bool Display::vibrate(int) { return false; }

void Display::setCurrent(Displayable* d) {
  if (d == current_.load()) return;
  auto hold = holdPaint();
  if (d == current_.load()) return;
  if (d != nullptr) INCREF(refCounted(d));
  if (Displayable* old = current_.load()) {
    if (old != hiding_) old->hideNotify();
    old->setDisplay(nullptr);
    current_.store(d);
    DECREF(refCounted(old));
  }
  current_.store(d);
  if (d == nullptr) return;
  d->setDisplay(this);
  d->sizeChanged(getWidth(), getHeight());
  d->orientationChanged(getOrientation());
  if (shown_.load()) d->showNotify();
}

void Display::refresh() {
  if (!shown_.load()) return;
  std::lock_guard<std::recursive_mutex> hold(paint_);
  refreshing_.store(true);
  Displayable* d = current_.load();
  if (d != nullptr && d->isCanvas()) {
    // The canvas may leave the display from inside its own paint, dropping the display's
    // reference: keep it alive until paint returns.
    ReferenceCountedHardReference keep(refCounted(d));
    OpenGLESManager::flushDeletedTextures();
    Graphics* g = graphics_.load();
    if (g != nullptr) g->bind2D();
    static_cast<Canvas*>(d)->paint(g);
  }
  refreshing_.store(false);
}

// ---- DisplayIPhone

DisplayIPhone::DisplayIPhone(int width, int height, HostView* hostView)
    : Display(width, height), hostView_(hostView) {
  if (hostView_ != nullptr) {
    const int major = hostView_->getGLESMajorVersion(), minor = hostView_->getGLESMinorVersion();
    if (major == 2 && minor == 0)
      setGraphics(new GraphicsIPhoneGLES20(this, hostView_->getGL()));
    else if (major == 1 && minor == 1)
      setGraphics(new GraphicsIPhoneGLES11(this, hostView_->getGL()));
  }
  s_display.store(this);
}

DisplayIPhone::~DisplayIPhone() {
  Display* self = this;
  s_display.compare_exchange_strong(self, nullptr);
}

void DisplayIPhone::showNotify() {
  int orientation = 2;
  switch (UIDevice::currentDevice()->orientation()) {
    case 4:
      UIApplication::sharedApplication()->setStatusBarOrientation(4);
      orientation = 3;
      break;
    case 3:
      UIApplication::sharedApplication()->setStatusBarOrientation(3);
      orientation = 2;
      break;
    default:
      break;
  }
  setOrientation(orientation);
  Display::showNotify();
}

void DisplayIPhone::hideNotify() { Display::hideNotify(); }

void DisplayIPhone::repaint(int, int, int, int) { repaintPending_.store(true); }

void DisplayIPhone::serviceRepaints() {
  if (repaintPending_.load() && hostView_ != nullptr) hostView_->draw();
}

void DisplayIPhone::refresh() {
  Display::refresh();
  repaintPending_.store(false);
}

GLES* DisplayIPhone::getGL() const { return hostView_ != nullptr ? hostView_->getGL() : nullptr; }

Display* DisplayIPhone::getStaticDisplay() { return s_display.load(); }

// ---- Displayable

Displayable::Displayable() = default;

Displayable::~Displayable() { DECREF(refCounted(display_.exchange(nullptr))); }

Class* Displayable::getClass() const { return new DisplayableClass(); }

void Displayable::setDisplay(Display* d) {
  INCREF(refCounted(d));
  DECREF(refCounted(display_.exchange(d)));
}

void Displayable::sizeChanged(int w, int h) {
  width_.store(w);
  height_.store(h);
}

int Displayable::getWidth() const {
  const int o = orientation_.load();
  return o == 2 || o == 3 ? height_.load() : width_.load();
}

int Displayable::getHeight() const {
  const int o = orientation_.load();
  return o == 2 || o == 3 ? width_.load() : height_.load();
}

void Displayable::transformRect(int* r) const {
  const int W = width_.load(), H = height_.load();
  const int x = r[0], y = r[1], w = r[2], h = r[3];
  switch (orientation_.load()) {
    case 2:
    case 3:
      r[0] = W - y - h;
      r[1] = x;
      r[2] = h;
      r[3] = w;
      break;
    case 1:
      r[0] = W - x - w;
      r[1] = H - y - h;
      break;
    default:
      break;
  }
}

// ---- Canvas

Class* Canvas::getClass() const { return new CanvasClass(); }

void Canvas::repaint() { repaint(0, 0, getWidth(), getHeight()); }

void Canvas::repaint(int x, int y, int w, int h) {
  if (Display* d = getDisplay()) d->repaint(x, y, w, h);
}

void Canvas::serviceRepaints() {
  if (Display* d = getDisplay()) d->serviceRepaints();
}

int Canvas::getGameAction(int keyCode) const {
  switch (keyCode) {
    case 1:
    case 50:
      return UP;
    case 2:
    case 52:
      return LEFT;
    case 5:
    case 54:
      return RIGHT;
    case 6:
    case 56:
      return DOWN;
    case 8:
    case 53:
      return FIRE;
    case 9:
      return GAME_A;
    case 10:
      return GAME_B;
    case 11:
      return GAME_C;
    case 12:
      return GAME_D;
    default:
      return 0;
  }
}

int Canvas::getKeyCode(int gameAction) const {
  switch (gameAction) {
    case UP:
      return 50;
    case LEFT:
      return 52;
    case RIGHT:
      return 54;
    case DOWN:
      return 56;
    case FIRE:
    case GAME_A:
    case GAME_B:
    case GAME_C:
    case GAME_D:
      return 53;
    default:
      break;
  }
  if (gameAction == 35 || gameAction == 42 || (gameAction >= 48 && gameAction <= 57)) return gameAction;
  return 0;
}

}  // namespace midp
