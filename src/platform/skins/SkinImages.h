#pragma once
// Pictures that come with skins (imported, synced or a peer's) are decoded only when their
// header gives a size the program is willing to hold.
#include <string>

#include "gfx/png/Png.h"
#include "platform/skins/Gltf.h"

namespace port::platform::skins {

// The largest side of a skin picture; a larger one counts as undecodable.
constexpr int kMaxSkinImageSide = 8192;

// Decodes a PNG, JPEG or WebP file with straight alpha into out. False, out unusable, for an
// undecodable file or one whose header names a side above kMaxSkinImageSide.
bool decodeSkinImage(const std::string& bytes, gfx::Image* out);
// The same, shrunk by the smallest whole factor that makes both sides at most maxSide (each
// pixel the average of the 2 × 2 pixels in the middle of its block). A large PNG is shrunk row
// by row as it is read, so it never lies in memory whole.
bool decodeSkinImage(const std::string& bytes, int maxSide, gfx::Image* out);

}  // namespace port::platform::skins

namespace port::platform::skins {

// A PNG file only, with the same size limit, straight alpha.
bool decodeSkinPng(const std::string& bytes, gfx::Image* out);

}  // namespace port::platform::skins

namespace port::platform::skins {

// Every picture of model decodes as a PNG or a JPEG within the size limit; each part's mime
// then names what its picture is. False with a one-line message naming the first part whose
// picture does not: a stored skin holds pictures and nothing else.
bool storablePictures(gltf::Model* model, std::string* error);

}  // namespace port::platform::skins
