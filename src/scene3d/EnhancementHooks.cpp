// The engine's own answers to its desktop hooks, used while nothing above defines them: no
// sharpening, no shadows, no bias, no anisotropy, no replacement pictures. The shadow pieces are
// the texts the shadow pass expects, so that a shadowed program always builds.
#include "scene3d/EnhancementHooks.h"

#define WEAK __attribute__((weak))

extern "C" {

WEAK int ostrel_sign_sharpen() { return 0; }
WEAK bool ostrel_shadows_enabled() { return false; }
WEAK const char* ostrel_texture_bias() { return "0.0"; }
WEAK int ostrel_anisotropy() { return 0; }

WEAK extern const char* const ostrel_shadow_vertex_header =
    "uniform highp mat4 g_ShadowMatrix;\nvarying highp vec3 v_Shadow;\n";
WEAK extern const char* const ostrel_shadow_vertex_footer =
    "\tv_Shadow = (g_ShadowMatrix * vec4(vs_Position, 1.0)).xyz;\n";
WEAK extern const char* const ostrel_shadow_pixel_header =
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
WEAK extern const char* const ostrel_shadow_pixel_after = "\tcolour.rgb *= 1.0 - 0.45 * RunnerShadow();\n";

WEAK int ostrel_texture_replace(const void*, int, int, int, int, int) { return 0; }
WEAK int ostrel_fix_wire_alpha(const void*, int, int, int, int, int) { return 0; }
WEAK int ostrel_enlarge_sign(const void*, int, int, int, int, int, int, int, int) { return 0; }
}
