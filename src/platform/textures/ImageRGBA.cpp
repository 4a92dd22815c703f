// Engine images unpacked to 8-bit RGBA, with the reason in words when they cannot be.
#include "gfx/pvrtc/Pvrtc.h"
#include "platform/textures/TexturePack.h"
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

}  // namespace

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

}  // namespace port::gfx
