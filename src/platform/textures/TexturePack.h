#pragma once
// The texture pack: the player's own PNG pictures, named by the texture hash, uploaded in place of
// the game's textures; the converter of engine images to RGBA that the dump and others share; and
// the registration of the texture hooks with the 3D engine.
#include <string>
#include <vector>

namespace m3g {
class Image2D;
}

namespace port::gfx {

// <player folder>/textures
std::string texturesDir();
// The file name of a texture: its hash as "%016llx.png".
std::string textureFileName(const void* data, int size, int width, int height, int format);

// The texture_pack setting: on unless it reads exactly "off".
bool texturePackSetting();
void setTexturePackSetting(bool on);

// Level 0 of the image as width × height × 4 RGBA bytes. On false, reason names the cause (a static
// text) and out may have been resized.
bool imageRGBA(m3g::Image2D* image, std::vector<unsigned char>* out, const char** reason);

// Gives the 3D engine the texture pack's and the remastering's upload and shader hooks.
void registerTextureHooks();

}  // namespace port::gfx

// The first of the upload hooks: non-zero when the texture bound to target was filled from the
// pack (level 0 and generated mip-maps).
extern "C" int ostrel_texture_replace(const void* data, int size, int width, int height, int format,
                                      unsigned target);
