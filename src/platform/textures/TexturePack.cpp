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

namespace port::gfx {

namespace {

const char kReleased[] = "данные уже отпущены (картинка в видеопамяти)";
const char kNoData[] = "нет данных";
const char kAtc[] = "ATC — не распаковать";
const char kPvrtcShort[] = "PVRTC — данных мало";
const char kUnknown[] = "формат не знаю";
const char kShort[] = "данных мало";

unsigned compressedEnum(int code) {
  switch (code) {
    case 120: return 0x8C92;
    case 121: return 0x8C93;
    case 122: return kPvrtcRgb2;
    case 123: return kPvrtcRgba2;
    case 124: return kPvrtcRgb4;
    default: return kPvrtcRgba4;
  }
}

inline unsigned word16(const unsigned char* p) { return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8); }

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
  std::fprintf(stderr, "ostrel: свои текстуры: %s\n", dir.c_str());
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

bool imageRGBA(m3g::Image2D* image, std::vector<unsigned char>* out, const char** reason) {
  if (!image->getMipMapData(0) || image->getNumMipMapLevels() <= 0) {
    *reason = kReleased;
    return false;
  }
  const int format = image->getFormat() & 0xFF;
  const int w = image->getMipMapWidth(0), h = image->getMipMapHeight(0);
  const auto* data = reinterpret_cast<const unsigned char*>(image->getMipMapData(0));
  const int size = image->getMipMapDataSize(0);
  if (w <= 0 || h <= 0 || !data) {
    *reason = kNoData;
    return false;
  }
  if (format >= 120 && format <= 125) {
    if (decodePVRTCTexture(compressedEnum(format), w, h, data, size, out)) return true;
    *reason = format < 122 ? kAtc : kPvrtcShort;
    return false;
  }
  int bpp = 0;
  switch (format) {
    case 99: bpp = 3; break;
    case 100: bpp = 4; break;
    case 101: case 102: case 103: bpp = 2; break;
    default:
      *reason = kUnknown;
      return false;
  }
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (size < 0 || static_cast<size_t>(size) < pixels * static_cast<size_t>(bpp)) {
    *reason = kShort;
    return false;
  }
  out->resize(pixels * 4);
  unsigned char* o = out->data();
  for (size_t i = 0; i < pixels; ++i, o += 4) {
    const unsigned char* p = data + i * static_cast<size_t>(bpp);
    switch (format) {
      case 99:
        o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255;
        break;
      case 100:
        o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = p[3];
        break;
      case 101: {
        unsigned v = word16(p);
        o[0] = static_cast<unsigned char>(((v >> 11) & 31) * 255 / 31);
        o[1] = static_cast<unsigned char>(((v >> 5) & 63) * 255 / 63);
        o[2] = static_cast<unsigned char>((v & 31) * 255 / 31);
        o[3] = 255;
        break;
      }
      case 102: {
        unsigned v = word16(p);
        o[0] = static_cast<unsigned char>(((v >> 11) & 31) * 255 / 31);
        o[1] = static_cast<unsigned char>(((v >> 6) & 31) * 255 / 31);
        o[2] = static_cast<unsigned char>(((v >> 1) & 31) * 255 / 31);
        o[3] = (v & 1) ? 255 : 0;
        break;
      }
      default: {
        unsigned v = word16(p);
        o[0] = static_cast<unsigned char>(((v >> 12) & 15) * 17);
        o[1] = static_cast<unsigned char>(((v >> 8) & 15) * 17);
        o[2] = static_cast<unsigned char>(((v >> 4) & 15) * 17);
        o[3] = static_cast<unsigned char>((v & 15) * 17);
        break;
      }
    }
  }
  return true;
}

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
  m3g::EnhancementHooks hooks = m3g::enhancementHooks();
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
    std::fprintf(stderr, "ostrel: своя текстура %s не подошла (не PNG или больше %d)\n", name.c_str(), max);
    return 0;
  }
  uploadRGBA(target, picture.width, picture.height, picture.pixels.data());
  std::fprintf(stderr, "ostrel: своя текстура %s: %dx%d вместо %dx%d\n", name.c_str(), picture.width, picture.height,
               width, height);
  return 1;
}
