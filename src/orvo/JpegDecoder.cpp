#include "orvo/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <utility>

// jpeglib.h wants size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace port::online::jpeg {

namespace {

// The library reports a fatal error by calling error_exit, which must not return: it jumps back
// to the call that set the trap. Warnings only mark a file that ended early.
struct ErrorTrap {
  jpeg_error_mgr manager;  // first, so the library's pointer is also ours
  std::jmp_buf jump;
  bool cutShort = false;
};

thread_local bool t_outOfMemory = false;

[[noreturn]] void onError(j_common_ptr info) {
  if (info->err->msg_code == JERR_OUT_OF_MEMORY) t_outOfMemory = true;
  std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// Each scan of a progressive picture is a pass over all of it, and nothing stops a file from
// repeating one without end: ten times the scans an encoder writes (cjpeg writes 10, optimisers
// a few dozen at most) end the decoding.
constexpr int kMaxScans = 100;

void onProgress(j_common_ptr info) {
  if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr info, int level) {
  // Premature end of file: the library fills the rest of the picture with grey.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorTrap*>(info->err)->cutShort = true;
}

bool isJpeg(const uint8_t* data, std::size_t length) { return length >= 3 && data[0] == 0xff && data[1] == 0xd8; }

// Nothing with a destructor lives in this frame across the trap: a jump back skips none.
// With a sink, rows go to it one at a time (in a row of the library's own) instead of into pixels.
// The bytes a progressive picture's coefficients take: whole blocks of every component, rounded up
// to its sampling factors as the library stores them.
int64_t coefficientBytes(const jpeg_decompress_struct& info) {
  int64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    const int64_t h = comp.h_samp_factor, v = comp.v_samp_factor;
    const int64_t across = (int64_t(comp.width_in_blocks) + h - 1) / h * h, down = (int64_t(comp.height_in_blocks) + v - 1) / v * v;
    bytes += across * down * int64_t(DCTSIZE2 * sizeof(JCOEF));
  }
  return bytes;
}

bool run(const uint8_t* data, std::size_t length, bool whole, int32_t* width, int32_t* height,
         std::vector<uint8_t>* pixels, RowSink sink = nullptr, void* context = nullptr, int64_t maxProgressiveBytes = -1) {
  jpeg_decompress_struct info;
  ErrorTrap trap;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = onProgress;
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = onError;
  trap.manager.emit_message = onMessage;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
      info.image_width > 65535 || info.image_height > 65535) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const int32_t w = static_cast<int32_t>(info.image_width), h = static_cast<int32_t>(info.image_height);
  if (whole && maxProgressiveBytes >= 0 && jpeg_has_multiple_scans(&info) && coefficientBytes(info) > maxProgressiveBytes) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  if (whole) {
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    if (sink) {
      JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(rowBytes), 1);
      while (info.output_scanline < info.output_height) {
        const int32_t y = static_cast<int32_t>(info.output_scanline);
        if (jpeg_read_scanlines(&info, row, 1) == 1) sink(context, y, row[0]);
      }
    } else {
      pixels->resize(rowBytes * static_cast<std::size_t>(h));
      while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels->data() + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
      }
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  if (trap.cutShort) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace

bool size(const uint8_t* data, std::size_t length, int32_t* width, int32_t* height) {
  return isJpeg(data, length) && run(data, length, false, width, height, nullptr);
}

bool takeOutOfMemory() { return std::exchange(t_outOfMemory, false); }

bool decode(const uint8_t* data, std::size_t length, int32_t* width, int32_t* height, std::vector<uint8_t>* pixels) {
  t_outOfMemory = false;
  return isJpeg(data, length) && run(data, length, true, width, height, pixels, nullptr, nullptr, kMaxProgressiveBytes);
}

bool decodeRows(const uint8_t* data, std::size_t length, RowSink sink, void* context, int64_t maxProgressiveBytes) {
  t_outOfMemory = false;
  int32_t w = 0, h = 0;
  return isJpeg(data, length) && run(data, length, true, &w, &h, nullptr, sink, context, maxProgressiveBytes);
}

}  // namespace port::online::jpeg
