// The registered answers of the desktop layer to the 3D engine, and the shadow pieces the engine
// carries.
#include "scene3d/EnhancementHooks.h"

#include "runtime/core/HookSlot.h"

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

void registerEnhancementHooks(SamplingHooks const& hooks) { midp::hookSlot<SamplingHooks>().store(hooks); }
void registerEnhancementHooks(TextureHooks const& hooks) { midp::hookSlot<TextureHooks>().store(hooks); }
void registerEnhancementHooks(ShadowHooks const& hooks) { midp::hookSlot<ShadowHooks>().store(hooks); }
void registerEnhancementHooks(TemporalHooks const& hooks) { midp::hookSlot<TemporalHooks>().store(hooks); }

SamplingHooks const& samplingHooks() { return midp::hookSlot<SamplingHooks>().load(); }
TextureHooks const& textureHooks() { return midp::hookSlot<TextureHooks>().load(); }
ShadowHooks const& shadowHooks() { return midp::hookSlot<ShadowHooks>().load(); }
TemporalHooks const& temporalHooks() { return midp::hookSlot<TemporalHooks>().load(); }

}  // namespace m3g
