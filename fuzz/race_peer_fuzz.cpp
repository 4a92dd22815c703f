// The opponent's messages on arbitrary peer bytes: runner frames into the played-back queue (its
// playback stays within the frames' own positions and the queue within its cap), and look
// announces and parts into the receiving side's files, whose complete files go through the skin
// picture and glTF readers before they reach the cache folder.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/LookFiles.h"
#include "net/RunnerFrames.h"
#include "platform/skins/Gltf.h"
#include "platform/skins/SkinImages.h"

namespace net = port::net;

namespace {

net::FrameQueue g_frames;
int64_t g_now = 100000;
net::PeerLookFiles* g_files = nullptr;

bool usable(uint8_t file, const std::vector<uint8_t>& bytes, std::string* why) {
  const std::string data(bytes.begin(), bytes.end());
  if (file == net::kLookTexture) {
    port::gfx::Image image;
    return port::platform::skins::decodeSkinPng(data, &image);
  }
  port::platform::gltf::Scene scene;
  port::platform::gltf::Model model;
  return port::platform::gltf::readSceneData(data, "/nonexistent/", &scene, why) &&
         port::platform::gltf::toModel(scene, &model, why);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/race-peer-fuzz-XXXXXX";
  if (!::mkdtemp(dir)) std::abort();
  ::setenv("OSTREL_DATA", dir, 1);
  ::setenv("OSTREL_GNS", "/nonexistent/libGameNetworkingSockets.so", 1);
  g_files = new net::PeerLookFiles(std::string(dir) + "/cache/peer-skins", {"game:runner"}, usable);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  if (size < 2) return 0;
  net::Reader r(bytes);
  switch (r.type()) {
    case net::msgRunnerFrame: {
      net::WireFrame f;
      if (!net::readRunnerFrame(r, &f)) break;
      if (!std::isfinite(f.x) || f.blend < 0 || f.blend > 1 || net::visualType(f.visual) > 2) std::abort();
      net::QueuedFrame q;
      q.time = f.clock;
      q.x = f.x;
      q.visual = f.visual;
      q.blend = f.blend;
      g_now += 7;
      g_frames.push(q, g_now);
      if (g_frames.size() > net::kFrameQueueCap) std::abort();
      net::Playback p;
      if (g_frames.play(g_frames.displayTime(g_now, net::kPlayBehindMs), &p)) {
        float lo = INFINITY, hi = -INFINITY;
        for (size_t i = 0; i < g_frames.size(); ++i) {
          lo = std::fmin(lo, g_frames.at(i).x);
          hi = std::fmax(hi, g_frames.at(i).x);
        }
        if (p.a >= g_frames.size() || p.x < lo - std::fabs(lo) * 1e-5f - 1e-5f || p.x > hi + std::fabs(hi) * 1e-5f + 1e-5f)
          std::abort();
        g_frames.trim(p.a);
      }
      break;
    }
    case net::msgLookAnnounce: {
      net::LookAnnounce a;
      // Small files only, so that the parts that follow can complete them.
      if (net::readLookAnnounce(r, &a) && a.textureSize < 4096 && a.modelSize < 4096) g_files->announce(a);
      if (!g_files->base().empty() && g_files->base() != "game:runner") std::abort();
      break;
    }
    case net::msgLookPart:
      g_files->part(r);
      // A complete file is checked on a worker: its outcome belongs to this input.
      while (g_files->frame()) std::this_thread::yield();
      for (uint8_t f : {net::kLookTexture, net::kLookModel})
        if (g_files->file(f).buffer.size() > net::kLookFileLimit) std::abort();
      break;
    default:
      break;
  }
  return 0;
}
