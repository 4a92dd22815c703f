#pragma once
// Long files for the opponent (look files, a shared level) sent a part at a time over the frames,
// as the connection takes them: no frame waits for a slow uplink, and what waits on the way stays
// within a few parts. Files go one after another, in the order given. Game thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace port::net {

// A part goes only while fewer bytes than this wait on the connection: enough to keep a fast link
// busy between frames, little for the race's own messages to wait behind on a slow one.
constexpr size_t kSendAheadBytes = 256 * 1024;

// What a file going out is; a new file of a kind replaces one of that kind still going out.
enum class PartsKind { lookTexture, lookModel, level };

struct OutgoingFile {
  PartsKind kind = PartsKind::level;
  std::vector<uint8_t> bytes;
  size_t partBytes = 204800;
  int64_t intervalMs = 0;  // at least this long between two parts
  // Sends the part at offset; false when it did not go, which ends the file.
  std::function<bool(const std::vector<uint8_t>& bytes, size_t offset, size_t size)> sendPart;
  // After the last part (whole) or the part that did not go (its offset).
  std::function<void(bool whole, size_t offset)> done;
};

void sendInParts(OutgoingFile file);
// Per frame: at most one part of the first file, when the connection has room and its time came.
void partsFrame(int64_t now);
// The peer is gone: nothing more goes.
void dropParts();
// Files still going out.
size_t partsPending();

}  // namespace port::net
