#pragma once
// The game's resources by number: the file-name table lives in the game copy's executable (this
// program does not ship it), the files themselves in the copy's "res" folder.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/Array.h"

namespace midp {
class Image;
class InputStream;
}  // namespace midp

class ResourceManager {
 public:
  static constexpr int RESOURCE_COUNT = 465;
  static constexpr int NAME_SIZE = 40;
  // Known entries that locate the table inside the executable.
  static constexpr int SOUND_SEQUENCER_RESOURCE = 222;
  static constexpr int SOUND_EVENTS_RESOURCE = 223;
  static constexpr int SOUND_POOLS_RESOURCE = 224;

  // The table read from the current game copy: 465 NUL-padded names of 40 bytes each, all NUL
  // while no table was found.
  static char RESOURCE_FILENAMES_LIST[RESOURCE_COUNT][NAME_SIZE];
  // The byte size of each named file. The game's own sizes of its version are not read: these are
  // the sizes of the files in the current copy, −1 for a name it lacks (all −1 without a table).
  static int32_t RESOURCE_FILESIZE_LIST[RESOURCE_COUNT];

  // Sound tables read by the sound manager, event pools and sequencer.
  static midp::array<int> SOUND_DATA_SETS;
  static midp::array<int> SOUND_EVENT_LOOKUP;
  static midp::array<int> SOUND_TRACK_SOUNDS;
  static midp::array<int> SOUND_TRACK_POOL_LOOKUPS;
  static midp::array<int> MATERIAL_LOOKUP;
  // The loading pages' lookups, 66 entries each: picture resources, text ids, font numbers.
  static midp::array<int> LOADING_IMAGE_LOOKUP;
  static midp::array<int> LOADING_STRING_LOOKUP;
  static midp::array<int> LOADING_FONT_LOOKUP;
  // The unlockable pictures' lookups, 20 entries each: thumbnail quad meshes, image resources, text ids.
  static midp::array<int> UNLOCKABLE_QUAD_DATA;
  static midp::array<int> UNLOCKABLE_SAVEABLE_DATA;
  static midp::array<int> UNLOCKABLE_STRING_DATA;

  enum class TableStatus { found, noExecutable, notFound, truncated };
  struct Search {
    TableStatus status = TableStatus::notFound;
    int64_t offset = -1;  // of entry 0 when found
  };
  // Looks for the table in an executable's bytes: entries 222 to 224 one 40-byte slot apart, each
  // NUL-terminated in its slot. A table that would begin before the file or run past its end is
  // refused as truncated.
  static Search findTable(uint8_t const* bytes, size_t size);

  // Reads the table from the current game copy's executable (the Info.plist's CFBundleExecutable)
  // once; later calls answer the first result. The copy must be open before the first call.
  static TableStatus loadTable();
  // Forgets the table so that the next use reads it again (a new game copy, tests).
  static void resetTable();

  // The file name of a resource; empty when the number is out of range, no table was found, or the
  // name would lead out of the copy's "res" folder.
  static std::string getFilename(int resource);
  // bundle + "/res/" + name; empty as above.
  static std::string getPath(int resource);

  // A stream over the whole file of the resource (count 0, the caller takes it), or null: out of
  // range, no table, or a file the copy does not have. Each failure is logged.
  static midp::InputStream* loadBinaryFile(int resource);
  // The resource's picture (count 0, the caller takes it), decoded by the runtime's images; null
  // when loadBinaryFile gives no stream, a 0 x 0 image when the bytes are no picture.
  static midp::Image* loadImage(int resource);
};
