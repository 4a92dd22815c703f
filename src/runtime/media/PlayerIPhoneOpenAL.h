#pragma once
// Sound effects: a sound held whole in one OpenAL buffer, shared by every copy made by
// duplication, played on sources from a pool in one OpenAL context shared by all effects.
#include <AL/al.h>
#include <AL/alc.h>

#include <vector>

#include "audio/AudioToolbox.h"
#include "runtime/media/Player.h"

namespace midp {

class SharedALBuffer : public ReferenceCounted {
 public:
  explicit SharedALBuffer(AudioFileID file);  // takes the file over
  ~SharedALBuffer() override;

  // Loads the data when needed and uploads it into a new OpenAL buffer of the shared context.
  void realize();
  bool isRealized() const { return buffer_ != 0; }
  // Gives the OpenAL buffer up; the loaded data stays for the next upload. A buffer made in a
  // context that is gone is only forgotten: its name may belong to another buffer now.
  void invalidate();
  // Whether the buffer was uploaded in the shared context that exists now.
  bool isCurrent() const;
  void loadAudioData();
  bool isAudioDataLoaded() const { return data_ != nullptr; }
  void close();
  unsigned char const* getAudioData() const { return data_; }
  ALuint getSharedBuffer() const { return buffer_; }
  String* getContentType() const { return contentType_; }
  ALenum getFormat() const { return alFormat_; }

 private:
  unsigned char* data_ = nullptr;
  AudioFileID file_ = nullptr;
  AudioStreamBasicDescription format_{};
  UInt64 dataSize_ = 0;
  ALenum alFormat_ = AL_FORMAT_STEREO16;
  ALuint buffer_ = 0;
  unsigned generation_ = 0;  // of the shared context the buffer was made in
  ReferenceCountedPointer<String> contentType_;
};

// Free source names of the shared context. Names are only recycled, never deleted.
struct SourcePool {
  bool initialised = false;
  std::vector<ALuint> free;
};
extern SourcePool g_sourcePool;
void sourcePoolInit();
ALuint sourcePoolGet();  // 0 when the context gives no more
void sourcePoolPut(ALuint name);

class PlayerIPhoneOpenAL : public Player, public PitchControl, public PositionControl, public VolumeControl {
 public:
  explicit PlayerIPhoneOpenAL(AudioFileID file);
  explicit PlayerIPhoneOpenAL(SharedALBuffer* buffer);
  ~PlayerIPhoneOpenAL() override;

  void close() override;
  void prefetch() override;
  void realize() override;
  void setLoopCount(int count) override;
  long long setMediaTime(long long) override { return 0; }
  void start() override;
  void stop() override;
  VolumeControl* getVolumeControl() override { return this; }
  PitchControl* getPitchControl() override { return this; }
  PositionControl* getPositionControl() override { return this; }
  Class* getClass() const override { return new PlayerIPhoneOpenALClass(); }
  bool isExclusive() override { return false; }
  void update(bool exclusivePlaying) override;
  Player* duplicate() override;

  virtual Control* getControl(String* name);
  virtual void deallocate();
  virtual long long getDuration() { return 0; }
  virtual long long getMediaTime() { return 0; }

  void setPitchFactor(float factor) override;
  float getPitchFactor() override;
  void setPosition(float x, float y, float z) override;
  void setVelocity(float x, float y, float z) override;
  void setReferenceDistance(float distance) override;
  void setRolloffFactor(float factor) override;
  void setSourceRelative(bool relative) override;
  void setVolume(int level) override;
  int getVolume() override;

  void pause();
  void unpause();
  // Re-prepares the player when the shared context was made anew since it last looked.
  void checkContext();
  void updatePosition();
  void updateVelocity();

  SharedALBuffer* getBuffer() const { return buffer_; }
  ALuint getSource() const { return source_; }

  static void createShared();
  static void destroyShared();
  static ALCcontext* getSharedContext();
  static bool doesSharedContextExist();
  static void setListenerPosition(float x, float y, float z);
  static void setListenerVelocity(float x, float y, float z);
  static void setListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ);
  // Counts the shared contexts made so far; a name is valid only in the context it was made in.
  static unsigned sharedGeneration();

 private:
  // The source, when it was made in the context that exists now; a stale name is forgotten.
  ALuint liveSource();
  void applyPositionAndVelocity(ALuint source);

  ReferenceCountedPointer<SharedALBuffer> buffer_;
  ALuint source_ = 0;
  unsigned sourceGeneration_ = 0;
  ALCcontext* context_ = nullptr;
  unsigned contextGeneration_ = 0;
  float position_[3] = {0, 0, 0};
  float velocity_[3] = {0, 0, 0};
};

}  // namespace midp
