#pragma once
// Runner shadows: each frame the 3D engine renders, the skinned meshes (the runners) are drawn into
// a depth map seen from the sun, and every other mesh darkens where a runner stands between it and
// the sun. Needs OpenGL ES 3.0; off (with one line) on anything older.
namespace midp {
class GLES20;
}
namespace m3g {
class RenderNode;
class Renderer;
class Transform;
}  // namespace m3g

namespace port::gfx {

// The setting "runner_shadows": only exactly "on" is on.
bool runnerShadowsSetting();
void setRunnerShadowsSetting(bool on);

// Installs the hooks and shader pieces into the 3D engine's table.
void registerRunnerShadows();

// The sun's direction in world space (towards the sun); the sky's code fills it in. Unset, or
// answering false, the light comes from straight above.
using SunDirection = bool (*)(float* xyz);
void setShadowSun(SunDirection sun);

// Test seams: the GL_MAX_TEXTURE_SIZE the map size is chosen from (0: ask GL), and forgetting the
// once-per-process decisions and GL objects (the context they lived in has gone).
void setShadowMaxTextureForTest(int size);
void resetRunnerShadowsForTest();
// The last pass's matrices (row-major), for tests.
const float* shadowToNdc();
const float* shadowToMap();
int shadowMapSize();

}  // namespace port::gfx

extern "C" {
bool ostrel_shadows_enabled(void);
void ostrel_shadow_pass(const m3g::RenderNode* nodes, int count, m3g::Renderer* renderer);
void ostrel_shadow_end(void);
bool ostrel_shadows_active(void);
void ostrel_shadow_receive(midp::GLES20* gl, int program, const m3g::Transform* model);
extern const char* const ostrel_shadow_vertex_header;
extern const char* const ostrel_shadow_vertex_footer;
extern const char* const ostrel_shadow_pixel_header;
extern const char* const ostrel_shadow_pixel_after;
}
