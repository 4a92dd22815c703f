// The GL ES 1.1 back end of Graphics: the GL ES 2.0 back end's drawing through fixed-function
// calls, at the logical 768 x 1024 size (no render scale, no wide-screen extra).
#include "gfx/gl/gles.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/glstate/GLES.h"
#include "runtime/display/Display.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"

namespace midp {

namespace {
GLES11* gles11(GLES* gl) { return static_cast<GLES11*>(gl); }
}  // namespace

GraphicsIPhoneGLES11::~GraphicsIPhoneGLES11() { DECREF(boundImage); }

void GraphicsIPhoneGLES11::bind2D() {
  Graphics::bind2D();
  bindPending = true;
}

bool GraphicsIPhoneGLES11::actualBind2D() {
  if (!bindPending) return false;
  bindPending = false;
  GLES11* gl = gles11(gl_);
  gl->glViewport(0, 0, 768, 1024);
  gl->glDisableClientState(GL_NORMAL_ARRAY);
  gl->glDisableClientState(GL_COLOR_ARRAY);
  gl->glEnableClientState(GL_VERTEX_ARRAY);
  DECREF(boundImage);
  boundImage = nullptr;
  flatDirty = true;
  flatSetup();
  gl->glDisable(GL_LIGHTING);
  gl->glEnable(GL_ALPHA_TEST);
  shared2DState();
  gl->glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, 768, 0, 1024, -1, 1);
  const int orientation = display_ ? display_->getOrientation() : 0;
  if (orientation == 2 || orientation == 3) {
    glTranslatef(384, 512, 0);
    glRotatef(-90, 0, 0, 1);
    glScalef(1, -1, 1);
    glTranslatef(-512, -384, 0);
  } else if (orientation == 1) {
    glTranslatef(384, 512, 0);
    glScalef(1, -1, 1);
  }
  gl->glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  gl->glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  return finishBind2D();
}

void GraphicsIPhoneGLES11::flatSetup() {
  if (!flatDirty) return;
  GLES11* gl = gles11(gl_);
  for (int u = 1; u >= 0; --u) {
    gl->glActiveTexture(GL_TEXTURE0 + u);
    gl->glClientActiveTexture(GL_TEXTURE0 + u);
    gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl->glDisable(GL_TEXTURE_2D);
  }
  flatDirty = false;
}

void GraphicsIPhoneGLES11::texturedSetup(ImageIPhone const* image) {
  GLES11* gl = gles11(gl_);
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glClientActiveTexture(GL_TEXTURE0);
  gl->glEnable(GL_TEXTURE_2D);
  gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  if (image != boundImage || image->isInvalid()) {
    auto* img = const_cast<ImageIPhone*>(image);
    INCREF(img);
    DECREF(boundImage);
    boundImage = img;
    img->bindTexture();
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const float tw = static_cast<float>(image->getTextureWidth());
    const float th = static_cast<float>(image->getTextureHeight());
    float m[16] = {};
    m[0] = 1.0f / tw, m[5] = 1.0f / th, m[10] = 1, m[15] = 1;
    m[12] = -static_cast<float>(image->getTextureOffsetX()) / tw;
    m[13] = -static_cast<float>(image->getTextureOffsetY()) / th;
    gl->glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(m);
    gl->glMatrixMode(GL_MODELVIEW);
  }
  flatDirty = true;
}

void GraphicsIPhoneGLES11::setClip(int x, int y, int w, int h) {
  const PlacedClip c = placeClip(x, y, w, h);
  const int W = c.viewWidth, H = c.viewHeight;
  const int sx = c.x, sy = c.y, sw = c.width, sh = c.height;
  GLES11* gl = gles11(gl_);
  if (sx <= 0 && sy <= 0 && sw >= W && sh >= H) {
    gl->glDisable(GL_SCISSOR_TEST);
    return;
  }
  gl->glEnable(GL_SCISSOR_TEST);
  const int orientation = display_ ? display_->getOrientation() : 0;
  if (orientation == 2 || orientation == 3)
    glScissor(H - sy - sh, W - sx - sw, sh, sw);
  else if (orientation == 1)
    glScissor(sx, H - sy - sh, sh, sw);
  else
    glScissor(W - sx - sw, H - sy - sh, sh, sw);
}

void GraphicsIPhoneGLES11::translate(int dx, int dy) {
  gles11(gl_)->glMatrixMode(GL_MODELVIEW);
  glTranslatef(static_cast<float>(-translateX), static_cast<float>(-translateY), 0);
  Graphics::translate(dx, dy);
  glTranslatef(static_cast<float>(translateX), static_cast<float>(translateY), 0);
}

void GraphicsIPhoneGLES11::setColor(int r, int g, int b, int a) {
  Graphics::setColor(r, g, b, a);
  glColor4ub(static_cast<GLubyte>(red), static_cast<GLubyte>(green), static_cast<GLubyte>(blue),
             static_cast<GLubyte>(alpha));
}

void GraphicsIPhoneGLES11::drawFlat(int mode, const float* vertices, int count) {
  actualBind2D();
  flatSetup();
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  glDrawArrays(mode, 0, count);
}

void GraphicsIPhoneGLES11::fillRect(int x, int y, int w, int h) {
  int c[4][2];
  place(x, y, c[0][0], c[0][1]);
  place(x, y + h, c[1][0], c[1][1]);
  place(x + w, y, c[2][0], c[2][1]);
  place(x + w, y + h, c[3][0], c[3][1]);
  float v[8];
  for (int i = 0; i < 8; ++i) v[i] = static_cast<float>(c[i / 2][i % 2]) + 0.375f;
  drawFlat(GL_TRIANGLE_STRIP, v, 4);
}

void GraphicsIPhoneGLES11::drawRect(int x, int y, int w, int h) {
  int c[4][2];
  place(x, y, c[0][0], c[0][1]);
  place(x, y + h, c[1][0], c[1][1]);
  place(x + w, y + h, c[2][0], c[2][1]);
  place(x + w, y, c[3][0], c[3][1]);
  float v[8];
  for (int i = 0; i < 8; ++i) v[i] = static_cast<float>(c[i / 2][i % 2]) + 0.375f;
  drawFlat(GL_LINE_LOOP, v, 4);
}

void GraphicsIPhoneGLES11::drawRegion(Image const* image, int xSrc, int ySrc, int w, int h, int transform,
                                      int xDest, int yDest, int anchor) {
  auto const* img = dynamic_cast<ImageIPhone const*>(image);
  if (!img) return;
  // The region's own size places it on this back end.
  if (anchor & HCENTER)
    xDest -= w / 2;
  else if (anchor & RIGHT)
    xDest -= w;
  if (anchor & VCENTER)
    yDest -= h / 2;
  else if (anchor & BOTTOM)
    yDest -= h;
  actualBind2D();
  texturedSetup(img);
  int16_t v[16];
  regionStrip(xDest, yDest, w, h, xSrc, ySrc, transform, v);
  gles11(gl_)->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_SHORT, 8, v);
  glTexCoordPointer(2, GL_SHORT, 8, v + 2);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace midp
