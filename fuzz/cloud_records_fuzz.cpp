// The cloud sync's readers on arbitrary bytes: the last-synced record, the bucket listing, the
// released-skins list, the record of a save swap, and the cleaning of server text for the terminal.
// A record that matches writes out and reads back the same; a listing's times never come from
// undefined arithmetic; a path that passes the travel rule can leave no folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/Json.h"
#include "online/ServerText.h"
#include "online/cloud/CloudSync.h"

namespace cloud = port::online::cloud;

namespace {

void checkPath(const std::string& path) {
  if (!cloud::validPath(path)) return;
  int parts = 1;
  for (char c : path) parts += c == '/';
  if (parts > 4 || path.front() == '/' || path.back() == '/' || path.find("//") != std::string::npos ||
      path == ".." || path.rfind("../", 0) == 0 || path.find("/../") != std::string::npos ||
      (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
    std::abort();
}

// Nothing that can steer a terminal, only whole UTF-8 sequences, and a second pass changes nothing.
void checkPrintable(const std::string& text) {
  const std::string out = port::online::printable(text);
  for (size_t i = 0; i < out.size();) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) std::abort();
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > out.size()) std::abort();
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(out[i + k]) & 0xC0) != 0x80) std::abort();
      cp = (cp << 6) | (static_cast<unsigned char>(out[i + k]) & 0x3F);
    }
    if ((cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) std::abort();
    i += n;
  }
  if (port::online::printable(out) != out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  port::online::Json j;
  std::string server, user;
  if (port::online::parseJson(text, &j)) {
    server = j["server"].str();
    user = j["user"].str();
  }
  const cloud::Manifest m = cloud::parseManifest(text, server, user);
  if (m.matches) {
    cloud::FileMap files;
    for (const auto& [path, e] : m.files) {
      checkPath(path);
      files[path] = e;
    }
    // The writer quotes every name: its text reads back to the same record.
    const std::string again = cloud::manifestText(server, user, m.revision, m.created, files);
    const cloud::Manifest back = cloud::parseManifest(again, server, user);
    if ((!back.matches || back.revision != m.revision || back.created != m.created || back.files != files))
      std::abort();
  } else if (m.revision != -1 || !m.files.empty()) {
    std::abort();
  }
  cloud::FileMap listed;
  int64_t revision = 0, limit = 0;
  std::string created;
  bool commits = false;
  if (cloud::parseListing(text, &listed, &revision, &created, &limit, &commits)) {
    for (const auto& [path, e] : listed) checkPath(path);
    // Only a listing with every member the sync goes by is read.
    if (j["revision"].type() != port::online::Json::Number || j["maxFileBytes"].type() != port::online::Json::Number ||
        j["files"].type() != port::online::Json::Array)
      std::abort();
    for (const port::online::Json& f : j["files"].items())
      if (f["path"].type() != port::online::Json::String || f["sha256"].type() != port::online::Json::String ||
          f["size"].type() != port::online::Json::Number ||
          (f["updatedAt"].type() == port::online::Json::Null && f["modifiedAt"].type() == port::online::Json::Null))
        std::abort();
    if (port::online::printable(created) != created || limit < 0) std::abort();
  }
  checkPrintable(text);
  // Every released name is a skin folder's, and one that may travel.
  for (const auto& [name, time] : cloud::parseReleased(text)) {
    if (name.compare(0, 5, "skin-") != 0) std::abort();
    checkPath(name);
  }
  // A swap record read writes out and reads back the same, and names some folder.
  cloud::SwapRecord swap;
  if (cloud::parseSwapRecord(text, &swap)) {
    cloud::SwapRecord back;
    if (swap.staging.empty() || !cloud::parseSwapRecord(cloud::swapRecordText(swap), &back) ||
        !(back == swap))
      std::abort();
  }
  (void)cloud::parseUpdatedAt(text);
  checkPath(text);
  return 0;
}
