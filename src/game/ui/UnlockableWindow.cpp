#include "game/ui/UnlockableWindow.h"

#include <algorithm>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameStrings.h"
#include "game/QuadManager.h"
#include "game/ResourceManager.h"
#include "game/TextManager.h"
#include "runtime/core/Class.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "runtime/stream/DataStream.h"

namespace UI {

namespace {

constexpr int RECORD_BYTES = 10;

int lookup(midp::array<int> const& table, int index) {
  return index >= 0 && index < table.length ? table[index] : -1;
}

// Shows the mesh in the pictures' group over the rectangle and draws it.
void drawPicture(QuadManager* q, midp::Graphics* g, int mesh, int x, int y, int w, int h) {
  if (q == nullptr) return;
  q->setGroupVisible(UnlockableItem::GROUP, true);
  q->setMeshVisible(mesh, true);
  q->setMeshBounds(mesh, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h),
                   quads::LEFT_TOP);
  if (g) q->renderScope(g, 1);
  q->setMeshVisible(mesh, false);
  q->setGroupVisible(UnlockableItem::GROUP, false);
}

}  // namespace

std::vector<UnlockableRecord> readUnlockables(midp::DataInputStream& in) {
  std::vector<UnlockableRecord> records;
  const int count = std::min(in.readInt(), std::max(0, in.available()) / RECORD_BYTES);
  for (int i = 0; i < count; ++i) {
    const int picture = in.readShort(), image = in.readShort(), text = in.readShort();
    const int badges = in.readInt();
    if (in.eofExceptionThrown()) break;
    UnlockableRecord r{lookup(ResourceManager::UNLOCKABLE_QUAD_DATA, picture),
                       lookup(ResourceManager::UNLOCKABLE_SAVEABLE_DATA, image),
                       lookup(ResourceManager::UNLOCKABLE_STRING_DATA, text), badges};
    if (r.quadId < 0 || r.imageId < 0 || r.textId < 0) continue;
    records.push_back(r);
  }
  return records;
}

// ---- items

UnlockableItem::UnlockableItem(int quadId, int imageId, int textId, int badges)
    : WindowElement(0, 0, WIDTH, HEIGHT), quadId_(quadId), imageId_(imageId), badges_(badges) {
  if (TextManager* text = TextManager::getDefault()) {
    unlockedText_ = text->getString(textId);
    midp::ReferenceCountedPointer<midp::String> count(midp::String::valueOf(badges));
    lockedText_ = text->dynamicString(SLOT, badges == 1 ? LOCKED_TEXT_ONE : LOCKED_TEXT, count);
  }
  const int w = quads_ ? quads_->getMeshWidth(quadId) : 0, h = quads_ ? quads_->getMeshHeight(quadId) : 0;
  if (w <= 0 || h <= 0) return;
  const float scale = h < w ? 256.0f / static_cast<float>(w) : 192.0f / static_cast<float>(h);
  thumbW_ = static_cast<int>(static_cast<float>(w) * scale);
  thumbH_ = static_cast<int>(static_cast<float>(h) * scale);
}

bool UnlockableItem::isUnlocked() const { return AppEngine::getAchievementData()->getBadgeCount() >= badges_; }

int UnlockableItem::getQuadId() const { return isUnlocked() ? quadId_ : LOCK_MESH; }

midp::String* UnlockableItem::getDescription() const { return isUnlocked() ? unlockedText_ : lockedText_; }

void UnlockableItem::saveToLibrary() {
  AppEngine* e = AppEngine::getCanvas();
  if (e == nullptr) return;
  midp::ReferenceCountedPointer<midp::Image> image(ResourceManager::loadImage(imageId_));
  e->getPhotoPicker()->savePhoto(image);
}

void UnlockableItem::render(midp::Graphics* g, int a, int b) {
  thumbX_ = b + x_ + INSET;
  thumbY_ = a + y_ + INSET;
  drawPicture(quads_, g, getQuadId(), thumbX_, thumbY_, thumbW_, thumbH_);
}

UnlockablePanel::UnlockablePanel(UnlockableWindow* window) : window_(window) {
  setDimensions(WIDTH, HEIGHT);
  setNotchWidth(NOTCH);
  setRenderExtra(2);
  setStripPosition(NOTCH / 2);
}

bool UnlockablePanel::pointerReleased(int x, int y, int pointer) {
  auto* item = dynamic_cast<UnlockableItem*>(getSelectedItem());
  if (!isDragging() && item != nullptr && item->isUnlocked() && window_) window_->displayUnlockable(item);
  return NotchedSlider::pointerReleased(x, y, pointer);
}

// ---- window

UnlockableWindow::UnlockableWindow() : TitledWindow(TITLE, SUBTITLE), panel_(this), save_(SAVE) {
  const int fx = (width_ - FRAME_W) >> 1, fy = (height_ - FRAME_H) >> 1;
  frame_.setPosition(fx, fy);
  frame_.setDimensions(FRAME_W, FRAME_H);
  panel_.setPosition((width_ - UnlockablePanel::WIDTH) >> 1, fy + 30);
  save_.setPosition(closeButton_.getX() - 5 - save_.getWidth(), closeButton_.getY());
  const int ay = panel_.getY() + ((panel_.getHeight() - right_.getHeight()) >> 1);
  const int ax = fx + (((panel_.getX() - fx) - left_.getWidth()) >> 1);
  left_.setPosition(ax, ay);
  right_.setPosition(width_ - right_.getWidth() - ax, ay);
  midp::ReferenceCountedPointer<midp::String> name(newGameString("unlockables.bin"));
  midp::ReferenceCountedPointer<midp::InputStream> file(midp::Class::getResourceAsStream(name));
  if (!file) return;
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(file));
  for (UnlockableRecord const& r : readUnlockables(*in))
    panel_.addItem(new UnlockableItem(r.quadId, r.imageId, r.textId, r.badges));
}

void UnlockableWindow::displayUnlockable(UnlockableItem* item) {
  zoomState_ = ZOOMING_IN;
  zoomTimer_ = ZOOM_MS;
  zoomed_ = item;
  saved_ = false;
}

void UnlockableWindow::update(int dt) {
  TitledWindow::update(dt);
  if (save_.isActivated()) {
    save_.reset();
    if (!saved_ && zoomed_ != nullptr) {
      saved_ = true;
      zoomed_->saveToLibrary();
      if (AppEngine* e = AppEngine::getCanvas()) e->startFadeIn(true);
    }
  }
  AppEngine* e = AppEngine::getCanvas();
  switch (zoomState_) {
    case ZOOMING_IN:
      zoomTimer_ -= dt;
      if (zoomTimer_ < 1) zoomState_ = ZOOMED, zoomTimer_ = 0;
      break;
    case ZOOMING_OUT:
      // The flash of a save runs to its end before the picture shrinks back.
      if (e != nullptr && e->isFading()) break;
      zoomTimer_ -= dt;
      if (zoomTimer_ < 1) zoomState_ = BROWSING, zoomTimer_ = 0;
      break;
    case BROWSING:
      panel_.update(dt);
      break;
    default:
      break;
  }
}

void UnlockableWindow::drawZoomed(midp::Graphics* g) {
  if (zoomed_ == nullptr) return;
  const float t = static_cast<float>(zoomTimer_) / static_cast<float>(ZOOM_MS);
  const float c = zoomState_ == ZOOMING_OUT ? t : 1.0f - t;
  const float tw = static_cast<float>(zoomed_->getThumbWidth()), th = static_cast<float>(zoomed_->getThumbHeight());
  const int x = static_cast<int>((1.0f - c) * static_cast<float>(zoomed_->getThumbX()));
  const int y = static_cast<int>((1.0f - c) * static_cast<float>(zoomed_->getThumbY()));
  const int w = static_cast<int>((static_cast<float>(width_) - tw) * c + tw);
  const int h = static_cast<int>((static_cast<float>(height_) - th) * c + th);
  drawPicture(quads_, g, zoomed_->getQuadId(), x, y, w, h);
}

void UnlockableWindow::render(midp::Graphics* g, int a, int b) {
  TitledWindow::render(g, a, b);
  panel_.render(g, a, b);
  auto* selected = dynamic_cast<UnlockableItem*>(panel_.getSelectedItem());
  if (selected != nullptr && !selected->isUnlocked() && g != nullptr)
    if (TextManager* text = TextManager::getDefault())
      text->drawString(g, selected->getLockedText(), LOCKED_FONT, width_ / 2, LOCKED_Y, 2 | 16);
  right_.render(g, a, b);
  left_.render(g, a, b);
  if (zoomState_ == BROWSING) return;
  drawZoomed(g);
  AppEngine* e = AppEngine::getCanvas();
  if (e != nullptr && e->isFading()) return;
  closeButton_.render(g, a, b);
  if (zoomState_ == ZOOMED) save_.render(g, a, b);
}

bool UnlockableWindow::pointerPressed(int x, int y, int pointer) {
  if (zoomState_ != BROWSING) return false;
  TitledWindow::pointerPressed(x, y, pointer);
  if (save_.contains(x, y))
    save_.pointerPressed(x, y, pointer);
  else if (panel_.contains(x, y))
    panel_.pointerPressed(panel_.toRelativeX(x), y, pointer);
  return true;
}

bool UnlockableWindow::pointerReleased(int x, int y, int pointer) {
  if (zoomState_ == ZOOMED) {
    const bool onSave = save_.contains(x, y);
    if (!onSave && !closeButton_.contains(x, y)) return false;
    if (onSave) save_.pointerReleased(x, y, pointer);
    zoomState_ = ZOOMING_OUT;
    zoomTimer_ = ZOOM_MS;
    return true;
  }
  if (zoomState_ != BROWSING) return false;
  TitledWindow::pointerReleased(x, y, pointer);
  if (panel_.contains(x, y)) {
    panel_.pointerReleased(panel_.toRelativeX(x), y, pointer);
  } else if (right_.contains(x, y)) {
    panel_.next();
    right_.pointerReleased(x, y, pointer);
  } else if (left_.contains(x, y)) {
    panel_.prev();
    left_.pointerReleased(x, y, pointer);
  }
  return true;
}

bool UnlockableWindow::pointerDragged(int x, int y, int pointer) {
  if (zoomState_ != BROWSING) return false;
  TitledWindow::pointerDragged(x, y, pointer);
  if (save_.isPressed() && !save_.contains(x, y)) {
    save_.unpress();
    return true;
  }
  if (panel_.contains(x, y))
    panel_.pointerDragged(panel_.toRelativeX(x), y, pointer);
  else if (panel_.isDragging())
    panel_.pointerReleased(panel_.toRelativeX(x), y, pointer);
  return true;
}

}  // namespace UI
