// The engine's data files of a synthetic copy: the quad table, the font and level tables, the map
// lookup tables and chapter maps, all big-endian, written field by field as the engine reads them.
//
//   copy.addFile("res/quads.bin", gamecopy::quadTable(q));
//   copy.addFile("res/" + gamecopy::resourceName(300), gamecopy::chapterMap(m));
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gamecopy {

// Appends big-endian values.
struct DataWriter {
  std::string bytes;
  DataWriter& u8(int v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  DataWriter& u16(int v) { return u8(v >> 8).u8(v); }
  DataWriter& i32(int64_t v) {
    const auto u = static_cast<uint32_t>(v);
    return u8(static_cast<int>(u >> 24)).u8(static_cast<int>(u >> 16)).u8(static_cast<int>(u >> 8)).u8(static_cast<int>(u));
  }
  DataWriter& f32(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return i32(u);
  }
  // 16.16
  DataWriter& fix(float v) { return i32(static_cast<int64_t>(v * 65536.0f + (v < 0 ? -0.5f : 0.5f))); }
  DataWriter& utf(std::string const& s) {
    u16(static_cast<int>(s.size()));
    bytes += s;
    return *this;
  }
};

struct QuadMeshSpec {
  int group = -1, layer = 0, scope = 1;
  float x = 0, y = 0, w = 0, h = 0;  // pixels; x, y the anchor point
  uint32_t argb = 0xFFFFFFFF;
  int texture = -1, anchor = 9;  // left, top
  bool visible = true;
};
struct QuadTrackSpec {
  int mesh = -1, property = 4;
  std::vector<std::pair<int, float>> keys;  // time, value
};
struct QuadGroupSpec {
  float x = 0, y = 0;
  bool visible = true;
};
struct QuadTableSpec {
  std::vector<int> textures;
  std::vector<QuadGroupSpec> groups;
  std::vector<QuadMeshSpec> meshes;
  std::vector<std::vector<QuadTrackSpec>> anims;
};
inline std::string quadTable(QuadTableSpec const& q) {
  DataWriter b;
  b.u16(static_cast<int>(q.textures.size()));
  for (int t : q.textures) b.u16(t);
  b.u16(static_cast<int>(q.groups.size()));
  for (auto const& g : q.groups) b.f32(g.x).f32(g.y).u8(g.visible);
  b.u16(static_cast<int>(q.meshes.size()));
  for (auto const& m : q.meshes)
    b.u16(m.group).u8(m.layer).i32(m.scope).fix(m.x).fix(m.y).fix(m.w).fix(m.h).i32(m.argb).u16(m.texture).u8(m.anchor).u8(
        m.visible);
  b.u16(static_cast<int>(q.anims.size()));
  for (auto const& tracks : q.anims) {
    b.u16(static_cast<int>(tracks.size()));
    for (auto const& t : tracks) {
      b.u16(t.mesh).u8(t.property).u16(static_cast<int>(t.keys.size()));
      for (auto const& [time, value] : t.keys) b.i32(time).f32(value);
    }
  }
  return b.bytes;
}

// Fonts: size in pixels and name.
inline std::string fontTable(std::vector<std::pair<int, std::string>> const& fonts) {
  DataWriter b;
  b.u16(static_cast<int>(fonts.size()));
  for (auto const& [size, name] : fonts) b.u16(size).utf(name);
  return b.bytes;
}

struct LevelSpec {
  int type = 0, nameId = 0;
  std::string unique;
  int map = -1, multiplayerMap = -1, modelSet = 0, bags = 0;
  int stars[3] = {90000, 60000, 45000};  // limits for 1, 2, 3 stars
};
inline std::string levelTable(std::vector<LevelSpec> const& levels) {
  DataWriter b;
  b.u16(static_cast<int>(levels.size()));
  for (auto const& l : levels) {
    b.u8(l.type).u16(l.nameId).utf(l.unique).u16(l.map).u16(l.multiplayerMap).u8(l.modelSet).u8(l.bags);
    for (int s : l.stars) b.i32(s);
  }
  return b.bytes;
}

// The six map lookup tables, in order.
inline std::string mapTables(std::vector<std::vector<int>> const& tables) {
  DataWriter b;
  for (auto const& t : tables) {
    b.u16(static_cast<int>(t.size()));
    for (int v : t) b.i32(v);
  }
  return b.bytes;
}

// A chapter map in the map binary's section order.
struct MapNodeSpec {
  uint32_t word = 0;  // piece, bit 30 mirrored
  float x = 0, y = 0, z = 0;
  int shared = 1;
  int hasHighlight = 0, highlightType = 0;
  float box[4] = {0, 0, 0, 0};
};
struct MapSectionSpec {
  float box[6] = {0, 0, 0, 0, 0, 0};
  int slots = 0;
  std::vector<MapNodeSpec> nodes;
};
struct MapColumnSpec {
  float box[6] = {0, 0, 0, 0, 0, 0};
  std::vector<MapSectionSpec> sections;
};
struct MapShapeSpec {
  float minX, minY, maxX, maxY;
  int type;
  int material;
};
struct MapObjectSpec {
  int type;
  float x, y, z;
  int path = -1;
  int hasRef = 0;
  int ref[4] = {0, 0, 0, 0};
};
struct MapSpec {
  int palette = 0, mapId = 7, modelSet = 0;
  float minX = 0, maxX = 100, cellWidth = 50;
  int cellCount = 2;
  std::vector<std::pair<int, int>> strips;  // 4 × cellCount
  std::vector<MapShapeSpec> shapes;
  std::vector<std::vector<MapColumnSpec>> layers;
  std::vector<std::vector<std::vector<float>>> paths;  // points: x, y, z, action, speed
  std::vector<std::vector<float>> fallZones, damageZones;
  std::vector<MapObjectSpec> objects;
  std::vector<std::vector<float>> starts;  // x, y, z, facing
  std::vector<std::vector<float>> finishes;
  std::vector<std::pair<std::vector<float>, std::vector<int>>> checkpoints;  // box, dish ref
  std::vector<std::vector<float>> ambient, oneShots, music;  // sound, x, y, z
  std::vector<std::vector<float>> zipLines;
  std::vector<std::vector<float>> popups, cutscenes;  // id, box
  std::vector<std::pair<int, std::vector<std::vector<float>>>> cameraAnims;  // target, steps
  size_t cutAfter = std::string::npos;                                       // bytes kept
};
inline std::string chapterMap(MapSpec const& m) {
  DataWriter b;
  b.i32(m.palette).u8(m.mapId).i32(m.modelSet).fix(m.minX).fix(m.maxX).fix(m.cellWidth).u16(m.cellCount);
  for (auto const& [first, end] : m.strips) b.u16(first).u16(end);
  for (auto const& s : m.shapes) b.fix(s.minX).fix(s.minY).fix(s.maxX).fix(s.maxY).u8(s.type).i32(s.material);
  b.u8(static_cast<int>(m.layers.size()));
  for (auto const& layer : m.layers) {
    b.u8(static_cast<int>(layer.size()));
    for (auto const& c : layer) {
      for (float v : c.box) b.fix(v);
      b.u8(static_cast<int>(c.sections.size()));
      for (auto const& s : c.sections) {
        for (float v : s.box) b.fix(v);
        b.u8(s.slots).u8(static_cast<int>(s.nodes.size()));
        for (auto const& n : s.nodes) {
          b.i32(n.word).fix(n.x).fix(n.y).fix(n.z).u8(n.shared).u8(n.hasHighlight);
          if (n.hasHighlight == 1) {
            b.u8(n.highlightType);
            for (float v : n.box) b.fix(v);
          }
        }
      }
    }
  }
  b.u16(static_cast<int>(m.paths.size()));
  for (auto const& p : m.paths) {
    b.u16(static_cast<int>(p.size()));
    for (auto const& pt : p) b.f32(pt[0]).f32(pt[1]).f32(pt[2]).i32(static_cast<int>(pt[3])).i32(static_cast<int>(pt[4]));
  }
  for (auto const* zones : {&m.fallZones, &m.damageZones}) {
    b.u16(static_cast<int>(zones->size()));
    for (auto const& z : *zones)
      for (float v : z) b.f32(v);
  }
  b.u16(static_cast<int>(m.objects.size()));
  for (auto const& o : m.objects) {
    b.i32(o.type).fix(o.x).fix(o.y).fix(o.z).i32(o.path).u8(o.hasRef);
    if (o.hasRef == 1)
      for (int r : o.ref) b.u16(r);
  }
  b.u8(static_cast<int>(m.starts.size()));
  for (auto const& s : m.starts) b.fix(s[0]).fix(s[1]).fix(s[2]).u8(static_cast<int>(s[3]));
  b.u8(static_cast<int>(m.finishes.size()));
  for (auto const& f : m.finishes)
    for (float v : f) b.fix(v);
  b.u8(static_cast<int>(m.checkpoints.size()));
  for (auto const& [box, ref] : m.checkpoints) {
    for (float v : box) b.fix(v);
    for (int r : ref) b.u16(r);
  }
  for (auto const* list : {&m.ambient, &m.oneShots, &m.music}) {
    b.u16(static_cast<int>(list->size()));
    for (auto const& s : *list) b.i32(static_cast<int>(s[0])).fix(s[1]).fix(s[2]).fix(s[3]);
  }
  b.u8(static_cast<int>(m.zipLines.size()));
  for (auto const& z : m.zipLines)
    for (float v : z) b.fix(v);
  for (auto const* list : {&m.popups, &m.cutscenes}) {
    b.u16(static_cast<int>(list->size()));
    for (auto const& a : *list) b.i32(static_cast<int>(a[0])).fix(a[1]).fix(a[2]).fix(a[3]).fix(a[4]);
  }
  b.u16(static_cast<int>(m.cameraAnims.size()));
  for (auto const& [target, steps] : m.cameraAnims) {
    b.u8(target).u16(static_cast<int>(steps.size()));
    for (auto const& s : steps) {
      b.i32(static_cast<int>(s[0])).i32(static_cast<int>(s[1]));
      for (int i = 2; i < 8; ++i) b.f32(s[i]);
    }
  }
  return m.cutAfter < b.bytes.size() ? b.bytes.substr(0, m.cutAfter) : b.bytes;
}

}  // namespace gamecopy
