#pragma once
// JPEG pictures through libjpeg-turbo.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace port::online::jpeg {

// The picture's size from its header, without decoding it; false when it is no JPEG.
bool size(const uint8_t* data, std::size_t length, int32_t* width, int32_t* height);
// What a progressive picture's coefficients may take while it decodes (a 2048² picture of 4:2:0
// colour fits): they are all held until its last scan.
constexpr int64_t kMaxProgressiveBytes = int64_t(12) << 20;
// Decodes into RGBA with alpha 255 (grey pictures too). A file cut short is refused, and so is a
// progressive one whose coefficients would pass kMaxProgressiveBytes, before any is read.
bool decode(const uint8_t* data, std::size_t length, int32_t* width, int32_t* height, std::vector<uint8_t>* pixels);
// The same, each RGBA row handed to sink as it is decoded (y from 0), so the picture never lies in
// memory whole. A row handed on stays valid only during the call. A progressive picture holds all
// its coefficients until its last scan (two bytes a sample): one whose coefficients would take
// more than maxProgressiveBytes is refused before any is read.
using RowSink = void (*)(void* context, int32_t y, const uint8_t* row);
bool decodeRows(const uint8_t* data, std::size_t length, RowSink sink, void* context, int64_t maxProgressiveBytes);
// Whether the calling thread's last decode or decodeRows failed for want of memory (not for its
// file); the answer is taken, so a second call says false.
bool takeOutOfMemory();

}  // namespace port::online::jpeg
