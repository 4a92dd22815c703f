#include "game/ResourceManager.h"

#include <algorithm>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "apple/bundle/CFBundle.h"
#include "apple/files/Files.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Image.h"
#include "runtime/stream/ByteArrayStream.h"
#include "platform/log/Print.h"

namespace {

// Resource number of each sound data set's file; sets 0 to 34 are the music.
int const kSoundDataSets[199] = {
    295, 296, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 269, 270, 271, 272, 273, 274, 275, 276,
    277, 278, 279, 280, 281, 282, 283, 284, 285, 287, 288, 289, 290, 291, 292, 450, 449, 448, 354, 355,
    356, 357, 358, 359, 360, 361, 362, 350, 351, 352, 302, 303, 419, 420, 421, 425, 345, 346, 347, 348,
    349, 386, 387, 388, 389, 427, 433, 434, 435, 436, 301, 320, 429, 430, 431, 462, 463, 464, 432, 426,
    451, 321, 322, 323, 324, 325, 326, 327, 328, 329, 297, 298, 299, 300, 330, 331, 332, 333, 334, 335,
    336, 337, 338, 339, 340, 341, 342, 390, 391, 392, 393, 394, 395, 396, 397, 398, 399, 400, 401, 402,
    403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 452, 453, 454, 455,
    456, 457, 458, 459, 460, 461, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315, 316, 317,
    318, 319, 365, 366, 367, 369, 371, 372, 373, 374, 375, 376, 377, 378, 379, 380, 382, 383, 384, 439,
    441, 442, 443, 444, 445, 446, 447, 344, 363, 364, 368, 370, 381, 422, 423, 424, 437, 438, 440};
// Event id of each number stored in the sound pool file.
int const kSoundEventLookup[122] = {
    94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
    115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135,
    136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 176, 177, 178, 162, 163, 164, 165, 166, 167, 168, 169,
    170, 171, 172, 173, 174, 175, 179, 180, 181, 182, 183, 184, 185, 186, 188, 189, 190, 191, 192, 193, 194,
    195, 196, 197, 198, 146, 147, 148, 154, 155, 156, 152, 153, 160, 161, 47,  48,  49,  52,  53,  54,  38,
    39,  40,  41,  42,  43,  44,  45,  46,  56,  57,  58,  59,  60,  61,  62,  63,  64};
int const kSoundTrackSounds[2] = {0, 0};
int const kSoundTrackPoolLookups[32] = {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 1, 1, 4, 1, 4,
                                        1, 4, 1, 4, 1, 4, 1, 3, 2, 2, 2, 3, 5, 1, 0, 0};
// The heroine's surface material to the variant of footstep pool 0.
int const kMaterialLookup[8] = {0, 1, 2, 4, 3, 3, 0, 0};

char const* const kKnownEntries[3] = {"sound_sequencer.bin", "soundevents.bin", "soundpools.bin"};

std::mutex s_tableMu;
bool s_tableRead = false;
ResourceManager::TableStatus s_status = ResourceManager::TableStatus::notFound;
std::atomic<bool> s_missingLogged{false};

bool slotHolds(uint8_t const* slot, char const* name) {
  const size_t n = std::strlen(name);
  if (std::memcmp(slot, name, n) != 0) return false;
  // The rest of the slot is padding.
  for (size_t i = n; i < ResourceManager::NAME_SIZE; ++i)
    if (slot[i] != 0) return false;
  return true;
}

// The names come from the copy's executable: one that is absolute or climbs out of "res" would read
// files that are not the game's.
bool staysInside(std::string const& name) {
  if (name.empty() || name[0] == '/') return false;
  for (size_t at = 0; at <= name.size();) {
    size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    if (name.compare(at, end - at, "..") == 0) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

char ResourceManager::RESOURCE_FILENAMES_LIST[RESOURCE_COUNT][NAME_SIZE] = {};
int32_t ResourceManager::RESOURCE_FILESIZE_LIST[RESOURCE_COUNT] = {};
// The loading pages' lookups.
int const kLoadingImage[66] = {
    234, 234, 234, 234, 234, 234, 234, 234, 234, 234, 234,
    234, 234, 234, 234, 234, 234, 234, 234, 234, 234, 234,
    234, 234, 234, 234, 234, 234, 234, 234, 234, 234, 234,
    234, 234, 234, 234, 234, 234, 234, 234, 234, 234, 234,
    234, 234, 234, 234, 234, 234, 234, 234, 234, 234, 234,
    234, 234, 234, 234, 234, 234, 234, 234, 234, 234, 234,
};
midp::array<int> ResourceManager::LOADING_IMAGE_LOOKUP(kLoadingImage, 66);
int const kLoadingString[66] = {
    2267, 2048, 2268, 2269, 2270, 2271, 2272, 2273, 2274, 2275, 2271,
    2272, 2276, 2267, 2048, 2268, 2277, 2278, 2274, 2279, 2267, 2048,
    2268, 2280, 2281, 2282, 2283, 2271, 2272, 2284, 2267, 2048, 2268,
    2285, 2286, 2274, 2287, 2267, 2048, 2268, 2288, 2289, 2290, 2291,
    2271, 2272, 2292, 2267, 2048, 2268, 2293, 2294, 2295, 2296, 2271,
    2272, 2297, 2298, 2299, 2300, 2388, 2048, 2390, 2389, 2048, 2391,
};
midp::array<int> ResourceManager::LOADING_STRING_LOOKUP(kLoadingString, 66);
int const kLoadingFont[66] = {
    22, 22, 23, 22, 23, 24, 25, 25, 26, 27, 24,
    25, 25, 22, 22, 23, 22, 23, 26, 27, 22, 22,
    23, 22, 23, 22, 23, 24, 25, 25, 22, 22, 23,
    22, 23, 26, 27, 22, 22, 23, 22, 23, 22, 23,
    24, 25, 25, 22, 22, 23, 22, 23, 22, 23, 24,
    25, 25, 22, 23, 23, 22, 26, 23, 22, 26, 23,
};
midp::array<int> ResourceManager::LOADING_FONT_LOOKUP(kLoadingFont, 66);
// The unlockable pictures' lookups: thumbnail quad meshes, saveable image resources, text ids.
int const kUnlockableQuad[20] = {47, 46, 61, 48, 49, 58, 50, 62, 63, 60, 51, 52, 53, 54, 55, 56, 57, 64, 45, 59};
midp::array<int> ResourceManager::UNLOCKABLE_QUAD_DATA(kUnlockableQuad, 20);
int const kUnlockableSaveable[20] = {240, 239, 254, 241, 242, 251, 243, 255, 256, 253,
                                     244, 245, 246, 247, 248, 249, 250, 257, 238, 252};
midp::array<int> ResourceManager::UNLOCKABLE_SAVEABLE_DATA(kUnlockableSaveable, 20);
int const kUnlockableString[20] = {2304, 2304, 2304, 2304, 2304, 2304, 2304, 2304, 2304, 2304,
                                   2304, 2304, 2304, 2304, 2304, 2304, 2304, 2304, 2304, 2304};
midp::array<int> ResourceManager::UNLOCKABLE_STRING_DATA(kUnlockableString, 20);

midp::array<int> ResourceManager::SOUND_DATA_SETS(kSoundDataSets, 199);
midp::array<int> ResourceManager::SOUND_EVENT_LOOKUP(kSoundEventLookup, 122);
midp::array<int> ResourceManager::SOUND_TRACK_SOUNDS(kSoundTrackSounds, 2);
midp::array<int> ResourceManager::SOUND_TRACK_POOL_LOOKUPS(kSoundTrackPoolLookups, 32);
midp::array<int> ResourceManager::MATERIAL_LOOKUP(kMaterialLookup, 8);

ResourceManager::Search ResourceManager::findTable(uint8_t const* bytes, size_t size) {
  Search result;
  if (bytes == nullptr) return result;
  const size_t first = std::strlen(kKnownEntries[0]);
  const size_t span = 3 * static_cast<size_t>(NAME_SIZE);
  for (size_t at = 0; at + span <= size; ++at) {
    if (bytes[at] != 's' || std::memcmp(bytes + at, kKnownEntries[0], first) != 0) continue;
    if (!slotHolds(bytes + at, kKnownEntries[0]) || !slotHolds(bytes + at + NAME_SIZE, kKnownEntries[1]) ||
        !slotHolds(bytes + at + 2 * NAME_SIZE, kKnownEntries[2]))
      continue;
    const int64_t start = static_cast<int64_t>(at) - int64_t{SOUND_SEQUENCER_RESOURCE} * NAME_SIZE;
    const int64_t end = start + int64_t{RESOURCE_COUNT} * NAME_SIZE;
    if (start < 0 || end > static_cast<int64_t>(size)) {
      result.status = TableStatus::truncated;
      continue;  // a whole table may still follow
    }
    result.status = TableStatus::found;
    result.offset = start;
    return result;
  }
  return result;
}

ResourceManager::TableStatus ResourceManager::loadTable() {
  std::lock_guard<std::mutex> lock(s_tableMu);
  if (s_tableRead) return s_status;
  s_tableRead = true;
  std::memset(RESOURCE_FILENAMES_LIST, 0, sizeof RESOURCE_FILENAMES_LIST);
  std::fill(std::begin(RESOURCE_FILESIZE_LIST), std::end(RESOURCE_FILESIZE_LIST), -1);
  const std::string exe = port::cf::infoString("CFBundleExecutable");
  std::vector<uint8_t> bytes;
  // The name comes from the copy: a path in it would leave the bundle.
  if (exe.empty() || exe.find('/') != std::string::npos || exe == "." || exe == ".." ||
      !port::files::read(port::files::bundle() + "/" + exe, bytes)) {
    s_status = TableStatus::noExecutable;
    port::log::print("ostrel: в копии игры нет исполняемого файла%s%s — ресурсы не загружаются\n",
                     exe.empty() ? "" : " ", exe.c_str());
    return s_status;
  }
  const Search found = findTable(bytes.data(), bytes.size());
  s_status = found.status;
  if (found.status != TableStatus::found) {
    port::log::print("ostrel: таблица ресурсов %s в %s — ресурсы не загружаются\n",
                     found.status == TableStatus::truncated ? "обрезана" : "не найдена", exe.c_str());
    return s_status;
  }
  std::memcpy(RESOURCE_FILENAMES_LIST, bytes.data() + found.offset, sizeof RESOURCE_FILENAMES_LIST);
  // Every name ends inside its slot, whatever the file held.
  for (auto& slot : RESOURCE_FILENAMES_LIST) slot[NAME_SIZE - 1] = 0;
  for (int i = 0; i < RESOURCE_COUNT; ++i) {
    const std::string name = RESOURCE_FILENAMES_LIST[i];
    if (name.empty() || !staysInside(name)) continue;
    const port::files::Stat st = port::files::stat(port::files::bundle() + "/res/" + name);
    if (st.exists && !st.isDir) RESOURCE_FILESIZE_LIST[i] = static_cast<int32_t>(std::min<int64_t>(st.size, INT32_MAX));
  }
  return s_status;
}

void ResourceManager::resetTable() {
  std::lock_guard<std::mutex> lock(s_tableMu);
  s_tableRead = false;
  s_status = TableStatus::notFound;
  s_missingLogged = false;
  std::memset(RESOURCE_FILENAMES_LIST, 0, sizeof RESOURCE_FILENAMES_LIST);
  std::fill(std::begin(RESOURCE_FILESIZE_LIST), std::end(RESOURCE_FILESIZE_LIST), -1);
}

std::string ResourceManager::getFilename(int resource) {
  if (resource < 0 || resource >= RESOURCE_COUNT) return {};
  if (loadTable() != TableStatus::found) return {};
  const std::string name = RESOURCE_FILENAMES_LIST[resource];
  return staysInside(name) ? name : std::string();
}

std::string ResourceManager::getPath(int resource) {
  const std::string name = getFilename(resource);
  if (name.empty()) return {};
  return port::files::bundle() + "/res/" + name;
}

midp::InputStream* ResourceManager::loadBinaryFile(int resource) {
  if (loadTable() != TableStatus::found) {
    // Said once: without the table every load fails the same way.
    if (!s_missingLogged.exchange(true))
      port::log::print("ostrel: нет таблицы ресурсов — ресурс %d и все следующие не загружаются\n", resource);
    return nullptr;
  }
  if (resource < 0 || resource >= RESOURCE_COUNT) {
    port::log::print("ostrel: нет ресурса с номером %d\n", resource);
    return nullptr;
  }
  const std::string name = RESOURCE_FILENAMES_LIST[resource];
  std::vector<uint8_t> bytes;
  if (!staysInside(name) || !port::files::read(port::files::bundle() + "/res/" + name, bytes)) {
    port::log::print("ostrel: нет файла ресурса %d (%s)\n", resource, name.c_str());
    return nullptr;
  }
  midp::array<signed char> data(static_cast<int>(bytes.size()));
  if (!bytes.empty()) std::memcpy(&data[0], bytes.data(), bytes.size());
  return new midp::ByteArrayInputStream(data);
}

midp::Image* ResourceManager::loadImage(int resource) {
  midp::ReferenceCountedPointer<midp::InputStream> in(loadBinaryFile(resource));
  if (!in) return nullptr;
  return midp::Image::createImage(in);
}
