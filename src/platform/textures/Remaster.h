#pragma once
// Remastering of the game's own textures at their first upload (the wire's alpha repair and the
// doubling of mid-sized mip-mapped textures) and the switch for sharpened sampling in the shaders.
#include <vector>

namespace port::gfx {

// The remaster switch, read once from OSTREL_NO_TEXTURE_REMASTER: on when it is unset, empty or
// begins with "0".
bool remasterOn();

// Sharpens the alpha channel in place against the mean of each pixel's 3 × 3 neighbourhood.
void unsharpAlpha(unsigned char* rgba, int width, int height, float amount);
// The wire's alpha levelling: 0.35 … 0.65 stretched to 0 … 1.
unsigned char levelAlpha(unsigned char alpha);
// The wire's repair: alpha sharpened (amount 1.6), then levelled in each region of its table that
// fits the texture. Answers the table's size.
int repairWireAlpha(unsigned char* rgba, int width, int height);
// Twice the width and height, each output pixel 3 parts of its source pixel and 1 of the next one
// outwards; GL_REPEAT and GL_MIRRORED_REPEAT wrap, other modes clamp.
std::vector<unsigned char> enlargeTwice(const unsigned char* rgba, int width, int height, int wrapS, int wrapT);
// c + floor((4c − left − right − up − down) / 4) on R, G and B, alpha kept; wrapped as above.
std::vector<unsigned char> sharpenRGB(const unsigned char* rgba, int width, int height, int wrapS, int wrapT);

// Shared with the texture pack: uploads level 0 as RGBA (alignment 4) and generates mip-maps.
void uploadRGBA(unsigned target, int width, int height, const unsigned char* pixels);
int maxTextureSize();

}  // namespace port::gfx

extern "C" {
// 1 when remastering is on (the original-graphics mode is not asked).
int ostrel_texture_remaster(void);
// 1 when pixel shaders sample through the sharpening function.
int ostrel_sign_sharpen(void);
// The wire texture's alpha repair; non-zero when it filled the bound texture.
int ostrel_fix_wire_alpha(const void* data, int size, int width, int height, int format, unsigned target);
// Mid-sized mip-mapped textures uploaded at twice their size; non-zero when it filled the texture.
int ostrel_enlarge_sign(const void* data, int size, int width, int height, int format, unsigned target,
                        int minFilter, int wrapS, int wrapT);
}
