#pragma once
// PVRTC textures in software: the game's compressed textures are decoded to 8-bit RGBA (desktop
// drivers do not take PVRTC) and the decoded pictures kept in the player folder's cache/pvrtc.
#include <cstdint>
#include <vector>

namespace port::gfx {

inline constexpr unsigned kPvrtcRgb4 = 0x8C00;
inline constexpr unsigned kPvrtcRgb2 = 0x8C01;
inline constexpr unsigned kPvrtcRgba4 = 0x8C02;
inline constexpr unsigned kPvrtcRgba2 = 0x8C03;

inline bool isPvrtc(unsigned format) { return format >= kPvrtcRgb4 && format <= kPvrtcRgba2; }

// The texture hash of the whole program (FNV-1a 64 over the bytes, then width, height and format as
// four little-endian bytes each). Names cache, dump and replacement files.
std::uint64_t textureHash(const void* data, int size, int width, int height, unsigned format);

// Decodes a PVRTC image of the given size to width × height RGBA pixels (rows first to last, no
// padding), through the disk cache. False for other formats, null or too little data; `out` is
// left alone then.
bool decodePVRTCTexture(unsigned format, int width, int height, const void* data, int size,
                        std::vector<unsigned char>* out);

// The decoder alone, without the cache: for measurements and for callers that keep their own copy.
bool decodePVRTCUncached(unsigned format, int width, int height, const void* data, int size,
                         std::vector<unsigned char>* out);

// Bytes a PVRTC image of that size needs: blocks of 4 × 4 (4 bpp) or 8 × 4 (2 bpp) pixels, at least
// 2 × 2 blocks, 8 bytes each.
std::int64_t pvrtcBytesNeeded(unsigned format, int width, int height);

}  // namespace port::gfx
