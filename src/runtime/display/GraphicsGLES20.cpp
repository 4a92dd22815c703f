// The GL ES 2.0 back end of Graphics: flat shapes and images through the engine's two stock
// programs, one glDrawArrays per primitive from client memory.
#include "gfx/gl/gles.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/glstate/GLES.h"
#include "runtime/display/Display.h"
#include "runtime/display/GLES20Engine.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"

namespace midp {

void clearGraphicsIPhoneShaderStateInvalid();

namespace {

constexpr float kByte = 0.003921569f;
constexpr float kDegree = 0.017453294f;

GLES11RendererFactory g_gles11Factory = nullptr;

// Row-major 4x4 helpers: m := m x t.
void postMultiply(float* m, const float* t) {
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += m[4 * i + k] * t[4 * k + j];
      r[4 * i + j] = s;
    }
  std::memcpy(m, r, sizeof r);
}
void identity(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1;
}
void postTranslate(float* m, float x, float y, float z) {
  float t[16];
  identity(t);
  t[3] = x, t[7] = y, t[11] = z;
  postMultiply(m, t);
}
void postScale(float* m, float x, float y, float z) {
  float t[16];
  identity(t);
  t[0] = x, t[5] = y, t[10] = z;
  postMultiply(m, t);
}
// A quarter turn clockwise about z, exactly.
void postRotateMinus90(float* m) {
  float t[16];
  identity(t);
  t[0] = 0, t[1] = 1, t[4] = -1, t[5] = 0;
  postMultiply(m, t);
}

GLES20* gles20(GLES* gl) { return static_cast<GLES20*>(gl); }

}  // namespace

void registerGLES11RendererFactory(GLES11RendererFactory factory) { g_gles11Factory = factory; }

Object* GraphicsIPhoneGLES11::createRenderer() {
  return g_gles11Factory ? g_gles11Factory(getGL(), 2) : nullptr;
}

// The arc fan of both GL back ends: centre, then points every 8 degrees (1 below 8), then the end.
void arcFan(int x, int y, int w, int h, int start, int arc, std::vector<float>& v) {
  const float rx = static_cast<float>(w / 2), ry = static_cast<float>(h / 2);
  const int magnitude = std::abs(arc);
  const int n = magnitude < 8 ? magnitude : magnitude / 8;
  int step = magnitude < 8 ? 1 : 8;
  if (arc < 0) step = -step;
  v.assign(static_cast<size_t>(2 * (n + 2)), 0.0f);
  const float cx = static_cast<float>(x), cy = static_cast<float>(y);
  v[0] = cx, v[1] = cy;
  for (int i = 0; i < n; ++i) {
    const float a = static_cast<float>(start + i * step) * kDegree;
    v[2 + 2 * i] = cx + rx * std::cos(a);
    v[3 + 2 * i] = cy + ry * std::sin(a);
  }
  const float a = static_cast<float>(start + arc) * kDegree;
  v[2 + 2 * n] = cx + rx * std::cos(a);
  v[3 + 2 * n] = cy + ry * std::sin(a);
}

void GraphicsIPhoneGLES::drawLine(int x1, int y1, int x2, int y2) {
  float ax = static_cast<float>(x1), ay = static_cast<float>(y1);
  float bx = static_cast<float>(x2), by = static_cast<float>(y2);
  if (ax > bx) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  bx += 1;
  if (by > ay)
    by += 1;
  else if (by < ay)
    ay += 1;
  else
    ay += 1, by += 1;
  const float v[4] = {ax, ay, bx, by};
  drawFlat(GL_LINES, v, 2);
}

void GraphicsIPhoneGLES::fillTriangle(int x1, int y1, int x2, int y2, int x3, int y3) {
  const float v[6] = {float(x1), float(y1), float(x2), float(y2), float(x3), float(y3)};
  drawFlat(GL_TRIANGLE_STRIP, v, 3);
}

void GraphicsIPhoneGLES::fillArc(int x, int y, int w, int h, int start, int arc) {
  std::vector<float> v;
  arcFan(x, y, w, h, start, arc, v);
  drawFlat(GL_TRIANGLE_FAN, v.data(), static_cast<int>(v.size() / 2));
}

void GraphicsIPhoneGLES::drawArc(int x, int y, int w, int h, int, int arc) {
  if (arc <= 359) return;
  const int x1 = x + w / 3, x2 = x + 2 * w / 3, xr = x + w;
  const int y1 = y + h / 3, y2 = y + 2 * h / 3, yb = y + h;
  drawLine(x1, y, x2, y);
  drawLine(x2, y, xr, y1);
  drawLine(xr, y1, xr, y2);
  drawLine(xr, y2, x2, yb);
  drawLine(x2, yb, x1, yb);
  drawLine(x1, yb, x, y2);
  drawLine(x, y2, x, y1);
  drawLine(x, y1, x1, y);
}

void GraphicsIPhoneGLES::shared2DState() {
  gl_->glDisable(GL_CULL_FACE);
  gl_->glDisable(GL_DEPTH_TEST);
  gl_->glDepthMask(0);
  gl_->glColorMask(1, 1, 1, 1);
  gl_->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl_->glEnable(GL_BLEND);
  gl_->glDisable(GL_POLYGON_OFFSET_FILL);
}

bool GraphicsIPhoneGLES::finishBind2D() {
  gl_->glEnable(GL_SCISSOR_TEST);
  Displayable* current = display_ ? display_->getCurrent() : nullptr;
  setClip(0, 0, current ? current->getWidth() : 1024, current ? current->getHeight() : 768);
  translate(-getTranslateX(), -getTranslateY());
  return true;
}

GraphicsIPhoneGLES::PlacedClip GraphicsIPhoneGLES::placeClip(int x, int y, int w, int h) {
  Displayable* current = display_ ? display_->getCurrent() : nullptr;
  PlacedClip c;
  c.viewWidth = current ? current->getWidth() : 1024;
  c.viewHeight = current ? current->getHeight() : 768;
  // An empty intersection (clipRect past the clip) stays empty instead of flipping into a box.
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  int x1, y1, x2, y2;
  place(x, y, x1, y1);
  place(x + w, y + h, x2, y2);
  actualBind2D();
  Graphics::setClip(x, y, w, h);
  c.x = std::min(x1, x2);
  c.y = std::min(y1, y2);
  c.width = std::abs(x1 - x2);
  c.height = std::abs(y1 - y2);
  return c;
}

void GraphicsIPhoneGLES::regionStrip(int x, int y, int w, int h, int xSrc, int ySrc, int transform,
                                     int16_t* v) const {
  int X0 = x, X1 = x + w;
  if (transform == 2) std::swap(X0, X1);
  const int pos[4][2] = {{X0, y}, {X0, y + h}, {X1, y}, {X1, y + h}};
  const int tex[4][2] = {{xSrc, ySrc}, {xSrc, ySrc + h}, {xSrc + w, ySrc}, {xSrc + w, ySrc + h}};
  for (int i = 0; i < 4; ++i) {
    int px, py;
    place(pos[i][0], pos[i][1], px, py);
    v[4 * i] = static_cast<int16_t>(px);
    v[4 * i + 1] = static_cast<int16_t>(py);
    v[4 * i + 2] = static_cast<int16_t>(tex[i][0]);
    v[4 * i + 3] = static_cast<int16_t>(tex[i][1]);
  }
}

void GraphicsIPhoneGLES::setViewport(int x, int y, int orientation) {
  viewOffsetX = x;
  viewOffsetY = y;
  static const int kMatrices[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};
  const int* m = kMatrices[orientation & 3];
  viewA = m[0], viewB = m[1], viewC = m[2], viewD = m[3];
}

GraphicsIPhoneGLES20::GraphicsIPhoneGLES20(Display* display, GLES* gl)
    : GraphicsIPhoneGLES(display, gl), flat_(new StockShader()), textured_(new StockShader()) {
  identity(world_);
}

GraphicsIPhoneGLES20::~GraphicsIPhoneGLES20() {
  delete flat_;
  delete textured_;
}

Object* GraphicsIPhoneGLES20::createRenderer() {
  auto create = gles20Engine().createRenderer;
  return create ? create(gles20(gl_), 4) : nullptr;
}

void GraphicsIPhoneGLES20::bind2D() {
  Graphics::bind2D();
  bindPending = true;
}

bool GraphicsIPhoneGLES20::actualBind2D() {
  if (!bindPending) return false;
  bindPending = false;
  clearGraphicsIPhoneShaderStateInvalid();
  GLES20* gl = gles20(gl_);
  const int e = midp::wideExtra();
  const int fh = 1024 + 2 * e;
  gl->glViewport(0, 0, ostrel_px(768), ostrel_px(fh));
  boundImage = nullptr;
  flatDirty = true;
  flatSetup();
  shared2DState();

  float p[16] = {2.0f / 768.0f, 0, 0, -1, 0, 2.0f / static_cast<float>(fh), 0, -1, 0, 0, -1, 0, 0, 0, 0, 1};
  const int orientation = display_ ? display_->getOrientation() : 0;
  if (orientation == 2 || orientation == 3) {
    postTranslate(p, 384, static_cast<float>(fh) / 2.0f, 0);
    postRotateMinus90(p);
    postScale(p, 1, -1, 1);
    postTranslate(p, -512, -384, 0);
  } else if (orientation == 1) {
    postTranslate(p, 384, 512, 0);
    postScale(p, 1, -1, 1);
  }
  std::memcpy(world_, p, sizeof p);
  return finishBind2D();
}

void GraphicsIPhoneGLES20::uploadMatrix() {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) wvp_[4 * j + i] = world_[4 * i + j];
  if (shader) gles20(gl_)->glUniformMatrix4fv(shader->worldViewProjection, 1, 0, wvp_);
}

void GraphicsIPhoneGLES20::flatSetup() {
  if (!flatDirty) return;
  auto stock = gles20Engine().stockShader;
  if (!stock || !stock(4, flat_)) {
    shader = nullptr;
    return;
  }
  GLES20* gl = gles20(gl_);
  shader = flat_;
  gl->glUseProgram(shader->program);
  gl->glUniform4f(shader->uniformColour, colourF_[0], colourF_[1], colourF_[2], colourF_[3]);
  gl->glUniformMatrix4fv(shader->worldViewProjection, 1, 0, wvp_);
  gl->glUniform4fv(shader->uniformColour, 1, colourF_);
  flatDirty = false;
}

void GraphicsIPhoneGLES20::texturedSetup(ImageIPhone const* image) {
  auto stock = gles20Engine().stockShader;
  if (!stock || !stock(5, textured_)) {
    shader = nullptr;
    return;
  }
  GLES20* gl = gles20(gl_);
  shader = textured_;
  gl->glUseProgram(shader->program);
  gl->glUniformMatrix4fv(shader->worldViewProjection, 1, 0, wvp_);
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  if (image != boundImage) {
    boundImage = image;
    const_cast<ImageIPhone*>(image)->bindTexture();
    const int filter = midp::renderScale() == 1.0f ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const float tw = static_cast<float>(image->getTextureWidth());
    const float th = static_cast<float>(image->getTextureHeight());
    const float ox = static_cast<float>(image->getTextureOffsetX());
    const float oy = static_cast<float>(image->getTextureOffsetY());
    float m[16] = {};
    m[0] = 1.0f / tw, m[5] = 1.0f / th, m[10] = 1, m[12] = -ox / tw, m[13] = -oy / th, m[15] = 1;
    gl->glUniform1i(shader->sampler, 0);
    gl->glUniformMatrix4fv(shader->textureMatrix, 1, 0, m);
  }
  flatDirty = true;
}

void GraphicsIPhoneGLES20::setClip(int x, int y, int w, int h) {
  Displayable* current = display_ ? display_->getCurrent() : nullptr;
  const int W = current ? current->getWidth() : 1024, H = current ? current->getHeight() : 768;
  const int e = midp::wideExtra();
  if (e != 0 && x == 0 && y == 0 && w == W && h == H && viewOffsetX == 0 && viewOffsetY == 0 && viewA == 1 &&
      viewD == 1) {
    x = -e;
    w = W + 2 * e;
  }
  const PlacedClip c = placeClip(x, y, w, h);
  scissorX = c.x;
  scissorY = c.y;
  scissorWidth = c.width;
  scissorHeight = c.height;
  const int orientation = display_ ? display_->getOrientation() : 0;
  int A, B;
  if (orientation == 2 || orientation == 3) {
    A = H - scissorY - scissorHeight;
    B = W - scissorX - scissorWidth + e;
  } else if (orientation == 1) {
    A = scissorX;
    B = H - scissorY - scissorHeight;
  } else {
    A = W - scissorX - scissorWidth;
    B = H - scissorY - scissorHeight;
  }
  glScissor(ostrel_px(A), ostrel_px(B), ostrel_px(A + scissorHeight) - ostrel_px(A),
            ostrel_px(B + scissorWidth) - ostrel_px(B));
}

void GraphicsIPhoneGLES20::translate(int dx, int dy) {
  postTranslate(world_, static_cast<float>(-translateX), static_cast<float>(-translateY), 0);
  Graphics::translate(dx, dy);
  postTranslate(world_, static_cast<float>(translateX), static_cast<float>(translateY), 0);
  uploadMatrix();
}

void GraphicsIPhoneGLES20::setColor(int r, int g, int b, int a) {
  Graphics::setColor(r, g, b, a);
  colourF_[0] = static_cast<float>(r) * kByte;
  colourF_[1] = static_cast<float>(g) * kByte;
  colourF_[2] = static_cast<float>(b) * kByte;
  colourF_[3] = static_cast<float>(a) * kByte;
  if (!isGraphicsIPhoneShaderStateInvalid() && shader && shader->uniformColour != -1)
    gles20(gl_)->glUniform4fv(shader->uniformColour, 1, colourF_);
}

void GraphicsIPhoneGLES20::drawFlat(int mode, const float* vertices, int count) {
  actualBind2D();
  flatSetup();
  if (!shader) return;
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, vertices);
  gles20(gl_)->glEnableVertexAttribArray(0);
  glDrawArrays(mode, 0, count);
}

void GraphicsIPhoneGLES20::fillRect(int x, int y, int w, int h) {
  const int e = midp::wideExtra();
  if (e != 0 && x == 0 && y == 0) {
    Displayable* current = display_ ? display_->getCurrent() : nullptr;
    if (current && w == current->getWidth() && h == current->getHeight()) {
      x = -e;
      w += 2 * e;
    }
  }
  const float x0 = static_cast<float>(x) + 0.375f, y0 = static_cast<float>(y) + 0.375f;
  const float x1 = static_cast<float>(x + w) + 0.375f, y1 = static_cast<float>(y + h) + 0.375f;
  const float v[8] = {x0, y0, x0, y1, x1, y0, x1, y1};
  drawFlat(GL_TRIANGLE_STRIP, v, 4);
}

void GraphicsIPhoneGLES20::drawRect(int x, int y, int w, int h) {
  const float x0 = static_cast<float>(x) + 0.375f, y0 = static_cast<float>(y) + 0.375f;
  const float x1 = static_cast<float>(x + w) + 0.375f, y1 = static_cast<float>(y + h) + 0.375f;
  const float v[8] = {x0, y0, x0, y1, x1, y1, x1, y0};
  drawFlat(GL_LINE_LOOP, v, 4);
}

void GraphicsIPhoneGLES20::drawRegion(Image const* image, int xSrc, int ySrc, int w, int h, int transform,
                                      int xDest, int yDest, int anchor) {
  auto const* img = dynamic_cast<ImageIPhone const*>(image);
  if (!img) return;
  // 16-bit arithmetic, with the whole image's size.
  int16_t dx = static_cast<int16_t>(xDest), dy = static_cast<int16_t>(yDest);
  if (anchor & HCENTER)
    dx = static_cast<int16_t>(dx - img->getWidth() / 2);
  else if (anchor & RIGHT)
    dx = static_cast<int16_t>(dx - img->getWidth());
  if (anchor & VCENTER)
    dy = static_cast<int16_t>(dy - img->getHeight() / 2);
  else if (anchor & BOTTOM)
    dy = static_cast<int16_t>(dy - img->getHeight());
  actualBind2D();
  texturedSetup(img);
  if (!shader) return;
  int16_t v[16];
  regionStrip(dx, dy, w, h, xSrc, ySrc, transform, v);
  GLES20* gl = gles20(gl_);
  glVertexAttribPointer(0, 2, GL_SHORT, GL_FALSE, 8, v);
  glVertexAttribPointer(5, 2, GL_SHORT, GL_FALSE, 8, v + 2);
  gl->glEnableVertexAttribArray(0);
  gl->glEnableVertexAttribArray(5);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl->glDisableVertexAttribArray(5);
}

}  // namespace midp
