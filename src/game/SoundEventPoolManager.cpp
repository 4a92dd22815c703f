#include "game/SoundEventPoolManager.h"

#include <cstdio>

#include "game/AppEngine.h"
#include "game/ResourceManager.h"
#include "game/SoundManager.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/stream/DataStream.h"
#include "platform/log/Print.h"

SoundEventPoolManager::SoundEventPoolManager()
    : SoundEventPoolManager(ResourceManager::loadBinaryFile(ResourceManager::SOUND_POOLS_RESOURCE),
                            AppEngine::getCanvas() ? AppEngine::getCanvas()->getSoundManager() : nullptr) {}

SoundEventPoolManager::SoundEventPoolManager(midp::InputStream* in, SoundManager* sound) : sound_(sound) {
  read(in);
}

SoundEventPoolManager::~SoundEventPoolManager() { unloadSounds(); }

void SoundEventPoolManager::read(midp::InputStream* source) {
  if (source == nullptr) return;
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(source));
  const int lookups = ResourceManager::SOUND_EVENT_LOOKUP.length;
  const int poolCount = in->readUnsignedShort();
  for (int p = 0; p < poolCount && !in->eofExceptionThrown(); ++p) {
    std::vector<std::vector<int>> pool;
    const int variants = in->readUnsignedShort();
    for (int v = 0; v < variants && !in->eofExceptionThrown(); ++v) {
      std::vector<int> entries;
      const int n = in->readUnsignedShort();
      for (int i = 0; i < n && !in->eofExceptionThrown(); ++i) {
        const int number = in->readUnsignedShort();
        if (in->eofExceptionThrown()) break;
        if (number >= lookups) {
          port::log::print("ostrel: пул звуков %d, вариант %d: номера %d нет — пропущен\n", p, v, number);
          continue;
        }
        const int event = ResourceManager::SOUND_EVENT_LOOKUP[number];
        entries.push_back(event);
        if (sound_ != nullptr) sound_->loadEvent(event);
      }
      pool.push_back(std::move(entries));
    }
    pools_.push_back(std::move(pool));
  }
  if (in->eofExceptionThrown())
    port::log::print("ostrel: soundpools.bin обрезан: прочитано пулов %zu из %d\n", pools_.size(), poolCount);
  in->close();
}

int SoundEventPoolManager::getRandomSoundEventID(int pool, int variant, int excluded) {
  if (pool < 0 || pool >= static_cast<int>(pools_.size())) return -1;
  auto const& variants = pools_[static_cast<size_t>(pool)];
  if (variant < 0 || variant >= static_cast<int>(variants.size())) return -1;
  auto const& entries = variants[static_cast<size_t>(variant)];
  const int n = static_cast<int>(entries.size());
  // No entries: no sound, rather than a draw of rand(0, −1) and an entry that is not there.
  if (n == 0) return -1;
  AppEngine* engine = AppEngine::getCanvas();
  const int c = engine != nullptr ? engine->rand(0, n - 1) : 0;
  const int id = entries[static_cast<size_t>(c)];
  return id == excluded ? entries[static_cast<size_t>((c + 1) % n)] : id;
}

void SoundEventPoolManager::unloadSounds() {
  for (auto& pool : pools_)
    for (auto& entries : pool) {
      if (sound_ != nullptr)
        for (int event : entries) sound_->unloadEvent(event);
      entries.clear();
    }
}

int SoundEventPoolManager::getVariantCount(int pool) const {
  if (pool < 0 || pool >= static_cast<int>(pools_.size())) return -1;
  return static_cast<int>(pools_[static_cast<size_t>(pool)].size());
}

std::vector<int> SoundEventPoolManager::getVariant(int pool, int variant) const {
  if (pool < 0 || pool >= static_cast<int>(pools_.size())) return {};
  auto const& variants = pools_[static_cast<size_t>(pool)];
  if (variant < 0 || variant >= static_cast<int>(variants.size())) return {};
  return variants[static_cast<size_t>(variant)];
}
