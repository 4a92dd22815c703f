#include "support/levels/MapBytes.h"

#include <cstring>

namespace levelsupport {

using namespace port::editor;

Bytes& Bytes::u8(int x) {
  v.push_back(static_cast<uint8_t>(x));
  return *this;
}
Bytes& Bytes::be16(int x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
  return *this;
}
Bytes& Bytes::be32(uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
  return *this;
}
Bytes& Bytes::f32(float x) {
  uint32_t b;
  std::memcpy(&b, &x, 4);
  return be32(b);
}
Bytes& Bytes::zeros(size_t n) {
  v.insert(v.end(), n, 0);
  return *this;
}
Bytes& Bytes::add(std::vector<uint8_t> const& more) {
  v.insert(v.end(), more.begin(), more.end());
  return *this;
}

Bytes header(int palette, int mapId, int modelSet, int32_t minX, int32_t maxX, int32_t cellWidth, int cellCount) {
  Bytes b;
  b.be32(static_cast<uint32_t>(palette)).u8(mapId).be32(static_cast<uint32_t>(modelSet));
  b.be32(static_cast<uint32_t>(minX)).be32(static_cast<uint32_t>(maxX)).be32(static_cast<uint32_t>(cellWidth));
  b.be16(cellCount);
  return b;
}

Map minimalMap(bool bags) {
  Map m;
  m.paletteIndex = 3;
  m.modelSetIndex = 2;
  m.cellWidth = toFix(64);
  m.cellCount = 1;
  m.strips.assign(4, StripEntry{0, 0});
  m.starts.push_back(Start{toFix(1), toFix(2), 0, 1});
  if (bags) {
    Object bag;
    bag.type = 3;
    m.objects.push_back(bag);
  } else {
    m.finishes.push_back({toFix(50), 0, toFix(4), toFix(8)});
  }
  return m;
}

namespace {

float anyFloat(std::mt19937& rng) {
  uint32_t bits = rng();
  // One in four is a NaN with a random payload.
  if (rng() % 4 == 0) bits = 0x7F800001u | (bits & 0x807FFFFFu);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

int32_t any32(std::mt19937& rng) { return static_cast<int32_t>(rng()); }

Ref refTo(std::mt19937& rng, Map const& m) {
  Ref r;
  r.layer = static_cast<int16_t>(rng() % m.layers.size());
  Layer const& l = m.layers[static_cast<size_t>(r.layer)];
  r.column = static_cast<int16_t>(rng() % l.columns.size());
  Column const& c = l.columns[static_cast<size_t>(r.column)];
  r.section = static_cast<int16_t>(rng() % c.sections.size());
  r.node = static_cast<int16_t>(rng() % c.sections[static_cast<size_t>(r.section)].nodes.size());
  return r;
}

}  // namespace

Map randomMap(std::mt19937& rng, int scale) {
  Map m;
  m.paletteIndex = static_cast<int32_t>(rng() % 48);
  m.mapId = static_cast<uint8_t>(rng());
  m.modelSetIndex = static_cast<int32_t>(rng() % 12);
  m.cellWidth = toFix(64);
  m.maxX = toFix(static_cast<float>(64 * (1 + rng() % 8)));
  const int shapes = static_cast<int>(rng() % (6 * scale + 1));
  for (int i = 0; i < shapes; ++i) {
    Shape s;
    s.minX = toFix(static_cast<float>(rng() % 600) - 50);
    s.maxX = s.minX + toFix(static_cast<float>(1 + rng() % 80));
    s.minY = any32(rng);
    s.maxY = any32(rng);
    s.type = static_cast<uint8_t>(rng() % 3);
    s.material = static_cast<int32_t>((rng() % 8) | ((rng() % 300) << 8));
    s.strip = static_cast<int32_t>(rng() % 4);
    m.shapes.push_back(s);
  }
  rebuildStrips(&m);
  const int layers = 1 + static_cast<int>(rng() % 3);
  for (int l = 0; l < layers; ++l) {
    Layer layer;
    const int columns = 1 + static_cast<int>(rng() % (2 * scale + 1));
    for (int c = 0; c < columns; ++c) {
      Column column;
      for (int32_t& v : column.box) v = any32(rng);
      const int sections = 1 + static_cast<int>(rng() % 3);
      for (int s = 0; s < sections; ++s) {
        Section section;
        for (int32_t& v : section.box) v = any32(rng);
        const int nodes = 1 + static_cast<int>(rng() % 5);
        int highlighted = 0;
        for (int n = 0; n < nodes; ++n) {
          Node node;
          node.piece = static_cast<int32_t>(rng() & ~(1u << 30));
          node.flipped = rng() % 2;
          node.x = any32(rng);
          node.y = any32(rng);
          node.z = any32(rng);
          node.shared = static_cast<uint8_t>(rng() % 2);
          // Highlighted nodes first, so that checkpoints can point at them.
          node.hasHighlight = n == 0 || rng() % 3 == 0 ? 1 : static_cast<uint8_t>(rng() % 2 ? 0 : 2 + rng() % 254);
          if (node.hasHighlight == 1) {
            ++highlighted;
            node.highlightType = static_cast<uint8_t>(1 + rng() % 3);
            for (int32_t& v : node.highlightBox) v = any32(rng);
          }
          section.nodes.push_back(node);
        }
        section.highlightSlots = static_cast<uint8_t>(highlighted + rng() % 2);
        column.sections.push_back(section);
      }
      layer.columns.push_back(column);
    }
    m.layers.push_back(layer);
  }
  const int paths = 1 + static_cast<int>(rng() % 3);
  for (int p = 0; p < paths; ++p) {
    std::vector<PathPoint> path;
    const int points = 1 + static_cast<int>(rng() % (4 * scale + 1));
    for (int i = 0; i < points; ++i)
      path.push_back(PathPoint{anyFloat(rng), anyFloat(rng), anyFloat(rng), static_cast<int32_t>(rng() % 6),
                               static_cast<int32_t>(rng() % 10000)});
    m.paths.push_back(path);
  }
  for (int i = static_cast<int>(rng() % 3); i > 0; --i) {
    Zone z;
    for (float& f : z) f = anyFloat(rng);
    m.fallZones.push_back(z);
  }
  for (int i = static_cast<int>(rng() % 3); i > 0; --i) {
    Zone z;
    for (float& f : z) f = anyFloat(rng);
    m.damageZones.push_back(z);
  }
  const int objects = static_cast<int>(rng() % (5 * scale + 1));
  static const int32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15};
  for (int i = 0; i < objects; ++i) {
    Object o;
    o.type = kTypes[rng() % (sizeof kTypes / sizeof kTypes[0])];
    o.x = any32(rng);
    o.y = any32(rng);
    o.z = any32(rng);
    o.path = static_cast<int32_t>(rng() % m.paths.size());
    o.hasRef = rng() % 2 ? 1 : static_cast<uint8_t>(rng() % 2 ? 0 : 7);
    if (o.hasRef == 1) o.ref = refTo(rng, m);
    m.objects.push_back(o);
  }
  m.starts.push_back(Start{any32(rng), any32(rng), any32(rng), 1});
  if (rng() % 2) m.starts.push_back(Start{any32(rng), any32(rng), any32(rng), -1});
  for (int i = 1 + static_cast<int>(rng() % 2); i > 0; --i) m.finishes.push_back({any32(rng), any32(rng), any32(rng), any32(rng)});
  for (int i = static_cast<int>(rng() % 3); i > 0; --i) {
    Checkpoint c{any32(rng), any32(rng), any32(rng), any32(rng), refTo(rng, m)};
    c.dish.node = 0;  // the first node of every section is highlighted
    m.checkpoints.push_back(c);
  }
  for (auto* list : {&m.ambientSounds, &m.oneShotSounds, &m.musicCues})
    for (int i = static_cast<int>(rng() % 3); i > 0; --i)
      list->push_back(Sound{static_cast<int32_t>(rng() % 48), any32(rng), any32(rng), any32(rng)});
  for (int i = static_cast<int>(rng() % 3); i > 0; --i)
    m.zipLines.push_back({any32(rng), any32(rng), any32(rng), any32(rng), any32(rng)});
  for (int i = static_cast<int>(rng() % 3); i > 0; --i)
    m.popups.push_back(Area{static_cast<int32_t>(rng() % 40), any32(rng), any32(rng), any32(rng), any32(rng)});
  for (int i = static_cast<int>(rng() % 3); i > 0; --i)
    m.cutsceneTriggers.push_back(Area{static_cast<int32_t>(rng() % 14), any32(rng), any32(rng), any32(rng), any32(rng)});
  for (int i = static_cast<int>(rng() % 3); i > 0; --i) {
    CameraAnim a;
    a.target = static_cast<uint8_t>(rng());
    for (int s = static_cast<int>(rng() % 4); s > 0; --s)
      a.steps.push_back(CameraStep{any32(rng), any32(rng), anyFloat(rng), anyFloat(rng), anyFloat(rng), anyFloat(rng),
                                   anyFloat(rng), anyFloat(rng)});
    m.cameraAnims.push_back(a);
  }
  return m;
}

Map mapOfSize(size_t size) {
  Map m = minimalMap(false);
  std::mt19937 rng(7);
  // Shapes over a wide course, then sections of pieces until the size is reached.
  m.maxX = toFix(8192);
  for (int i = 0; i < 2000; ++i) {
    Shape s;
    s.minX = toFix(static_cast<float>(i * 4));
    s.maxX = s.minX + toFix(6);
    s.maxY = toFix(2);
    s.strip = i % 4;
    m.shapes.push_back(s);
  }
  rebuildStrips(&m);
  std::vector<PathPoint> path;
  for (int i = 0; i < 500; ++i) path.push_back(PathPoint{float(i), 1, 0, i % 6, 5000});
  m.paths.push_back(path);
  size_t now = writeMap(m).size();
  while (now < size) {
    if (m.layers.empty() || m.layers.back().columns.size() == 127) m.layers.push_back(Layer{});
    Column column;
    for (int s = 0; s < 100 && now < size; ++s) {
      Section section;
      section.highlightSlots = 1;
      for (int n = 0; n < 100; ++n) {
        Node node;
        node.piece = static_cast<int32_t>(rng() % 200);
        node.x = toFix(static_cast<float>(rng() % 8000));
        node.hasHighlight = n == 0 ? 1 : 0;
        node.highlightType = 3;
        section.nodes.push_back(node);
      }
      now += 26 + 100 * 18 + 17;
      column.sections.push_back(section);
    }
    now += 25;
    m.layers.back().columns.push_back(column);
    if (m.layers.size() == 127 && m.layers.back().columns.size() == 127) break;
  }
  return m;
}

}  // namespace levelsupport
