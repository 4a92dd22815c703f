#pragma once
// What the display's GL ES 2.0 graphics need of the 3D engine above them: its renderer for the
// target and the two stock programs of the 2D layer. The engine registers itself; until it does,
// createRenderer answers null and the 2D primitives draw nothing.
namespace midp {

class GLES20;
class Object;

struct StockShader {
  int program = 0;
  int worldViewProjection = -1;  // g_WorldViewProjection
  int uniformColour = -1;        // g_UniformColour
  int sampler = -1;              // g_Texture0
  int textureMatrix = -1;        // g_TextureTransform0
};

struct GLES20Engine {
  // A new renderer (count 0) drawing through gl with the given texture-unit slots.
  Object* (*createRenderer)(GLES20* gl, int units) = nullptr;
  // Stock program `number` (4 flat, 5 textured), built on first use; false when there is none.
  bool (*stockShader)(int number, StockShader* out) = nullptr;
};

void registerGLES20Engine(GLES20Engine const& engine);
GLES20Engine const& gles20Engine();

// The 3D renderer took the GL program: the 2D layer must set its own up again.
void invalidateGraphicsIPhoneShaderState();
bool isGraphicsIPhoneShaderStateInvalid();

// The frame geometry of the shell, which fixes it at window creation and registers its answers
// here: the wide-screen extra in logical pixels and the render scale. Until then (and in a program
// without the shell) there is no extra and the scale is 1.
struct FrameGeometryHook {
  int (*wideExtra)() = [] { return 0; };
  float (*renderScale)() = [] { return 1.0f; };
};
void registerFrameGeometry(FrameGeometryHook const& hook);

// The registered answers, for the display and the layers above it.
int wideExtra();
float renderScale();

}  // namespace midp

// The frame geometry under the names the game code calls.
extern "C" {
int ostrel_wide_extra();
float ostrel_render_scale();
// Logical to framebuffer pixels: v x render scale, rounded half away from zero.
int ostrel_px(int v);
}
