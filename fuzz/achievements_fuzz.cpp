// The achievement readers on arbitrary bytes: the catalogue, the game's achievement save, and the
// queue and sent files of the player folder. What the queue and sent readers take writes out and
// reads back the same; the catalogue keeps only entries with a key and an English title and asks
// only for icons with plain file names.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/Achievements.h"

namespace ach = port::achievements;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string text(reinterpret_cast<char const*>(data), size);

  std::vector<ach::Entry> entries;
  auto icon = [](const std::string& name) {
    if (!ach::plainFileName(name)) std::abort();
    return name;
  };
  if (ach::parseCatalog(text, icon, &entries)) {
    for (const ach::Entry& e : entries) {
      if (e.key.empty() || e.titleIn(false).empty() || e.titleIn(true).empty()) std::abort();
      (void)e.descriptionIn(true);
    }
  }

  const ach::Local local = ach::parseLocal(text);
  if (local.ok) {
    if (local.metrics.size() != ach::kMetricCount || local.unlocked.size() > ach::kMaxSaveAchievements ||
        text.size() < ach::kSaveHeaderBytes + local.unlocked.size())
      std::abort();
    for (const auto& [name, value] : local.metrics) {
      ach::Entry e;
      e.metric = name;
      if (ach::currentOf(e, local) != value) std::abort();
    }
  }

  const std::vector<ach::Item> items = ach::parseQueue(text);
  const std::vector<ach::Item> again = ach::parseQueue(ach::queueText(items));
  if (again.size() != items.size()) std::abort();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!ach::validKey(items[i].key) || again[i].key != items[i].key || again[i].unlockedAt != items[i].unlockedAt ||
        again[i].current != items[i].current)
      std::abort();
    (void)ach::sendBody(items[i]);
  }

  for (const char* account : {"", "ann"}) {
    const ach::Sent sent = ach::parseSent(text, account);
    const ach::Sent back = ach::parseSent(ach::sentText(sent), account);
    if (back.sent.size() != sent.sent.size()) std::abort();
    for (const auto& [key, s] : sent.sent) {
      const auto it = back.sent.find(key);
      if (it == back.sent.end() || it->second.unlocked != s.unlocked || it->second.current != s.current) std::abort();
    }
  }
  return 0;
}
