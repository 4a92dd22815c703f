#include "ui/DrawnLook.h"

#include <cstddef>
#include <cstring>

namespace qmui {

uint64_t drawnLook(ImDrawData const* data) {
  uint64_t h = 0x9e3779b97f4a7c15ull;
  auto mix = [&h](void const* bytes, size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      h = (h ^ w) * 0xff51afd7ed558ccdull;
      h ^= h >> 32;
    }
    uint64_t tail = 0;
    if (size > i) std::memcpy(&tail, p + i, size - i);
    h = (h ^ tail ^ size) * 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 29;
  };
  if (data == nullptr) return h;
  mix(&data->DisplayPos, sizeof data->DisplayPos);
  mix(&data->DisplaySize, sizeof data->DisplaySize);
  mix(&data->FramebufferScale, sizeof data->FramebufferScale);
  if (data->Textures != nullptr)
    for (ImTextureData const* t : *data->Textures) {
      const int status = t->Status;
      mix(&status, sizeof status);
    }
  for (ImDrawList const* list : data->CmdLists) {
    mix(list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    mix(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (ImDrawCmd const& cmd : list->CmdBuffer) {
      // The reference as it stands: a font texture has no backend name before its first upload.
      const void* textureData = cmd.TexRef._TexData;
      const ImTextureID texture = cmd.TexRef._TexID;
      const void* callback = reinterpret_cast<const void*>(cmd.UserCallback);
      const unsigned counts[3] = {cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount};
      mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      mix(&textureData, sizeof textureData);
      mix(&texture, sizeof texture);
      mix(counts, sizeof counts);
      mix(&callback, sizeof callback);
      if (cmd.UserCallbackData != nullptr && cmd.UserCallbackDataSize > 0)
        mix(cmd.UserCallbackData, static_cast<size_t>(cmd.UserCallbackDataSize));
    }
  }
  return h;
}

}  // namespace qmui
