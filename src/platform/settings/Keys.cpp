#include "platform/settings/Keys.h"

#include <cstring>
#include <iterator>

namespace port::platform::settings {

namespace {

const KeyInfo kKeys[] = {
    {"window", "video", nullptr},
    {"fullscreen", "video", nullptr},
    {"display", "video", nullptr},
    {"resolution", "video", nullptr},
    {"fps", "video", "display"},
    {"vsync", "video", "on"},
    {"video_driver", "video", "auto"},
    {"upscale", "video", "fsr"},
    {"sharpness", "video", "0.8"},
    {"render", "video", "100"},
    {"texture_filter", "video", "16"},
    {"msaa", "video", "off"},
    {"widescreen", "video", "on"},
    {"graphics", "video", "remastered"},
    {"slow_motion", "game options", "on"},
    {"balance_meter", "game options", "off"},
    {"balance_drift", "game options", "off"},
    {"platformer_mode", "game options", "off"},
    {"skip_splash", "game options", "on"},
    {"pause_on_focus_loss", "game options", "on"},
    {"splash", "overlay", "on"},
    {"deadzone", "bindings", nullptr},
    {"key.up", "bindings", nullptr},
    {"key.down", "bindings", nullptr},
    {"key.left", "bindings", nullptr},
    {"key.right", "bindings", nullptr},
    {"key.twoLeft", "bindings", nullptr},
    {"key.twoRight", "bindings", nullptr},
    {"key.tap", "bindings", nullptr},
    {"key.tiltLeft", "bindings", nullptr},
    {"key.tiltRight", "bindings", nullptr},
    {"key.pause", "bindings", nullptr},
    {"pad.up", "bindings", nullptr},
    {"pad.down", "bindings", nullptr},
    {"pad.left", "bindings", nullptr},
    {"pad.right", "bindings", nullptr},
    {"pad.twoLeft", "bindings", nullptr},
    {"pad.twoRight", "bindings", nullptr},
    {"pad.tap", "bindings", nullptr},
    {"pad.tiltLeft", "bindings", nullptr},
    {"pad.tiltRight", "bindings", nullptr},
    {"pad.pause", "bindings", nullptr},
    {"touch_distance", "touch", nullptr},
    {"touch_vertical_sector", "touch", nullptr},
    {"touch_lock_direction", "touch", "on"},
    {"volume", "audio", nullptr},
    {"music", "audio", nullptr},
    {"music_folder", "audio", nullptr},
    {"music_shuffle", "audio", nullptr},
    {"music_volume", "audio", nullptr},
    {"background_audio", "audio", nullptr},
    {"hrtf", "audio", nullptr},
    {"online_server", "account", nullptr},
    {"online_token", "account", nullptr},
    {"online_user", "account", nullptr},
    {"online_token_server", "account", nullptr},
    {"cloud_sync", "cloud sync", nullptr},
    {"cloud_skins", "cloud sync", nullptr},
    {"game", "launcher", nullptr},
    {"language", "launcher", nullptr},
    {"launcher_size", "launcher", nullptr},
    {"check_updates", "launcher", nullptr},
    {"skin", "skins", nullptr},
    {"post", "visual enhancements", nullptr},
    {"post_strength", "visual enhancements", nullptr},
    {"god_rays", "visual enhancements", nullptr},
    {"motion_blur", "visual enhancements", nullptr},
    {"ssr", "visual enhancements", nullptr},
    {"ssr_strength", "visual enhancements", nullptr},
    {"lens_flare", "visual enhancements", nullptr},
    {"grade", "visual enhancements", nullptr},
    {"taa", "visual enhancements", nullptr},
    {"taa_strength", "visual enhancements", nullptr},
    {"smaa", "visual enhancements", nullptr},
    {"runner_shadows", "visual enhancements", nullptr},
    {"texture_pack", "visual enhancements", nullptr},
};

}  // namespace

const KeyInfo* knownKeys(size_t* count) {
  if (count) *count = std::size(kKeys);
  return kKeys;
}

const KeyInfo* keyInfo(const char* key) {
  if (!key) return nullptr;
  for (const KeyInfo& k : kKeys)
    if (std::strcmp(k.key, key) == 0) return &k;
  return nullptr;
}

}  // namespace port::platform::settings
