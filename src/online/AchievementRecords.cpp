// The achievement texts and files as bytes: the catalogue, the game's save, the queue and the sent
// record, and the body of one send. No file or network access here.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "online/Achievements.h"
#include "online/Json.h"

namespace port::achievements {

using online::Json;

const char* const kGameId = "clovent";

const char* const kMetrics[kMetricCount] = {
    "deaths",  "kills",       "rivalKills", "disarms",     "enemyFalls",  "bags",      "badLandings", "unk1c",
    "runDist", "wallRunDist", "climbDist",  "ziplineDist", "balanceDist", "slideDist", "fallDist",    "timeMillis"};

namespace {

const std::string& textOf(const std::map<std::string, std::string>& texts, const char* language) {
  static const std::string empty;
  const auto it = texts.find(language);
  return it == texts.end() ? empty : it->second;
}

// A JSON number that is a whole value in range; the Part's "integer".
bool wholeNumber(const Json& v, double low, double high, double* out) {
  if (v.type() != Json::Number || !std::isfinite(v.number()) || std::floor(v.number()) != v.number())
    return false;
  if (v.number() < low || v.number() > high) return false;
  *out = v.number();
  return true;
}

int32_t int32Of(const Json& v, int32_t fallback) {
  double d = 0;
  return wholeNumber(v, -2147483648.0, 2147483647.0, &d) ? static_cast<int32_t>(d) : fallback;
}

int64_t int64Of(const Json& v, int64_t fallback) {
  double d = 0;
  // The largest double below 2^63.
  return wholeNumber(v, -9223372036854775808.0, 9223372036854774784.0, &d) ? static_cast<int64_t>(d) : fallback;
}

std::map<std::string, std::string> languages(const Json& v) {
  std::map<std::string, std::string> out;
  if (v.type() != Json::Object) return out;
  for (const auto& [code, text] : v.members())
    if (text.type() == Json::String) out.emplace(code, text.text());  // the first of duplicates stands
  return out;
}

uint32_t bigEndian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

}  // namespace

const std::string& Entry::titleIn(bool russian) const {
  if (russian) {
    const std::string& ru = textOf(title, "ru");
    if (!ru.empty()) return ru;
  }
  return textOf(title, "en");
}

const std::string& Entry::descriptionIn(bool russian) const {
  if (russian) {
    const std::string& ru = textOf(description, "ru");
    if (!ru.empty()) return ru;
  }
  return textOf(description, "en");
}

bool plainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

bool validKey(const std::string& key) {
  if (key.empty()) return false;
  for (unsigned char c : key)
    if (!(std::isalnum(c) && c < 0x80) && c != '_' && c != '-') return false;
  return true;
}

bool parseCatalog(const std::string& text, const std::function<std::string(const std::string&)>& readIcon,
                  std::vector<Entry>* out) {
  Json doc;
  if (!online::parseJson(text, &doc)) return false;
  out->clear();
  for (const Json& e : doc["achievements"].items()) {
    Entry entry;
    entry.key = e["key"].str();
    entry.title = languages(e["title"]);
    entry.description = languages(e["description"]);
    entry.index = int32Of(e["trigger"]["index"], -1);
    entry.metric = e["trigger"]["metric"].str();
    entry.target = int32Of(e["progress"]["target"], 0);
    entry.unit = e["progress"]["unit"].str();
    if (entry.key.empty() || textOf(entry.title, "en").empty()) continue;
    const std::string icon = e["icon"].str();
    if (readIcon && plainFileName(icon)) entry.icon = readIcon(icon);
    out->push_back(std::move(entry));
  }
  return true;
}

Local parseLocal(const std::string& bytes) {
  Local local;
  if (bytes.size() < kSaveHeaderBytes) return local;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint32_t count = bigEndian32(p);
  if (count > kMaxSaveAchievements || bytes.size() < kSaveHeaderBytes + count) return local;
  for (int i = 0; i < kMetricCount; ++i) {
    const uint32_t raw = bigEndian32(p + 4 + 4 * i);
    int32_t value = 0;
    if (i >= 8 && i <= 14) {
      float f = 0;
      std::memcpy(&f, &raw, sizeof f);
      if (std::isfinite(f) && f > 0) value = f >= 2147483648.0f ? INT32_MAX : static_cast<int32_t>(std::floor(f));
    } else {
      value = static_cast<int32_t>(raw);
    }
    local.metrics[kMetrics[i]] = value;
  }
  local.unlocked.reserve(count);
  for (uint32_t i = 0; i < count; ++i) local.unlocked.push_back(p[kSaveHeaderBytes + i] != 0);
  local.ok = true;
  return local;
}

int32_t currentOf(const Entry& entry, const Local& local) {
  if (entry.metric.empty() || !local.ok) return -1;
  const auto it = local.metrics.find(entry.metric);
  return it == local.metrics.end() ? -1 : it->second;
}

// ---- Queue and sent record

std::vector<Item> parseQueue(const std::string& text) {
  std::vector<Item> out;
  Json doc;
  if (!online::parseJson(text, &doc)) return out;
  for (const Json& e : doc["items"].items()) {
    if (e.type() != Json::Object) continue;
    const Json& key = e["key"];
    // A key the sender would refuse is dropped here, so it never reaches a path.
    if (key.type() != Json::String || !validKey(key.text())) continue;
    Item item{key.text(), int64Of(e["unlockedAt"], -1), int32Of(e["current"], -1)};
    // One item per key: a file edited by hand with repeats merges them.
    mergeItem(&out, item);
  }
  return out;
}

std::string queueText(const std::vector<Item>& items) {
  std::string out = "{\"items\":[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += "{\"key\":" + online::jsonString(items[i].key) + ",\"unlockedAt\":" + std::to_string(items[i].unlockedAt) +
           ",\"current\":" + std::to_string(items[i].current) + "}";
  }
  out += "]}\n";
  return out;
}

Sent parseSent(const std::string& text, const std::string& account) {
  Sent out;
  out.account = account;
  Json doc;
  if (!online::parseJson(text, &doc)) return out;
  const Json& owner = doc["account"];
  if (owner.type() != Json::String || owner.text() != account) return out;
  for (const auto& [key, v] : doc["sent"].members()) {
    if (out.sent.count(key)) continue;
    SentState s;
    s.unlocked = v["unlocked"].type() == Json::Bool && v["unlocked"].boolean();
    s.current = int32Of(v["current"], -1);
    out.sent.emplace(key, s);
  }
  return out;
}

std::string sentText(const Sent& sent) {
  std::string out = "{\"account\":" + online::jsonString(sent.account) + ",\"sent\":{";
  bool first = true;
  for (const auto& [key, s] : sent.sent) {  // std::map: ascending byte order
    if (!first) out += ',';
    first = false;
    out += online::jsonString(key) + ":{\"unlocked\":" + (s.unlocked ? "true" : "false") +
           ",\"current\":" + std::to_string(s.current) + "}";
  }
  out += "}}\n";
  return out;
}

void mergeItem(std::vector<Item>* queue, const Item& item) {
  for (Item& old : *queue) {
    if (old.key != item.key) continue;
    if (item.unlockedAt >= 0 && (old.unlockedAt < 0 || (old.unlockedAt == 0 && item.unlockedAt > 0)))
      old.unlockedAt = item.unlockedAt;
    if (item.current > old.current) old.current = item.current;
    return;
  }
  queue->push_back(item);
}

std::string sendBody(const Item& item) {
  std::string out = "{";
  if (item.unlockedAt >= 0) {
    out += "\"unlocked\":true";
    if (item.unlockedAt > 0) {
      const std::time_t t = static_cast<std::time_t>(item.unlockedAt);
      std::tm tm{};
      char stamp[64] = "";
      if (gmtime_r(&t, &tm) && std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm) > 0)
        out += std::string(",\"unlockedAt\":") + online::jsonString(stamp);
    }
  }
  if (item.current >= 0) {
    if (out.size() > 1) out += ',';
    out += "\"current\":" + std::to_string(item.current);
  }
  out += "}";
  return out;
}

}  // namespace port::achievements
