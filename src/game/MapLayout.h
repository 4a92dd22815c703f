#pragma once
// The chapter map binary's layout, walked once for every reader: the game's map, the editor's codec
// and the player-level validator each fill their own model from the fields it hands over. Every
// value is big-endian; fixed values are 16.16 and passed raw, floats as their bit patterns.
//
// The walk reads in the pieces the validator's positions name: a read that passes the end breaks
// off at the byte where that piece began. A list of fixed-size elements is one piece; the whole
// elements before its end are still handed over. The walk ends at a break, at a count the format
// refuses (cellCount below 1, a negative signed count: the byte counts of the graphics tree and
// the zip lines are signed), or when the visitor says stopped().
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace maplayout {

// Every count of the format, in file order.
enum class MapList {
  cells, strips, shapes, layers, columns, sections, nodes, paths, points, fallZones, damageZones, objects,
  starts, finishes, checkpoints, ambientSounds, oneShotSounds, musicCues, zipLines, popups, cutsceneTriggers,
  cameraAnims, cameraSteps
};

inline float floatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A big-endian cursor over bytes that breaks off, once, at the first read passing the end. Its reads
// are inlined into the walk, so that fields a visitor ignores cost nothing.
class MapCursor {
 public:
  MapCursor(uint8_t const* data, size_t size) : data_(data), at_(data), left_(size) {}

  // The next n bytes (1, 2 or 4) as an unsigned value; 0 after a break.
  [[gnu::always_inline]] uint32_t bytes(int n) {
    uint8_t const* p = take(static_cast<size_t>(n));
    if (p == nullptr) return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }
  // The next n bytes, or null (a break at the position they began).
  [[gnu::always_inline]] uint8_t const* take(size_t n) {
    if (left_ < n) {
      breakOff();
      return nullptr;
    }
    uint8_t const* p = at_;
    at_ += n;
    left_ -= n;
    return p;
  }
  // A list piece of count elements of size bytes: how many whole elements lie before the end. When
  // not all do, the walk breaks off where the list began.
  int takeList(int count, size_t size, uint8_t const** elements) {
    *elements = at_;
    const size_t whole = left_ / size;
    if (whole >= static_cast<size_t>(count)) {
      at_ += static_cast<size_t>(count) * size;
      left_ -= static_cast<size_t>(count) * size;
      return count;
    }
    breakOff();
    return static_cast<int>(whole);
  }

  bool broken() const { return broken_; }
  size_t brokenAt() const { return brokenAt_; }
  size_t position() const { return static_cast<size_t>(at_ - data_); }
  size_t remaining() const { return left_; }

 private:
  void breakOff() {
    if (!broken_) {
      broken_ = true;
      brokenAt_ = position();
    }
    at_ += left_;
    left_ = 0;
  }

  uint8_t const* data_;
  uint8_t const* at_;
  size_t left_;
  size_t brokenAt_ = 0;
  bool broken_ = false;
};

// Values of one piece, in order.
struct MapPiece {
  uint8_t const* p;
  int32_t i32(int at) const {
    return static_cast<int32_t>(uint32_t{p[at]} << 24 | uint32_t{p[at + 1]} << 16 | uint32_t{p[at + 2]} << 8 |
                                p[at + 3]);
  }
  uint32_t u32(int at) const { return static_cast<uint32_t>(i32(at)); }
  float f32(int at) const { return floatOf(u32(at)); }
};

struct MapHeader {
  int32_t paletteIndex = 0;
  uint8_t mapId = 0;
  int32_t modelSetIndex = 0;
  int32_t minX = 0, maxX = 0, cellWidth = 0;  // fixed
  int16_t cellCount = 0;
};

struct MapShape {
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // fixed
  uint8_t type = 0;
  int32_t material = 0;
};

struct MapNode {
  uint32_t word = 0;  // bit 30 the mirror bit, the rest the piece
  int32_t x = 0, y = 0, z = 0;
  uint8_t shared = 0;
  uint8_t hasHighlight = 0;  // exactly 1: type and box follow
  uint8_t highlightType = 0;
  int32_t highlightBox[4] = {};  // fixed min x, min y, max x, max y
};

struct MapNodeRef {
  int16_t layer = 0, column = 0, section = 0, node = 0;
};

struct MapPoint {
  float x = 0, y = 0, z = 0;
  int32_t action = 0, speed = 0;
};

struct MapObject {
  int32_t type = 0;
  int32_t x = 0, y = 0, z = 0;  // fixed
  int32_t path = -1;
  uint8_t hasRef = 0;  // exactly 1: ref follows
  MapNodeRef ref;
};

struct MapCameraStepRecord {
  int32_t moveTime = 0, holdTime = 0;
  float from[3] = {}, at[3] = {};
};

// The visitor's calls, each made right after its last field is read (so at the validator's
// positions); a visitor hides those it needs. Boxes are six fixed values (min x, y, z, max x, y,
// z) and float zones six floats; finishes x, y, width, height and zip lines x1, y1, x2, y2 and the
// end offset, fixed.
struct MapVisitor {
  bool stopped() const { return false; }
  // Every count (the strips' and shapes' as derived), before a refusal; room is how many of its
  // elements the bytes left can hold at most, what a reader may set aside before they come.
  void count(MapList, int /*value*/, int /*room*/) {}
  void paletteIndex(int32_t) {}
  void modelSetIndex(int32_t) {}
  void header(MapHeader const&) {}
  void strip(int, int16_t /*first*/, int16_t /*end*/) {}
  void stripsEnd(int /*lastEnd*/) {}
  void shapeType(uint8_t) {}
  void shape(int, MapShape const&) {}
  void column(int32_t const (&)[6]) {}
  void section(int32_t const (&)[6], uint8_t /*highlightSlots*/) {}
  void node(MapNode const&) {}
  void sectionEnd(int /*nodes*/, int /*highlighted*/) {}
  void point(MapPoint const&) {}
  void zone(MapList, float const (&)[6]) {}
  void objectPath(int32_t /*type*/, int32_t /*path*/) {}
  void object(int, MapObject const&) {}
  void start(int32_t, int32_t, int32_t, int8_t /*facing*/) {}
  void finish(int32_t const (&)[4]) {}
  void finishesEnd() {}
  void checkpoint(int32_t const (&)[4], MapNodeRef const&) {}
  void soundId(int32_t) {}
  void sound(MapList, int32_t /*id*/, int32_t, int32_t, int32_t) {}
  void zipLine(int32_t const (&)[5]) {}
  void areaId(MapList, int32_t) {}
  void area(MapList, int32_t /*id*/, int32_t const (&)[4]) {}
  void cameraAnim(uint8_t /*target*/) {}
  void cameraStep(MapCameraStepRecord const&) {}
};

// The fewest bytes one element of a list takes (a cell: its four strip entries).
constexpr size_t leastBytes(MapList list) {
  switch (list) {
    case MapList::cells: return 16;
    case MapList::strips: return 4;
    case MapList::shapes: return 21;
    case MapList::layers: return 1;
    case MapList::columns: return 25;
    case MapList::sections: return 26;
    case MapList::nodes: return 18;
    case MapList::paths: return 2;
    case MapList::points: return 20;
    case MapList::fallZones:
    case MapList::damageZones: return 24;
    case MapList::objects: return 21;
    case MapList::starts: return 13;
    case MapList::finishes: return 16;
    case MapList::checkpoints: return 24;
    case MapList::ambientSounds:
    case MapList::oneShotSounds:
    case MapList::musicCues: return 16;
    case MapList::zipLines: return 20;
    case MapList::popups:
    case MapList::cutsceneTriggers: return 20;
    case MapList::cameraAnims: return 3;
    case MapList::cameraSteps: return 32;
  }
  return 1;
}

// How a walk ended.
enum class MapWalkEnd { complete, broken, refused, stopped };

namespace detail {

template <class V>
class Walk {
 public:
  Walk(MapCursor& in, V& v) : in_(in), v_(v) {}

  MapWalkEnd run() {
    end_ = MapWalkEnd::complete;
    body();
    if (end_ == MapWalkEnd::complete && in_.broken()) end_ = MapWalkEnd::broken;
    if (end_ == MapWalkEnd::complete && v_.stopped()) end_ = MapWalkEnd::stopped;
    return end_;
  }

 private:
  // Whether the walk ends here: broken off, a count refused, or the visitor stopped.
  bool done() const { return in_.broken() || end_ != MapWalkEnd::complete || v_.stopped(); }
  // A count as the format reads it; below min it is refused and the walk ends.
  int count(MapList list, int value, int min = 0) {
    if (in_.broken()) return 0;
    const size_t fits = in_.remaining() / leastBytes(list);
    const int room = value <= 0 ? 0 : static_cast<int>(std::min(static_cast<size_t>(value), fits));
    v_.count(list, value, room);
    if (value < min) {
      end_ = MapWalkEnd::refused;
      return 0;
    }
    return done() ? 0 : value;
  }
  int s8Count(MapList list) { return count(list, static_cast<int8_t>(in_.bytes(1))); }
  int u8Count(MapList list) { return count(list, static_cast<int>(in_.bytes(1))); }
  int s16Count(MapList list) { return count(list, static_cast<int16_t>(in_.bytes(2))); }
  int u16Count(MapList list) { return count(list, static_cast<int>(in_.bytes(2))); }
  [[gnu::always_inline]] int32_t i32() { return static_cast<int32_t>(in_.bytes(4)); }
  [[gnu::always_inline]] int16_t i16() { return static_cast<int16_t>(in_.bytes(2)); }
  MapNodeRef ref() {
    MapNodeRef r;
    r.layer = i16();
    r.column = i16();
    r.section = i16();
    r.node = i16();
    return r;
  }
  // n fixed values of one piece; false after a break.
  template <int N>
  [[gnu::always_inline]] bool fixed(int32_t (&out)[N]) {
    uint8_t const* p = in_.take(4 * N);
    if (p == nullptr) return false;
    for (int i = 0; i < N; ++i) out[i] = MapPiece{p}.i32(4 * i);
    return true;
  }
  // A list of count fixed-size elements as one piece; each whole element to f.
  template <class F>
  void list(int count, size_t size, F&& f) {
    uint8_t const* p = nullptr;
    const int whole = in_.takeList(count, size, &p);
    for (int i = 0; i < whole && !v_.stopped(); ++i) f(MapPiece{p + static_cast<size_t>(i) * size});
  }

  void body() {
    int cells = 0;
    if (header(cells) && shapeTable(cells) && geometry() && pathsAndZones() && objects() && startsAndFinishes() &&
        checkpointsAndSounds() && zipLinesAndAreas())
      cameraAnims();
  }

  // Each part below answers false where the walk ends inside it; each is read into body() whole, as
  // one function the walk keeps its cursor in registers across.
  [[gnu::always_inline]] bool header(int& cells) {
    MapHeader h;
    h.paletteIndex = i32();
    v_.paletteIndex(h.paletteIndex);
    h.mapId = static_cast<uint8_t>(in_.bytes(1));
    h.modelSetIndex = i32();
    v_.modelSetIndex(h.modelSetIndex);
    int32_t range[3] = {};
    fixed(range);
    h.minX = range[0];
    h.maxX = range[1];
    h.cellWidth = range[2];
    h.cellCount = i16();
    if (done()) return false;
    v_.header(h);
    cells = count(MapList::cells, h.cellCount, 1);
    return !done();
  }

  // The strip table, which has no count of its own, and the shapes, which take theirs from its last entry.
  [[gnu::always_inline]] bool shapeTable(int cells) {
    const int entries = count(MapList::strips, 4 * cells);
    int lastEnd = 0;
    for (int i = 0; i < entries; ++i) {
      const int16_t first = i16(), end = i16();
      if (done()) return false;
      v_.strip(i, first, end);
      lastEnd = end;
    }
    v_.stripsEnd(lastEnd);
    const int shapes = count(MapList::shapes, lastEnd > 0 ? lastEnd : 0);
    for (int i = 0; i < shapes && !done(); ++i) {
      MapShape s;
      int32_t box[4];
      if (!fixed(box)) return false;
      s.minX = box[0];
      s.minY = box[1];
      s.maxX = box[2];
      s.maxY = box[3];
      s.type = static_cast<uint8_t>(in_.bytes(1));
      if (done()) return false;
      v_.shapeType(s.type);
      s.material = i32();
      if (done()) return false;
      v_.shape(i, s);
    }
    return !done();
  }

  // Layers of columns of sections of nodes.
  [[gnu::always_inline]] bool geometry() {
    const int layers = s8Count(MapList::layers);
    for (int l = 0; l < layers && !done(); ++l) {
      const int columns = s8Count(MapList::columns);
      for (int c = 0; c < columns && !done(); ++c) {
        int32_t box[6];
        if (!fixed(box)) return false;
        v_.column(box);
        const int sections = s8Count(MapList::sections);
        for (int s = 0; s < sections && !done(); ++s) {
          if (!fixed(box)) return false;
          const auto slots = static_cast<uint8_t>(in_.bytes(1));
          if (done()) return false;
          v_.section(box, slots);
          const int nodes = s8Count(MapList::nodes);
          int highlighted = 0;
          if (!readNodes(nodes, highlighted)) return false;
          if (done()) return false;
          v_.sectionEnd(nodes, highlighted);
        }
      }
    }
    return true;
  }

  [[gnu::always_inline]] bool pathsAndZones() {
    const int paths = s16Count(MapList::paths);
    for (int i = 0; i < paths && !done(); ++i) {
      list(s16Count(MapList::points), 20, [&](MapPiece e) {
        v_.point(MapPoint{e.f32(0), e.f32(4), e.f32(8), e.i32(12), e.i32(16)});
      });
    }
    for (MapList zones : {MapList::fallZones, MapList::damageZones}) {
      if (done()) return false;
      list(s16Count(zones), 24, [&](MapPiece e) {
        float z[6];
        for (int k = 0; k < 6; ++k) z[k] = e.f32(4 * k);
        v_.zone(zones, z);
      });
    }
    return !done();
  }

  [[gnu::always_inline]] bool objects() {
    const int objects = u16Count(MapList::objects);
    for (int i = 0; i < objects && !done(); ++i) {
      MapObject o;
      o.type = i32();
      int32_t at[3];
      if (!fixed(at)) return false;
      o.x = at[0];
      o.y = at[1];
      o.z = at[2];
      o.path = i32();
      if (done()) return false;
      v_.objectPath(o.type, o.path);
      o.hasRef = static_cast<uint8_t>(in_.bytes(1));
      if (o.hasRef == 1) o.ref = ref();
      if (done()) return false;
      v_.object(i, o);
    }
    return !done();
  }

  [[gnu::always_inline]] bool startsAndFinishes() {
    const int starts = u8Count(MapList::starts);
    for (int i = 0; i < starts && !done(); ++i) {
      int32_t at[3];
      if (!fixed(at)) return false;
      const auto facing = static_cast<int8_t>(in_.bytes(1));
      if (done()) return false;
      v_.start(at[0], at[1], at[2], facing);
    }
    if (done()) return false;
    list(u8Count(MapList::finishes), 16, [&](MapPiece e) {
      const int32_t f[4] = {e.i32(0), e.i32(4), e.i32(8), e.i32(12)};
      v_.finish(f);
    });
    if (done()) return false;
    v_.finishesEnd();
    return true;
  }

  [[gnu::always_inline]] bool checkpointsAndSounds() {
    const int checkpoints = u8Count(MapList::checkpoints);
    for (int i = 0; i < checkpoints && !done(); ++i) {
      int32_t box[4];
      if (!fixed(box)) return false;
      const MapNodeRef dish = ref();
      if (done()) return false;
      v_.checkpoint(box, dish);
    }
    for (MapList sounds : {MapList::ambientSounds, MapList::oneShotSounds, MapList::musicCues}) {
      if (done()) return false;
      const int n = u16Count(sounds);
      for (int i = 0; i < n && !done(); ++i) {
        const int32_t id = i32();
        if (done()) return false;
        v_.soundId(id);
        int32_t at[3];
        if (!fixed(at)) return false;
        v_.sound(sounds, id, at[0], at[1], at[2]);
      }
    }
    return !done();
  }

  [[gnu::always_inline]] bool zipLinesAndAreas() {
    list(s8Count(MapList::zipLines), 20, [&](MapPiece e) {
      const int32_t z[5] = {e.i32(0), e.i32(4), e.i32(8), e.i32(12), e.i32(16)};
      v_.zipLine(z);
    });
    for (MapList areas : {MapList::popups, MapList::cutsceneTriggers}) {
      if (done()) return false;
      const int n = s16Count(areas);
      for (int i = 0; i < n && !done(); ++i) {
        const int32_t id = i32();
        if (done()) return false;
        v_.areaId(areas, id);
        int32_t box[4];
        if (!fixed(box)) return false;
        v_.area(areas, id, box);
      }
    }
    return !done();
  }

  [[gnu::always_inline]] void cameraAnims() {
    const int anims = s16Count(MapList::cameraAnims);
    for (int i = 0; i < anims && !done(); ++i) {
      const auto target = static_cast<uint8_t>(in_.bytes(1));
      if (done()) return;
      v_.cameraAnim(target);
      list(s16Count(MapList::cameraSteps), 32, [&](MapPiece e) {
        v_.cameraStep(MapCameraStepRecord{e.i32(0), e.i32(4), {e.f32(8), e.f32(12), e.f32(16)},
                                          {e.f32(20), e.f32(24), e.f32(28)}});
      });
    }
  }

  // A section's nodes, most of a map's bytes, through a copy of the cursor that stays in registers
  // (node() sees the cursor where the section's nodes began); false when the walk breaks off.
  bool readNodes(int count, int& highlighted) {
    MapCursor c = in_;
    bool whole = true;
    for (int i = 0; i < count; ++i) {
      uint8_t const* p = c.take(17);
      if (p == nullptr) {
        whole = false;
        break;
      }
      MapNode n;
      const MapPiece e{p};
      n.word = e.u32(0);
      n.x = e.i32(4);
      n.y = e.i32(8);
      n.z = e.i32(12);
      n.shared = p[16];
      n.hasHighlight = static_cast<uint8_t>(c.bytes(1));
      if (n.hasHighlight == 1) {
        p = c.take(17);
        if (p == nullptr) {
          whole = false;
          break;
        }
        ++highlighted;
        n.highlightType = p[0];
        for (int k = 0; k < 4; ++k) n.highlightBox[k] = MapPiece{p + 1}.i32(4 * k);
      }
      if (c.broken()) {
        whole = false;
        break;
      }
      v_.node(n);
    }
    in_ = c;
    return whole;
  }

  MapCursor& in_;
  V& v_;
  MapWalkEnd end_ = MapWalkEnd::complete;
};

}  // namespace detail

// Walks the map from the cursor's position; the cursor ends where the walk did.
template <class V>
MapWalkEnd walkMap(MapCursor& in, V& visitor) {
  return detail::Walk<V>(in, visitor).run();
}

}  // namespace maplayout
