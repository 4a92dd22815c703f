// The registered answers of the desktop layer to the 3D engine, and the shadow pieces the engine
// carries.
#include "scene3d/EnhancementHooks.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace m3g {

const char kShadowVertexHeader[] =
    "uniform highp mat4 g_ShadowMatrix;\nvarying highp vec3 v_Shadow;\n";
const char kShadowVertexFooter[] =
    "\tv_Shadow = (g_ShadowMatrix * vec4(vs_Position, 1.0)).xyz;\n";
const char kShadowPixelHeader[] =
    "uniform highp sampler2D g_ShadowMap;\nuniform highp vec3 g_ShadowEye;\nuniform highp float "
    "g_ShadowTexel;\n"
    "varying highp vec3 v_Shadow;\nfloat RunnerShadow()\n{\n\thighp vec3 n = cross(dFdx(v_Shadow), "
    "dFdy(v_Shadow));\n"
    "\tif (v_Shadow.x <= 0.0 || v_Shadow.x >= 1.0 || v_Shadow.y <= 0.0 || v_Shadow.y >= 1.0 || v_Shadow.z >= "
    "1.0)\n"
    "\t\treturn 0.0;\n\thighp float side = dot(n, g_ShadowEye - v_Shadow) > 0.0 ? -1.0 : 1.0;\n"
    "\thighp float facing = side * n.z / max(length(vec3(n.xy * (60.0 / 14.0), n.z)), 1e-30);\n"
    "\tfloat lit = smoothstep(0.02, 0.12, facing);\n\tif (lit <= 0.0)\n\t\treturn 0.0;\n\tfloat s = 0.0;\n"
    "\tfor (int y = 0; y < 4; y++)\n\t\tfor (int x = 0; x < 4; x++)\n"
    "\t\t\ts += step(texture2D(g_ShadowMap, v_Shadow.xy + (vec2(float(x), float(y)) - 1.5) * "
    "g_ShadowTexel).r, "
    "v_Shadow.z - 0.0005);\n\treturn s / 16.0 * lit;\n}\n";
const char kShadowPixelAfter[] = "\tcolour.rgb *= 1.0 - 0.45 * RunnerShadow();\n";


namespace {

// Constant-initialised, so that a registration made while statics are set up finds it.
constinit EnhancementHooks const s_defaults;
std::atomic<EnhancementHooks const*> s_current{&s_defaults};
std::mutex s_mu;
// Tables stay alive for the process: a reader may still hold the one it loaded.
std::deque<EnhancementHooks>& registered() {
  static std::deque<EnhancementHooks> tables;
  return tables;
}

}  // namespace

void registerEnhancementHooks(EnhancementHooks const& hooks) {
  std::lock_guard<std::mutex> lock(s_mu);
  registered().push_back(hooks);
  s_current.store(&registered().back(), std::memory_order_release);
}

EnhancementHooks const& enhancementHooks() { return *s_current.load(std::memory_order_acquire); }

}  // namespace m3g
