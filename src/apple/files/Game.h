// The opened game copy: its file tree and, for an archive, the open archive. Shared by the
// folder/archive front end and the archive reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace port::files {

struct Node {
  bool isDir = false;
  uint64_t size = 0;
  uint64_t offset = 0;  // local header of an archive entry
  uint64_t packedSize = 0;
  uint32_t crc = 0;
  uint16_t method = 0;
};

struct Game {
  std::string source;
  std::string appName;
  std::string bundlePath;
  FILE* file = nullptr;  // the archive; null for a folder copy
  uint64_t fileSize = 0;
  mutable std::mutex readMu;
  // The entries by name ("" is the root); a folder that only the names below it imply has no
  // entry, and is found from them.
  std::map<std::string, Node> nodes;
  // Lowered (A–Z) name of each entry to its own spelling.
  std::map<std::string, std::string> folded;

  Game() = default;
  Game(Game const&) = delete;
  Game& operator=(Game const&) = delete;
  ~Game() {
    if (file) std::fclose(file);
  }
};

void addNode(Game& game, std::string const& key, Node const& node);

// Archive side: the central directory into game (appName and tree), and one entry's contents.
bool readZipDirectory(Game& game, std::string& error);
bool readZip(Game const& game, std::string const& key, Node const& node, std::vector<uint8_t>& out);
// Seek and read exactly n bytes; the caller holds readMu when the handle is shared.
bool readAt(FILE* file, uint64_t offset, void* buffer, size_t n);

}  // namespace port::files
