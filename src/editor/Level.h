#pragma once
// The chapter map in memory: one member per section of the map binary, declared in file order, so
// that one routine walks them to read or to write a file. Chapters of the game copy and player
// levels share the format. Coordinates are 16.16 fixed-point map units unless a field says float.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace port::editor {

// Map units to 16.16 fixed point, rounding half away from zero; values beyond the fixed-point
// range stop at its ends and NaN becomes 0.
int32_t toFix(float v);

// A collision block or ramp.
struct Shape {
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  uint8_t type = 0;      // 0 block, 1 ramp to −x, 2 ramp to +x
  int32_t material = 0;  // low byte: footstep material; bits 8…31: surface piece (0 none)
  // 0 solid, 1 wall-run, 2 balance beam, 3 long jump; the file keeps it only in the strip table.
  int32_t strip = 0;
  bool operator==(Shape const&) const = default;
};

// A placed palette piece.
struct Node {
  int32_t piece = 0;  // bit 30 is kept in flipped
  bool flipped = false;
  int32_t x = 0, y = 0, z = 0;
  uint8_t shared = 1;
  uint8_t hasHighlight = 0;  // exactly 1: the highlight type and box are stored
  uint8_t highlightType = 0;
  std::array<int32_t, 4> highlightBox{};  // min x, min y, max x, max y
  bool operator==(Node const&) const = default;
};

struct Section {
  std::array<int32_t, 6> box{};  // min x, y, z, max x, y, z
  uint8_t highlightSlots = 0;
  std::vector<Node> nodes;
  bool operator==(Section const&) const = default;
};

struct Column {
  std::array<int32_t, 6> box{};
  std::vector<Section> sections;
  bool operator==(Column const&) const = default;
};

struct Layer {
  std::vector<Column> columns;
  bool operator==(Layer const&) const = default;
};

// One node of the graphics tree, by its indices.
struct Ref {
  int16_t layer = 0, column = 0, section = 0, node = 0;
  bool operator==(Ref const&) const = default;
};

struct PathPoint {
  float x = 0, y = 0, z = 0;
  int32_t action = 0;  // 0 run on, 1 jump, 2 jump to the next point, 3 climb, 4 slide, 5 wall run
  int32_t speed = 0;   // thousandths of a map unit per second
};

struct Object {
  int32_t type = 0;
  int32_t x = 0, y = 0, z = 0;
  int32_t path = -1;
  uint8_t hasRef = 0;  // exactly 1: ref is stored
  Ref ref;
  bool operator==(Object const&) const = default;
};

struct Start {
  int32_t x = 0, y = 0, z = 0;
  int8_t facing = 1;  // 1 toward +x, −1 toward −x
  bool operator==(Start const&) const = default;
};

struct Checkpoint {
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  Ref dish;
  bool operator==(Checkpoint const&) const = default;
};

struct Sound {
  int32_t sound = 0;  // resource-table index
  int32_t x = 0, y = 0, z = 0;
  bool operator==(Sound const&) const = default;
};

// A popup or a cutscene trigger: a table index and a box.
struct Area {
  int32_t id = 0;
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool operator==(Area const&) const = default;
};

struct CameraStep {
  int32_t moveTime = 0, holdTime = 0;  // ms
  float fromX = 0, fromY = 0, fromZ = 0;
  float atX = 0, atY = 0, atZ = 0;
};

struct CameraAnim {
  uint8_t target = 0;
  std::vector<CameraStep> steps;
};

using StripEntry = std::pair<int16_t, int16_t>;  // shapes first … end (exclusive)
using Zone = std::array<float, 6>;               // min x, y, z, max x, y, z

struct Map {
  int32_t paletteIndex = 0;
  uint8_t mapId = 0;
  int32_t modelSetIndex = 0;
  int32_t minX = 0;
  int32_t maxX = 0;
  int32_t cellWidth = 0;
  int16_t cellCount = 0;
  std::vector<StripEntry> strips;  // 4 strips × cellCount, strip-major
  std::vector<Shape> shapes;
  std::vector<Layer> layers;
  std::vector<std::vector<PathPoint>> paths;
  std::vector<Zone> fallZones;
  std::vector<Zone> damageZones;
  std::vector<Object> objects;
  std::vector<Start> starts;
  std::vector<std::array<int32_t, 4>> finishes;  // x, y, width, height
  std::vector<Checkpoint> checkpoints;
  std::vector<Sound> ambientSounds;
  std::vector<Sound> oneShotSounds;
  std::vector<Sound> musicCues;
  std::vector<std::array<int32_t, 5>> zipLines;  // x1, y1, x2, y2, end offset
  std::vector<Area> popups;
  std::vector<Area> cutsceneTriggers;
  std::vector<CameraAnim> cameraAnims;
};

// Equal when every member is; floats compare by their bit patterns, so a map read back from its
// own bytes equals the original, NaNs included.
bool operator==(Map const& a, Map const& b);

// Parses the whole buffer. False with "файл обрывается" or "лишние байты в конце" in *error;
// *map then holds what was read and is not to be used.
bool readMap(std::vector<uint8_t> const& bytes, Map* map, std::string* error);
// The map's bytes, members as they stand (nothing is rebuilt or checked).
std::vector<uint8_t> writeMap(Map const& map);

// The list limits that read back (counts are narrowed to their field's width when written).
// Empty when the map fits them, else what does not, in Russian.
std::string formatLimitProblem(Map const& map);

// The x range (fixed point) inside which blocks and ramps keep a strip table buildable: the rebuild
// grows the map's range a whole unit beyond the outermost shape, and that must still fit.
constexpr int32_t kShapeMinX = -32767 * 65536;
constexpr int32_t kShapeMaxX = 32766 * 65536;
// Why rebuildStrips refuses the map, in Russian; empty when it does not.
std::string stripTableProblem(Map const& map);

// Recomputes the strip table (and grows the x range) from the shapes, sorting them by strip and
// x. False, with the map untouched, when no strip table can hold them: over 32767 shapes, an x
// range that cannot grow inside the fixed-point range, or more than 32767 cells.
bool rebuildStrips(Map* map);
// Widens the section and column boxes over their pieces (8 map units around each node).
void growBounds(Map* map);

// Strip-table holes after a rebuild: a cell whose entry lies below the previous cell's, and each
// shape overlapping a cell of its strip but outside that cell's range.
int stripHoles(Map const& map);

}  // namespace port::editor
