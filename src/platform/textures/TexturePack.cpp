// The texture pack, the RGBA converter of engine images, and the hooks the 3D engine calls at the
// first upload of a texture.
#include "platform/textures/TexturePack.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "apple/files/Files.h"
#include "gfx/gl/gles.h"
#include "gfx/png/Png.h"
#include "gfx/pvrtc/Pvrtc.h"
#include "platform/settings/Settings.h"
#include "platform/textures/Remaster.h"
#include "platform/video/VideoSettings.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/Image2D.h"
#include "platform/log/Print.h"

namespace port::gfx {

namespace {

// The pack is decided by the first upload of the process: 0 inactive, 1 active.
std::once_flag s_packOnce;
bool s_packActive = false;
std::string s_packDir;

void decidePack() {
  if (!texturePackSetting() || port::platform::originalGraphics()) return;
  std::string dir = texturesDir();
  files::Stat st = files::stat(dir);
  if (!st.exists || !st.isDir) return;
  s_packDir = dir;
  s_packActive = true;
  port::log::print("ostrel: свои текстуры: %s\n", dir.c_str());
}

}  // namespace

std::string texturesDir() { return files::dataDir() + "/textures"; }

std::string textureFileName(const void* data, int size, int width, int height, int format) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.png",
                static_cast<unsigned long long>(textureHash(data, size, width, height, static_cast<unsigned>(format))));
  return name;
}

bool texturePackSetting() { return platform::settings::get("texture_pack", "on") != "off"; }
void setTexturePackSetting(bool on) { platform::settings::set("texture_pack", on ? "on" : "off"); }

namespace {

int replaceAdapter(const void* data, int size, int width, int height, int format, int target) {
  return ostrel_texture_replace(data, size, width, height, format, static_cast<unsigned>(target));
}
int wireAdapter(const void* data, int size, int width, int height, int format, int target) {
  return ostrel_fix_wire_alpha(data, size, width, height, format, static_cast<unsigned>(target));
}
int enlargeAdapter(const void* data, int size, int width, int height, int format, int target, int minFilter,
                   int wrapS, int wrapT) {
  return ostrel_enlarge_sign(data, size, width, height, format, static_cast<unsigned>(target), minFilter, wrapS,
                             wrapT);
}

}  // namespace

void registerTextureHooks() {
  m3g::TextureHooks hooks;
  hooks.textureReplace = &replaceAdapter;
  hooks.fixWireAlpha = &wireAdapter;
  hooks.enlargeSign = &enlargeAdapter;
  hooks.signSharpen = &ostrel_sign_sharpen;
  m3g::registerEnhancementHooks(hooks);
}

// The texture upload shared with the remastering: level 0 as RGBA at alignment 4, then mip-maps.
void uploadRGBA(unsigned target, int width, int height, const unsigned char* pixels) {
  static std::once_flag once;
  static PFNGLGETINTEGERVPROC getIntegerv;
  static PFNGLPIXELSTOREIPROC pixelStorei;
  static PFNGLTEXIMAGE2DPROC texImage2D;
  static PFNGLGENERATEMIPMAPPROC generateMipmap;
  std::call_once(once, [] {
    getIntegerv = glProcAs<PFNGLGETINTEGERVPROC>("glGetIntegerv");
    pixelStorei = glProcAs<PFNGLPIXELSTOREIPROC>("glPixelStorei");
    texImage2D = glProcAs<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
    generateMipmap = glProcAs<PFNGLGENERATEMIPMAPPROC>("glGenerateMipmap");
  });
  GLint alignment = 4;
  getIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  pixelStorei(GL_UNPACK_ALIGNMENT, 4);
  texImage2D(target, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  generateMipmap(target);
}

int maxTextureSize() {
  static std::once_flag once;
  static PFNGLGETINTEGERVPROC getIntegerv;
  std::call_once(once, [] { getIntegerv = glProcAs<PFNGLGETINTEGERVPROC>("glGetIntegerv"); });
  GLint max = 0;
  getIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  return max;
}

}  // namespace port::gfx

extern "C" int ostrel_texture_replace(const void* data, int size, int width, int height, int format,
                                      unsigned target) {
  using namespace port::gfx;
  std::call_once(s_packOnce, decidePack);
  if (!s_packActive || !data) return 0;
  const std::string name = textureFileName(data, size, width, height, format);
  std::vector<uint8_t> bytes;
  if (!port::files::read(s_packDir + "/" + name, bytes)) return 0;
  const int max = maxTextureSize();
  Image picture;
  if (!decodePNG(bytes.data(), bytes.size(), picture, false) || picture.width > max || picture.height > max) {
    port::log::print("ostrel: своя текстура %s не подошла (не PNG или больше %d)\n", name.c_str(), max);
    return 0;
  }
  uploadRGBA(target, picture.width, picture.height, picture.pixels.data());
  port::log::print("ostrel: своя текстура %s: %dx%d вместо %dx%d\n", name.c_str(), picture.width,
                   picture.height, width, height);
  return 1;
}
