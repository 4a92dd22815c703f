#pragma once
// Toasts in the top right corner of the window: any thread queues one, the
// thread that owns the overlay's GUI context draws them once per frame.

#include <string>

namespace qmui {

struct Icon;

struct Notification {
  std::string title;
  std::string text;
  const Icon* icon = nullptr;  // not owned; must outlive every toast that shows it
  float seconds = 5.0f;        // fully visible time after the toast first shows
};

struct Entry {
  Notification note;
  double shown = -1;  // caller's clock when first drawn; -1 until then
};

// Thread-safe; copies the notification.
void Notify(const Notification& note);
// The brand mark's texture (0: none); set once before toasts are drawn.
void SetNotificationMark(unsigned long long texture);
// Whether any toast is queued or on screen (keep redrawing while true).
bool NotificationsActive();
// now: seconds on one clock that only moves forward, the same every call.
void DrawNotifications(double now);

}  // namespace qmui
