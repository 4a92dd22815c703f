#include "game/SoundSequencer.h"

#include <climits>
#include <cstdio>

#include "game/AppEngine.h"
#include "game/GameObject.h"
#include "game/ResourceManager.h"
#include "game/Scene.h"
#include "game/SoundEventPoolManager.h"
#include "game/SoundManager.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/stream/DataStream.h"
#include "platform/log/Print.h"

namespace {

int playAt(SoundSequencer* sequencer, int event, GameObject const* object) {
  if (event < 0) return -1;
  SoundManager& sound = sequencer->getSoundManager();
  if (object == nullptr) return sound.playEvent(event, 1.0f);
  MathVector const& p = object->getPosition();
  return sound.playEventAt(event, p.x, p.y, p.z, 1.0f);
}

// A table value by index, or −1 outside the table.
int lookup(midp::array<int> const& table, int index) {
  return index >= 0 && index < table.length ? const_cast<midp::array<int>&>(table)[index] : -1;
}

}  // namespace

int SequencerFootstep::play(SoundSequencer* sequencer, GameObject const* object) {
  const int material = player != nullptr ? player->getCurrentMaterial() : 0;
  const int variant = lookup(ResourceManager::MATERIAL_LOOKUP, material);
  return playAt(sequencer, sequencer->getSoundPoolManager().getRandomSoundEventID(0, variant, -1), object);
}

int SequencerSound::play(SoundSequencer* sequencer, GameObject const* object) {
  return playAt(sequencer, event, object);
}

int SequencerPoolSound::play(SoundSequencer* sequencer, GameObject const* object) {
  return playAt(sequencer, sequencer->getSoundPoolManager().getRandomSoundEventID(pool, variant, -1), object);
}

// ---- SequencerTrack

SequencerTrack::SequencerTrack(midp::DataInputStream& in, SceneGame* scene) {
  flags = in.readUnsignedByte();
  length = in.readInt();
  std::vector<SequencerEvent*> steps, sounds, pooled;
  const int footsteps = in.readUnsignedByte();
  GameObjectPlayer* heroine = nullptr;
  if (footsteps > 0) {
    AppEngine* engine = AppEngine::getCanvas();
    SceneGame* game = engine != nullptr && engine->getSceneGame() != nullptr ? engine->getSceneGame() : scene;
    if (game != nullptr) {
      const int index = (flags & 4) && game->numGameScreens() > 1 ? 1 : 0;
      if (GameScreen* screen = game->getGameScreen(index)) heroine = screen->getPlayerObject();
    }
  }
  for (int i = 0; i < footsteps; ++i) steps.push_back(new SequencerFootstep(in.readInt(), heroine));
  const int soundCount = in.readUnsignedByte();
  for (int i = 0; i < soundCount; ++i) {
    const int time = in.readInt();
    const int number = in.readShort();
    const int event = lookup(ResourceManager::SOUND_TRACK_SOUNDS, number);
    if (event < 0) port::log::print("ostrel: дорожка звуков: звука %d нет — пропущен\n", number);
    sounds.push_back(new SequencerSound(time, event));
  }
  const int poolCount = in.readUnsignedByte();
  for (int i = 0; i < poolCount; ++i) {
    const int time = in.readInt();
    const int poolIndex = in.readShort();
    const int variantIndex = in.readShort();
    const int pool = lookup(ResourceManager::SOUND_TRACK_POOL_LOOKUPS, poolIndex);
    const int variant = lookup(ResourceManager::SOUND_TRACK_POOL_LOOKUPS, variantIndex);
    if (pool < 0 || variant < 0)
      port::log::print("ostrel: дорожка звуков: пула %d или варианта %d нет — пропущен\n", poolIndex,
                       variantIndex);
    pooled.push_back(new SequencerPoolSound(time, pool, variant));
  }
  // The least time first; equal times in the fixed order footstep, sound, pool sound, so every
  // event is taken exactly once.
  std::vector<SequencerEvent*>* lists[3] = {&steps, &sounds, &pooled};
  size_t heads[3] = {0, 0, 0};
  events.reserve(steps.size() + sounds.size() + pooled.size());
  while (true) {
    int best = -1;
    int bestTime = INT_MAX;
    for (int k = 0; k < 3; ++k) {
      if (heads[k] >= lists[k]->size()) continue;
      const int t = (*lists[k])[heads[k]]->time;
      if (best < 0 || t < bestTime) {
        best = k;
        bestTime = t;
      }
    }
    if (best < 0) break;
    events.push_back((*lists[best])[heads[best]++]);
  }
}

SequencerTrack::~SequencerTrack() {
  for (SequencerEvent* e : events) delete e;
}

// ---- SequencerTrackPlayer

void SequencerTrackPlayer::play(SequencerTrack* track, GameObject const* object) {
  track_ = track;
  object_ = object;
  playing_ = true;
  elapsed_ = 0;
  next_ = 0;
}

void SequencerTrackPlayer::reset() {
  track_ = nullptr;
  object_ = nullptr;
  playing_ = false;
  elapsed_ = 0;
  next_ = -1;
}

void SequencerTrackPlayer::update(int dt) {
  if (!playing_ || track_ == nullptr) return;
  elapsed_ += dt;
  const int count = static_cast<int>(track_->events.size());
  while (next_ >= 0 && next_ < count && track_->events[static_cast<size_t>(next_)]->time <= elapsed_) {
    track_->events[static_cast<size_t>(next_)]->play(sequencer_, object_);
    ++next_;
  }
  if (elapsed_ < track_->length) return;
  if (track_->loops()) {
    elapsed_ -= track_->length;
    next_ = 0;
  } else {
    reset();
  }
}

// ---- SoundSequencer

SoundSequencer::SoundSequencer(SceneGame* scene, SoundManager& sound, SoundEventPoolManager& pools)
    : scene_(scene), sound_(sound), pools_(pools) {
  for (auto& p : players_) p = new SequencerTrackPlayer(this);
}

SoundSequencer::~SoundSequencer() {
  clearTracks();
  for (auto* p : players_) delete p;
}

void SoundSequencer::clearTracks() {
  for (SequencerTrack* t : tracks_) delete t;
  tracks_.clear();
}

void SoundSequencer::loadData() {
  loadData(ResourceManager::loadBinaryFile(ResourceManager::SOUND_SEQUENCER_RESOURCE));
}

void SoundSequencer::loadData(midp::InputStream* source) {
  for (auto* p : players_) p->reset();
  clearTracks();
  if (source == nullptr) return;
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(source));
  const int count = in->readShort();
  for (int t = 0; t < count; ++t) {
    auto* track = new SequencerTrack(*in, scene_);
    if (in->eofExceptionThrown()) {
      delete track;
      port::log::print("ostrel: sound_sequencer.bin обрезан: дорожек %d из %d\n", t, count);
      break;
    }
    tracks_.push_back(track);
  }
  in->close();
}

int SoundSequencer::playSequence(int track, GameObject const* object) {
  SequencerTrack* t = getTrack(track);
  if (t == nullptr) return -1;
  for (int i = 0; i < PLAYER_COUNT; ++i) {
    if (players_[i]->isPlaying()) continue;
    players_[i]->play(t, object);
    return i;
  }
  return -1;
}

void SoundSequencer::stopSequence(int player) {
  if (SequencerTrackPlayer* p = getPlayer(player)) p->stop();
}

bool SoundSequencer::isSequencePlaying(int player) const {
  SequencerTrackPlayer* p = getPlayer(player);
  return p != nullptr && p->isPlaying();
}

void SoundSequencer::update(int dt) {
  for (auto* p : players_)
    if (p->isPlaying()) p->update(dt);
}

SequencerTrack* SoundSequencer::getTrack(int track) const {
  return track >= 0 && track < static_cast<int>(tracks_.size()) ? tracks_[static_cast<size_t>(track)]
                                                                : nullptr;
}

SequencerTrackPlayer* SoundSequencer::getPlayer(int player) const {
  return player >= 0 && player < PLAYER_COUNT ? players_[player] : nullptr;
}
