// The text of the known-levels file and its reading, kept apart from the file system.
#include <climits>

#include "online/Json.h"
#include "online/levels/OnlineLevels.h"

namespace port::online::levels {

std::string knownText(const Known& k) {
  std::string out = "{\n  \"server\": " + jsonString(k.server) + ",\n  \"account\": " + jsonString(k.account) +
                    ",\n  \"levels\": [";
  bool first = true;
  for (const auto& [id, l] : k.levels) {
    if (!first) out += ",";
    first = false;
    out += "\n    {\"id\": " + jsonString(id) + ", \"version\": " + std::to_string(l.version) +
           ", \"board\": " + jsonString(l.board) + ", \"authorId\": " + jsonString(l.authorId) +
           ", \"hash\": " + jsonString(l.hash) + ", \"updatedAt\": " + std::to_string(l.updatedAt) +
           ", \"hidden\": " + (l.hidden ? "true" : "false") + "}";
  }
  out += "\n  ],\n  \"missing\": [";
  first = true;
  for (const std::string& id : k.missing) {
    if (!first) out += ", ";
    first = false;
    out += jsonString(id);
  }
  out += "]\n}\n";
  return out;
}

bool readKnownText(const std::string& text, const std::string& server, Known* out) {
  Json j;
  if (!parseJson(text, &j) || j.type() != Json::Object) return false;
  if (j["server"].str("") != server) return false;
  Known k;
  k.server = j["server"].str("");
  k.account = j["account"].str("");
  for (const Json& item : j["levels"].items()) {
    NetLevel l = levelOf(item);
    const int64_t at = item["updatedAt"].integer(0);
    l.updatedAt = at == INT64_MIN ? 0 : at;
    k.levels[l.id] = std::move(l);
  }
  if (j["missing"].type() == Json::Array)
    for (const Json& item : j["missing"].items()) k.missing.insert(item.str(""));
  k.loaded = out->loaded;
  *out = std::move(k);
  return true;
}

}  // namespace port::online::levels
