// The map binary: big-endian, no header magic or lengths, sections in file order. The reader fills
// the model from the one walk of the layout that the game and the validator read by too; the writer
// names every field once more, in the same order, and reading back what it wrote is tested.
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "editor/EditorDoc.h"
#include "editor/Level.h"
#include "game/MapLayout.h"

namespace port::editor {

// Defined beside the codec, the lowest of the editor's files whose messages follow it.
bool s_ru = false;

int32_t toFix(float v) {
  const double scaled = std::round(static_cast<double>(v) * 65536.0);
  if (!(scaled == scaled)) return 0;
  if (scaled <= INT32_MIN) return INT32_MIN;
  if (scaled >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(scaled);
}

namespace {

struct IO {
  std::vector<uint8_t> out;

  template <typename T>
  void raw(T value) {
    static_assert(std::is_unsigned_v<T>);
    for (int shift = 8 * (static_cast<int>(sizeof(T)) - 1); shift >= 0; shift -= 8)
      out.push_back(static_cast<uint8_t>(value >> shift));
  }

  // Signed and float fields go out through an unsigned value of their width, bit for bit.
  template <typename T>
  void field(T const& member) {
    using U = std::conditional_t<sizeof(T) == 1, unsigned char,
                                 std::conditional_t<sizeof(T) == 2, unsigned short, unsigned int>>;
    static_assert(sizeof(T) == sizeof(U));
    U tmp;
    std::memcpy(&tmp, &member, sizeof tmp);
    raw(tmp);
  }

  template <typename T, size_t N>
  void arr(std::array<T, N> const& values) {
    static_assert(sizeof(T) == 4);
    for (T const& v : values) field(v);
  }

  // A counted list: the size narrowed to Count, then each element.
  template <typename Count, typename Element, typename F>
  void list(std::vector<Element> const& items, F&& f) {
    field(static_cast<Count>(items.size()));
    for (Element const& e : items) f(e);
  }
};

void writeRef(IO& io, Ref const& r) {
  io.field(r.layer);
  io.field(r.column);
  io.field(r.section);
  io.field(r.node);
}

void writeNode(IO& io, Node const& n) {
  io.field((n.flipped ? 1u << 30 : 0u) | static_cast<uint32_t>(n.piece));
  io.field(n.x);
  io.field(n.y);
  io.field(n.z);
  io.field(n.shared);
  io.field(n.hasHighlight);
  if (n.hasHighlight == 1) {
    io.field(n.highlightType);
    io.arr(n.highlightBox);
  }
}

void writeSound(IO& io, Sound const& s) {
  io.field(s.sound);
  io.field(s.x);
  io.field(s.y);
  io.field(s.z);
}

void writeArea(IO& io, Area const& a) {
  io.field(a.id);
  io.field(a.minX);
  io.field(a.minY);
  io.field(a.maxX);
  io.field(a.maxY);
}

void write(IO& io, Map const& m) {
  io.field(m.paletteIndex);
  io.field(m.mapId);
  io.field(m.modelSetIndex);
  io.field(m.minX);
  io.field(m.maxX);
  io.field(m.cellWidth);
  io.field(m.cellCount);
  // The strip table has no count of its own, nor the shapes.
  for (StripEntry const& e : m.strips) {
    io.field(e.first);
    io.field(e.second);
  }
  for (Shape const& s : m.shapes) {
    io.field(s.minX);
    io.field(s.minY);
    io.field(s.maxX);
    io.field(s.maxY);
    io.field(s.type);
    io.field(s.material);
  }
  io.list<int8_t>(m.layers, [&](Layer const& layer) {
    io.list<int8_t>(layer.columns, [&](Column const& column) {
      io.arr(column.box);
      io.list<int8_t>(column.sections, [&](Section const& section) {
        io.arr(section.box);
        io.field(section.highlightSlots);
        io.list<int8_t>(section.nodes, [&](Node const& n) { writeNode(io, n); });
      });
    });
  });
  io.list<int16_t>(m.paths, [&](std::vector<PathPoint> const& path) {
    io.list<int16_t>(path, [&](PathPoint const& p) {
      io.field(p.x);
      io.field(p.y);
      io.field(p.z);
      io.field(p.action);
      io.field(p.speed);
    });
  });
  io.list<int16_t>(m.fallZones, [&](Zone const& z) { io.arr(z); });
  io.list<int16_t>(m.damageZones, [&](Zone const& z) { io.arr(z); });
  io.list<uint16_t>(m.objects, [&](Object const& o) {
    io.field(o.type);
    io.field(o.x);
    io.field(o.y);
    io.field(o.z);
    io.field(o.path);
    io.field(o.hasRef);
    if (o.hasRef == 1) writeRef(io, o.ref);
  });
  io.list<uint8_t>(m.starts, [&](Start const& s) {
    io.field(s.x);
    io.field(s.y);
    io.field(s.z);
    io.field(s.facing);
  });
  io.list<uint8_t>(m.finishes, [&](std::array<int32_t, 4> const& f) { io.arr(f); });
  io.list<uint8_t>(m.checkpoints, [&](Checkpoint const& c) {
    io.field(c.minX);
    io.field(c.minY);
    io.field(c.maxX);
    io.field(c.maxY);
    writeRef(io, c.dish);
  });
  io.list<uint16_t>(m.ambientSounds, [&](Sound const& s) { writeSound(io, s); });
  io.list<uint16_t>(m.oneShotSounds, [&](Sound const& s) { writeSound(io, s); });
  io.list<uint16_t>(m.musicCues, [&](Sound const& s) { writeSound(io, s); });
  io.list<int8_t>(m.zipLines, [&](std::array<int32_t, 5> const& z) { io.arr(z); });
  io.list<int16_t>(m.popups, [&](Area const& a) { writeArea(io, a); });
  io.list<int16_t>(m.cutsceneTriggers, [&](Area const& a) { writeArea(io, a); });
  io.list<int16_t>(m.cameraAnims, [&](CameraAnim const& anim) {
    io.field(anim.target);
    io.list<int16_t>(anim.steps, [&](CameraStep const& s) {
      io.field(s.moveTime);
      io.field(s.holdTime);
      io.field(s.fromX);
      io.field(s.fromY);
      io.field(s.fromZ);
      io.field(s.atX);
      io.field(s.atY);
      io.field(s.atZ);
    });
  });
}

using maplayout::MapList;

template <size_t N>
std::array<int32_t, N> arrayOf(int32_t const (&v)[N]) {
  std::array<int32_t, N> a;
  for (size_t i = 0; i < N; ++i) a[i] = v[i];
  return a;
}

Ref refOf(maplayout::MapNodeRef const& r) { return Ref{r.layer, r.column, r.section, r.node}; }

// The model from the walk's fields.
class MapFiller : public maplayout::MapVisitor {
 public:
  explicit MapFiller(Map& m) : m_(m) {}

  // Room is set aside only for what the bytes left can hold: a count may claim more.
  void count(MapList list, int, int room) {
    const auto size = static_cast<size_t>(room);
    switch (list) {
      case MapList::strips: m_.strips.reserve(size); break;
      case MapList::shapes: m_.shapes.reserve(size); break;
      case MapList::layers: m_.layers.reserve(size); break;
      case MapList::columns: m_.layers.emplace_back().columns.reserve(size); break;
      case MapList::sections: m_.layers.back().columns.back().sections.reserve(size); break;
      case MapList::nodes: nodes_->reserve(size); break;
      case MapList::paths: m_.paths.reserve(size); break;
      case MapList::points:
        points_ = &m_.paths.emplace_back();
        points_->reserve(size);
        break;
      case MapList::objects: m_.objects.reserve(size); break;
      case MapList::cameraSteps: m_.cameraAnims.back().steps.reserve(size); break;
      default: break;
    }
  }
  void header(maplayout::MapHeader const& h) {
    m_.paletteIndex = h.paletteIndex;
    m_.mapId = h.mapId;
    m_.modelSetIndex = h.modelSetIndex;
    m_.minX = h.minX;
    m_.maxX = h.maxX;
    m_.cellWidth = h.cellWidth;
    m_.cellCount = h.cellCount;
  }
  void strip(int, int16_t first, int16_t end) { m_.strips.emplace_back(first, end); }
  void shape(int, maplayout::MapShape const& s) {
    m_.shapes.push_back(Shape{s.minX, s.minY, s.maxX, s.maxY, s.type, s.material, 0});
  }
  void column(int32_t const (&box)[6]) { m_.layers.back().columns.push_back(Column{arrayOf(box), {}}); }
  void section(int32_t const (&box)[6], uint8_t slots) {
    nodes_ = &m_.layers.back().columns.back().sections.emplace_back(Section{arrayOf(box), slots, {}}).nodes;
  }
  void node(maplayout::MapNode const& n) {
    Node& out = nodes_->emplace_back();
    out.flipped = (n.word >> 30) & 1u;
    out.piece = static_cast<int32_t>(n.word & ~(1u << 30));
    out.x = n.x;
    out.y = n.y;
    out.z = n.z;
    out.shared = n.shared;
    out.hasHighlight = n.hasHighlight;
    out.highlightType = n.highlightType;
    out.highlightBox = arrayOf(n.highlightBox);
  }
  void point(maplayout::MapPoint const& p) { points_->push_back(PathPoint{p.x, p.y, p.z, p.action, p.speed}); }
  void zone(MapList list, float const (&z)[6]) {
    (list == MapList::fallZones ? m_.fallZones : m_.damageZones).push_back(Zone{z[0], z[1], z[2], z[3], z[4], z[5]});
  }
  void object(int, maplayout::MapObject const& o) {
    m_.objects.push_back(Object{o.type, o.x, o.y, o.z, o.path, o.hasRef, o.hasRef == 1 ? refOf(o.ref) : Ref{}});
  }
  void start(int32_t x, int32_t y, int32_t z, int8_t facing) { m_.starts.push_back(Start{x, y, z, facing}); }
  void finish(int32_t const (&f)[4]) { m_.finishes.push_back(arrayOf(f)); }
  void checkpoint(int32_t const (&b)[4], maplayout::MapNodeRef const& dish) {
    m_.checkpoints.push_back(Checkpoint{b[0], b[1], b[2], b[3], refOf(dish)});
  }
  void sound(MapList list, int32_t id, int32_t x, int32_t y, int32_t z) {
    std::vector<Sound>& to = list == MapList::ambientSounds   ? m_.ambientSounds
                             : list == MapList::oneShotSounds ? m_.oneShotSounds
                                                              : m_.musicCues;
    to.push_back(Sound{id, x, y, z});
  }
  void zipLine(int32_t const (&z)[5]) { m_.zipLines.push_back(arrayOf(z)); }
  void area(MapList list, int32_t id, int32_t const (&b)[4]) {
    (list == MapList::popups ? m_.popups : m_.cutsceneTriggers).push_back(Area{id, b[0], b[1], b[2], b[3]});
  }
  void cameraAnim(uint8_t target) { m_.cameraAnims.push_back(CameraAnim{target, {}}); }
  void cameraStep(maplayout::MapCameraStepRecord const& s) {
    m_.cameraAnims.back().steps.push_back(
        CameraStep{s.moveTime, s.holdTime, s.from[0], s.from[1], s.from[2], s.at[0], s.at[1], s.at[2]});
  }

 private:
  Map& m_;
  std::vector<Node>* nodes_ = nullptr;        // of the section being read
  std::vector<PathPoint>* points_ = nullptr;  // of the path being read
};

// Each shape's strip from the strip table; strip 0 goes last, so the lowest strip covering a shape
// wins.
void restoreStrips(Map& m) {
  const int cells = m.cellCount > 0 ? m.cellCount : 0;
  if (m.strips.size() < 4 * static_cast<size_t>(cells)) return;
  const long shapes = static_cast<long>(m.shapes.size());
  for (int s = 3; s >= 0; --s) {
    for (int c = 0; c < cells; ++c) {
      const StripEntry& e = m.strips[static_cast<size_t>(s * cells + c)];
      const long first = e.first < 0 ? 0 : e.first;
      const long end = static_cast<uint16_t>(e.second);
      for (long i = first; i < end && i < shapes; ++i) m.shapes[static_cast<size_t>(i)].strip = s;
    }
  }
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool samePoints(std::vector<PathPoint> const& a, std::vector<PathPoint> const& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!sameBits(a[i].x, b[i].x) || !sameBits(a[i].y, b[i].y) || !sameBits(a[i].z, b[i].z) ||
        a[i].action != b[i].action || a[i].speed != b[i].speed)
      return false;
  }
  return true;
}

bool sameZones(std::vector<Zone> const& a, std::vector<Zone> const& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Zone)) == 0);
}

bool sameAnims(std::vector<CameraAnim> const& a, std::vector<CameraAnim> const& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].target != b[i].target || a[i].steps.size() != b[i].steps.size()) return false;
    for (size_t j = 0; j < a[i].steps.size(); ++j) {
      CameraStep const& x = a[i].steps[j];
      CameraStep const& y = b[i].steps[j];
      if (x.moveTime != y.moveTime || x.holdTime != y.holdTime || !sameBits(x.fromX, y.fromX) ||
          !sameBits(x.fromY, y.fromY) || !sameBits(x.fromZ, y.fromZ) || !sameBits(x.atX, y.atX) ||
          !sameBits(x.atY, y.atY) || !sameBits(x.atZ, y.atZ))
        return false;
    }
  }
  return true;
}

}  // namespace

bool operator==(Map const& a, Map const& b) {
  if (a.paths.size() != b.paths.size()) return false;
  for (size_t i = 0; i < a.paths.size(); ++i)
    if (!samePoints(a.paths[i], b.paths[i])) return false;
  return a.paletteIndex == b.paletteIndex && a.mapId == b.mapId && a.modelSetIndex == b.modelSetIndex &&
         a.minX == b.minX && a.maxX == b.maxX && a.cellWidth == b.cellWidth && a.cellCount == b.cellCount &&
         a.strips == b.strips && a.shapes == b.shapes && a.layers == b.layers && sameZones(a.fallZones, b.fallZones) &&
         sameZones(a.damageZones, b.damageZones) && a.objects == b.objects && a.starts == b.starts &&
         a.finishes == b.finishes && a.checkpoints == b.checkpoints && a.ambientSounds == b.ambientSounds &&
         a.oneShotSounds == b.oneShotSounds && a.musicCues == b.musicCues && a.zipLines == b.zipLines &&
         a.popups == b.popups && a.cutsceneTriggers == b.cutsceneTriggers && sameAnims(a.cameraAnims, b.cameraAnims);
}

bool readMap(std::vector<uint8_t> const& bytes, Map* map, std::string* error) {
  *map = Map{};
  maplayout::MapCursor in(bytes.data(), bytes.size());
  MapFiller filler(*map);
  if (maplayout::walkMap(in, filler) != maplayout::MapWalkEnd::complete) {
    if (error) *error = tr("the file ends early", "файл обрывается");
    return false;
  }
  if (in.remaining() != 0) {
    if (error) *error = tr("extra bytes at the end", "лишние байты в конце");
    return false;
  }
  restoreStrips(*map);
  return true;
}

std::vector<uint8_t> writeMap(Map const& map) {
  IO io;
  write(io, map);
  return std::move(io.out);
}

}  // namespace port::editor
