#pragma once
// Pictures that come with skins (imported, synced or a peer's) are decoded only when their
// header gives a size the program is willing to hold.
#include <cstdint>
#include <functional>
#include <string>

#include "gfx/png/Png.h"
#include "orvo/JpegDecoder.h"
#include "platform/skins/Gltf.h"

namespace port::platform::skins {

// The largest side of a skin picture; a larger one counts as undecodable.
constexpr int kMaxSkinImageSide = 8192;
// What a progressive JPEG's coefficients may take while it decodes; a larger one counts as
// undecodable.
constexpr int64_t kMaxProgressiveBytes = online::jpeg::kMaxProgressiveBytes;
// The largest side of a worn picture: the game's own are 512, and a larger one would cost the
// figure hundreds of megabytes in its levels.
constexpr int kMaxWornSide = 2048;
// What the distinct pictures of one worn model may cost together: the pixels decoded (so wearing
// stays within a couple of seconds) and the bytes of the worn, shrunk pictures.
constexpr int64_t kMaxWornSourcePixels = int64_t(kMaxSkinImageSide) * kMaxSkinImageSide;
constexpr int64_t kMaxWornPictureBytes = int64_t(64) << 20;

// Decodes a PNG, JPEG or WebP file with straight alpha into out. False, out unusable, for an
// undecodable file or one whose header names a side above kMaxSkinImageSide.
bool decodeSkinImage(const std::string& bytes, gfx::Image* out);
// The same, shrunk by the smallest whole factor that makes both sides at most maxSide (each
// pixel the average of the 2 × 2 pixels in the middle of its block). A large PNG is shrunk row
// by row as it is read, so it never lies in memory whole.
bool decodeSkinImage(const std::string& bytes, int maxSide, gfx::Image* out);
// Whether the calling thread's last decodeSkinImage failed for want of memory rather than for its
// file: such a picture is no unreadable one, and its work is refused (out of memory) instead.
bool decodeRanOutOfMemory();

}  // namespace port::platform::skins

namespace port::platform::skins {

// A PNG file only, with the same size limit, straight alpha.
bool decodeSkinPng(const std::string& bytes, gfx::Image* out);
// The same, shrunk as decodeSkinImage shrinks: a skin's texture is checked and worn this way, so a
// large one never lies in memory whole.
bool decodeSkinPng(const std::string& bytes, int maxSide, gfx::Image* out);
// The side a picture is decoded to when only whether it decodes matters.
constexpr int kCheckedSide = 256;

}  // namespace port::platform::skins

namespace port::platform::skins {

// Every picture of model decodes as a PNG or a JPEG within the size limit; each part's mime
// then names what its picture is. False with a one-line message naming the first part whose
// picture does not: a stored skin holds pictures and nothing else.
// The pictures are weighed by their headers first (as wornPicturesFit), then decoded one at a
// time; going, when given, is asked before each distinct one (how many are done, of how many) and
// stops the check by answering false.
bool storablePictures(gltf::Model* model, std::string* error,
                      const std::function<bool(size_t, size_t)>& going = {});

// The width and height a PNG or JPEG header gives; false for any other file.
bool pictureSize(const std::string& bytes, int* width, int* height);
// Why a picture that did not decode was refused, as the end of a sentence naming it (" is a CMYK
// JPEG"): not a PNG or JPEG, too large, a JPEG of 12 bits, in CMYK or progressive past its
// coefficients' bound, or cut short or damaged.
std::string pictureRefusal(const std::string& bytes);
// The same for a PNG, JPEG or WebP header (a model's pictures to fit may be WebP).
bool imageSize(const std::string& bytes, int* width, int* height);
// The model's pictures fit what wearing may cost: pictures of equal bytes counted once, each by
// its header, shrunk as it is worn (one that is no PNG or JPEG within the size is not worn and
// costs nothing). False with a one-line message naming the part whose picture passes the budget.
// Wearing, the race's look check and the import use it.
bool wornPicturesFit(const gltf::Model& model, std::string* error);
// An opponent's look file: read within the look's limits, naming no file, converted, and its
// pictures within what wearing may cost. The race checks a look with it and dresses with it.
bool readPeerLook(const std::string& bytes, gltf::Model* model, std::string* error);

}  // namespace port::platform::skins
