// The map binary: big-endian, no header magic or lengths, sections in file order. One visitor names
// every field once and hands it to a reader or a writer, so the two directions cannot drift apart.
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "editor/Level.h"

namespace port::editor {

int32_t toFix(float v) {
  const double scaled = std::round(static_cast<double>(v) * 65536.0);
  if (!(scaled == scaled)) return 0;
  if (scaled <= INT32_MIN) return INT32_MIN;
  if (scaled >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(scaled);
}

namespace {

struct IO {
  std::vector<uint8_t> out;                      // writer only
  std::vector<uint8_t> const* source = nullptr;  // set: reader
  size_t position = 0;
  bool ok = true;

  bool reading() const { return source != nullptr; }

  template <typename T>
  void raw(T* value) {
    static_assert(std::is_unsigned_v<T>);
    if (!reading()) {
      for (int shift = 8 * (static_cast<int>(sizeof(T)) - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(*value >> shift));
      return;
    }
    if (source->size() - position < sizeof(T)) {
      ok = false;
      position = source->size();
      *value = 0;
      return;
    }
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | (*source)[position + i]);
    position += sizeof(T);
    *value = v;
  }

  // Signed and float fields pass through an unsigned temporary of their width, bit for bit.
  template <typename T>
  void field(T& member) {
    using U = std::conditional_t<sizeof(T) == 1, unsigned char,
                                 std::conditional_t<sizeof(T) == 2, unsigned short, unsigned int>>;
    static_assert(sizeof(T) == sizeof(U));
    U tmp;
    std::memcpy(&tmp, &member, sizeof tmp);
    raw(&tmp);
    if (reading()) std::memcpy(&member, &tmp, sizeof tmp);
  }

  template <typename T, size_t N>
  void arr(std::array<T, N>& values) {
    static_assert(sizeof(T) == 4);
    for (T& v : values) field(v);
  }

  // A counted list: the writer narrows the size to Count; the reader refuses negative signed
  // counts, sizes the list with default elements and fills them while nothing has failed.
  template <typename Count, typename Element, typename F>
  void list(std::vector<Element>& items, F&& f) {
    Count count = static_cast<Count>(items.size());
    field(count);
    if (reading()) {
      long n = static_cast<long>(count);
      if (n < 0) {
        ok = false;
        n = 0;
      }
      if (!ok) n = 0;
      items.assign(static_cast<size_t>(n), Element{});
      for (Element& e : items) {
        if (!ok) break;
        f(e);
      }
      return;
    }
    for (Element& e : items) f(e);
  }

  // Byte counts that the reader takes only below 128, as the game reads them as signed bytes.
  template <typename Element, typename F>
  void smallList(std::vector<Element>& items, F&& f) {
    list<int8_t>(items, f);
  }
};

void visitRef(IO& io, Ref& r) {
  io.field(r.layer);
  io.field(r.column);
  io.field(r.section);
  io.field(r.node);
}

void visitNode(IO& io, Node& n) {
  uint32_t word = (n.flipped ? 1u << 30 : 0u) | static_cast<uint32_t>(n.piece);
  io.field(word);
  if (io.reading()) {
    n.flipped = (word >> 30) & 1u;
    n.piece = static_cast<int32_t>(word & ~(1u << 30));
  }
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

void visitSound(IO& io, Sound& s) {
  io.field(s.sound);
  io.field(s.x);
  io.field(s.y);
  io.field(s.z);
}

void visitArea(IO& io, Area& a) {
  io.field(a.id);
  io.field(a.minX);
  io.field(a.minY);
  io.field(a.maxX);
  io.field(a.maxY);
}

void visit(IO& io, Map& m) {
  io.field(m.paletteIndex);
  io.field(m.mapId);
  io.field(m.modelSetIndex);
  io.field(m.minX);
  io.field(m.maxX);
  io.field(m.cellWidth);
  io.field(m.cellCount);

  // The strip table has no count of its own; the shapes take theirs from its last entry.
  if (io.reading()) {
    if (m.cellCount < 1) {
      io.ok = false;
    } else {
      m.strips.assign(4 * static_cast<size_t>(m.cellCount), StripEntry{});
    }
  }
  for (StripEntry& e : m.strips) {
    io.field(e.first);
    io.field(e.second);
  }
  if (io.reading()) {
    const int end = m.strips.empty() ? 0 : m.strips.back().second;
    m.shapes.assign(end > 0 ? static_cast<size_t>(end) : 0, Shape{});
  }
  for (Shape& s : m.shapes) {
    io.field(s.minX);
    io.field(s.minY);
    io.field(s.maxX);
    io.field(s.maxY);
    io.field(s.type);
    io.field(s.material);
  }

  io.smallList(m.layers, [&](Layer& layer) {
    io.smallList(layer.columns, [&](Column& column) {
      io.arr(column.box);
      io.smallList(column.sections, [&](Section& section) {
        io.arr(section.box);
        io.field(section.highlightSlots);
        io.smallList(section.nodes, [&](Node& n) { visitNode(io, n); });
      });
    });
  });

  io.list<int16_t>(m.paths, [&](std::vector<PathPoint>& path) {
    io.list<int16_t>(path, [&](PathPoint& p) {
      io.field(p.x);
      io.field(p.y);
      io.field(p.z);
      io.field(p.action);
      io.field(p.speed);
    });
  });
  io.list<int16_t>(m.fallZones, [&](Zone& z) { io.arr(z); });
  io.list<int16_t>(m.damageZones, [&](Zone& z) { io.arr(z); });
  io.list<uint16_t>(m.objects, [&](Object& o) {
    io.field(o.type);
    io.field(o.x);
    io.field(o.y);
    io.field(o.z);
    io.field(o.path);
    io.field(o.hasRef);
    if (o.hasRef == 1) visitRef(io, o.ref);
  });
  io.list<uint8_t>(m.starts, [&](Start& s) {
    io.field(s.x);
    io.field(s.y);
    io.field(s.z);
    io.field(s.facing);
  });
  io.list<uint8_t>(m.finishes, [&](std::array<int32_t, 4>& f) { io.arr(f); });
  io.list<uint8_t>(m.checkpoints, [&](Checkpoint& c) {
    io.field(c.minX);
    io.field(c.minY);
    io.field(c.maxX);
    io.field(c.maxY);
    visitRef(io, c.dish);
  });
  io.list<uint16_t>(m.ambientSounds, [&](Sound& s) { visitSound(io, s); });
  io.list<uint16_t>(m.oneShotSounds, [&](Sound& s) { visitSound(io, s); });
  io.list<uint16_t>(m.musicCues, [&](Sound& s) { visitSound(io, s); });
  io.smallList(m.zipLines, [&](std::array<int32_t, 5>& z) { io.arr(z); });
  io.list<int16_t>(m.popups, [&](Area& a) { visitArea(io, a); });
  io.list<int16_t>(m.cutsceneTriggers, [&](Area& a) { visitArea(io, a); });
  io.list<int16_t>(m.cameraAnims, [&](CameraAnim& anim) {
    io.field(anim.target);
    io.list<int16_t>(anim.steps, [&](CameraStep& s) {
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
  IO io;
  io.source = &bytes;
  visit(io, *map);
  if (!io.ok) {
    if (error) *error = "файл обрывается";
    return false;
  }
  if (io.position != bytes.size()) {
    if (error) *error = "лишние байты в конце";
    return false;
  }
  restoreStrips(*map);
  return true;
}

std::vector<uint8_t> writeMap(Map const& map) {
  IO io;
  // The writer only reads the members: each passes through a temporary.
  visit(io, const_cast<Map&>(map));
  return std::move(io.out);
}

}  // namespace port::editor
