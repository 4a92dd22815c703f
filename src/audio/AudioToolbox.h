#pragma once
// The AudioFile, AudioSession and AudioQueue calls the game's players make, under the platform's
// names and C signatures. Every call answers 0 on success and kAudioEmulationError on any error.

#include <cstdint>

#include "apple/bundle/CFBundle.h"
#include "apple/cf/CFBase.h"

typedef float Float32;
typedef double Float64;
typedef SInt32 OSStatus;
typedef struct __CFRunLoop* CFRunLoopRef;

constexpr OSStatus kAudioEmulationError = -66678;

namespace port::audio {
constexpr UInt32 code(char const (&c)[5]) {
  return (UInt32(uint8_t(c[0])) << 24) | (UInt32(uint8_t(c[1])) << 16) | (UInt32(uint8_t(c[2])) << 8) |
         UInt32(uint8_t(c[3]));
}
}  // namespace port::audio

struct AudioStreamBasicDescription {
  Float64 mSampleRate;
  UInt32 mFormatID;
  UInt32 mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioStreamPacketDescription {
  SInt64 mStartOffset;
  UInt32 mVariableFramesInPacket;
  UInt32 mDataByteSize;
};
static_assert(sizeof(AudioStreamPacketDescription) == 16);

struct SMPTETime {
  SInt16 mSubframes;
  SInt16 mSubframeDivisor;
  UInt32 mCounter;
  UInt32 mType;
  UInt32 mFlags;
  SInt16 mHours;
  SInt16 mMinutes;
  SInt16 mSeconds;
  SInt16 mFrames;
};

struct AudioTimeStamp {
  Float64 mSampleTime;
  UInt64 mHostTime;
  Float64 mRateScalar;
  UInt64 mWordClockTime;
  SMPTETime mSMPTETime;
  UInt32 mFlags;
  UInt32 mReserved;
};

constexpr UInt32 kAudioFormatLinearPCM = port::audio::code("lpcm");
constexpr UInt32 kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr UInt32 kAudioFormatFlagIsPacked = 1u << 3;

// AudioFile
typedef struct OpaqueAudioFileID* AudioFileID;
typedef UInt32 AudioFilePropertyID;
typedef UInt32 AudioFileTypeID;
typedef SInt8 AudioFilePermissions;

constexpr AudioFileTypeID kAudioFileWAVEType = port::audio::code("WAVE");
constexpr AudioFileTypeID kAudioFileCAFType = port::audio::code("caff");
constexpr SInt8 kAudioFileReadPermission = 1;
constexpr AudioFilePropertyID kAudioFilePropertyFileFormat = port::audio::code("ffmt");
constexpr AudioFilePropertyID kAudioFilePropertyDataFormat = port::audio::code("dfmt");
constexpr AudioFilePropertyID kAudioFilePropertyAudioDataByteCount = port::audio::code("bcnt");
constexpr AudioFilePropertyID kAudioFilePropertyAudioDataPacketCount = port::audio::code("pcnt");
constexpr AudioFilePropertyID kAudioFilePropertyPacketSizeUpperBound = port::audio::code("pkub");
constexpr AudioFilePropertyID kAudioFilePropertyMagicCookieData = port::audio::code("mgic");
constexpr AudioFilePropertyID kAudioFilePropertyChannelLayout = port::audio::code("cmap");

// AudioSession
typedef UInt32 AudioSessionPropertyID;

// AudioQueue
typedef struct OpaqueAudioQueue* AudioQueueRef;
typedef struct OpaqueAudioQueueTimeline* AudioQueueTimelineRef;
typedef UInt32 AudioQueuePropertyID;
typedef UInt32 AudioQueueParameterID;
typedef Float32 AudioQueueParameterValue;

struct AudioQueueBuffer {
  UInt32 const mAudioDataBytesCapacity;
  void* const mAudioData;
  UInt32 mAudioDataByteSize;
  void* mUserData;
  UInt32 const mPacketDescriptionCapacity;
  AudioStreamPacketDescription* const mPacketDescriptions;
  UInt32 mPacketDescriptionCount;
};
typedef AudioQueueBuffer* AudioQueueBufferRef;

typedef void (*AudioQueueOutputCallback)(void* inUserData, AudioQueueRef inAQ, AudioQueueBufferRef inBuffer);
typedef void (*AudioQueuePropertyListenerProc)(void* inUserData, AudioQueueRef inAQ,
                                               AudioQueuePropertyID inID);

constexpr AudioQueuePropertyID kAudioQueueProperty_IsRunning = port::audio::code("aqrn");
constexpr AudioQueuePropertyID kAudioQueueDeviceProperty_SampleRate = port::audio::code("aqsr");
constexpr AudioQueueParameterID kAudioQueueParam_Volume = 1;

extern "C" {

OSStatus AudioFileOpenURL(CFURLRef inFileRef, SInt8 inPermissions, AudioFileTypeID inFileTypeHint,
                          AudioFileID* outAudioFile);
OSStatus AudioFileClose(AudioFileID inAudioFile);
OSStatus AudioFileGetPropertyInfo(AudioFileID inAudioFile, AudioFilePropertyID inPropertyID,
                                  UInt32* outDataSize, UInt32* isWritable);
OSStatus AudioFileGetProperty(AudioFileID inAudioFile, AudioFilePropertyID inPropertyID, UInt32* ioDataSize,
                              void* outPropertyData);
OSStatus AudioFileReadBytes(AudioFileID inAudioFile, Boolean inUseCache, SInt64 inStartingByte,
                            UInt32* ioNumBytes, void* outBuffer);
OSStatus AudioFileReadPackets(AudioFileID inAudioFile, Boolean inUseCache, UInt32* outNumBytes,
                              AudioStreamPacketDescription* outPacketDescriptions, SInt64 inStartingPacket,
                              UInt32* ioNumPackets, void* outBuffer);

OSStatus AudioSessionGetProperty(AudioSessionPropertyID inID, UInt32* ioDataSize, void* outData);
OSStatus AudioSessionSetProperty(AudioSessionPropertyID inID, UInt32 inDataSize, void const* inData);
OSStatus AudioSessionSetActive(Boolean active);

OSStatus AudioQueueNewOutput(AudioStreamBasicDescription const* inFormat,
                             AudioQueueOutputCallback inCallbackProc, void* inUserData,
                             CFRunLoopRef inCallbackRunLoop, CFStringRef inCallbackRunLoopMode,
                             UInt32 inFlags, AudioQueueRef* outAQ);
OSStatus AudioQueueDispose(AudioQueueRef inAQ, Boolean inImmediate);
OSStatus AudioQueueStart(AudioQueueRef inAQ, AudioTimeStamp const* inStartTime);
OSStatus AudioQueuePause(AudioQueueRef inAQ);
OSStatus AudioQueueStop(AudioQueueRef inAQ, Boolean inImmediate);
OSStatus AudioQueueFlush(AudioQueueRef inAQ);
OSStatus AudioQueuePrime(AudioQueueRef inAQ, UInt32 inNumberOfFramesToPrepare,
                         UInt32* outNumberOfFramesPrepared);
OSStatus AudioQueueCreateTimeline(AudioQueueRef inAQ, AudioQueueTimelineRef* outTimeline);
OSStatus AudioQueueDisposeTimeline(AudioQueueRef inAQ, AudioQueueTimelineRef inTimeline);
OSStatus AudioQueueGetCurrentTime(AudioQueueRef inAQ, AudioQueueTimelineRef inTimeline,
                                  AudioTimeStamp* outTimeStamp, Boolean* outTimelineDiscontinuity);
OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData,
                               UInt32* ioDataSize);
OSStatus AudioQueueSetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void const* inData,
                               UInt32 inDataSize);
OSStatus AudioQueueAddPropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                       AudioQueuePropertyListenerProc inProc, void* inUserData);
OSStatus AudioQueueRemovePropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                          AudioQueuePropertyListenerProc inProc, void* inUserData);
OSStatus AudioQueueAllocateBufferWithPacketDescriptions(AudioQueueRef inAQ, UInt32 inBufferByteSize,
                                                        UInt32 inNumberPacketDescriptions,
                                                        AudioQueueBufferRef* outBuffer);
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer, UInt32 inNumPacketDescs,
                                 AudioStreamPacketDescription const* inPacketDescs);
OSStatus AudioQueueFreeBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer);
OSStatus AudioQueueGetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue* outValue);
OSStatus AudioQueueSetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue inValue);

}  // extern "C"

namespace port::audio {
// Passes the queue's worker has finished, so that a caller can wait for whole passes to have run
// (when nothing is meant to happen) instead of for a length of time.
unsigned queueWorkerPasses(AudioQueueRef q);
}  // namespace port::audio
