#include "game/SkyrendMap.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/ResourceManager.h"
#include "runtime/core/Class.h"
#include "runtime/stream/DataStream.h"
#include "scene3d/Cast.h"
#include "scene3d/Loader.h"
#include "scene3d/Mesh.h"

midp::array<int> SkyrendMap::RES_LOOKUP_ARRAY(RES_LOOKUP_SIZE);
midp::array<int> SkyrendMap::LEVEL_DATA_LOOKUP_ARRAY(MODEL_SET_SIZE);
midp::array<int> SkyrendMap::MATERIAL_TABLE(MATERIAL_SIZE);
midp::array<int> SkyrendMap::OBJECT_TYPE_TABLE(OBJECT_TYPE_SIZE);
midp::array<int> SkyrendMap::POPUP_STRING_TABLE(POPUP_STRING_SIZE);
midp::array<int> SkyrendMap::CUTSCENE_TABLE(CUTSCENE_SIZE);

namespace {

constexpr float kFixed = 65536.0f;

float fixed(midp::DataInputStream& in) { return static_cast<float>(in.readInt()) / kFixed; }

CollBounds fixedBox(midp::DataInputStream& in) {
  CollBounds b;
  b.minX = fixed(in);
  b.minY = fixed(in);
  b.minZ = fixed(in);
  b.maxX = fixed(in);
  b.maxY = fixed(in);
  b.maxZ = fixed(in);
  return b;
}

CollBounds floatBox(midp::DataInputStream& in) {
  CollBounds b;
  b.minX = in.readFloat();
  b.minY = in.readFloat();
  b.minZ = in.readFloat();
  b.maxX = in.readFloat();
  b.maxY = in.readFloat();
  b.maxZ = in.readFloat();
  return b;
}

MapRef readRef(midp::DataInputStream& in) {
  MapRef r;
  r.layer = in.readShort();
  r.column = in.readShort();
  r.section = in.readShort();
  r.node = in.readShort();
  return r;
}

MapArea readArea(midp::DataInputStream& in) {
  MapArea a;
  a.id = in.readInt();
  a.minX = fixed(in);
  a.minY = fixed(in);
  a.maxX = fixed(in);
  a.maxY = fixed(in);
  return a;
}

MapSound readSound(midp::DataInputStream& in) {
  MapSound s;
  s.sound = in.readInt();
  s.position.x = fixed(in);
  s.position.y = fixed(in);
  s.position.z = fixed(in);
  return s;
}

}  // namespace

void SkyrendMap::loadTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    midp::ReferenceCountedPointer<midp::InputStream> file(
        midp::Class::getResourceAsStream(newGameString("maptables.bin")));
    if (!file) {
      std::fprintf(stderr, "ostrel: нет таблиц карт maptables.bin — все их значения 0\n");
      return;
    }
    midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(file));
    midp::array<int>* tables[6] = {&RES_LOOKUP_ARRAY,  &LEVEL_DATA_LOOKUP_ARRAY, &MATERIAL_TABLE,
                                   &OBJECT_TYPE_TABLE, &POPUP_STRING_TABLE,      &CUTSCENE_TABLE};
    for (auto* table : tables) {
      const int count = in->readUnsignedShort();
      for (int i = 0; i < count && !in->eofExceptionThrown(); ++i) {
        const int v = in->readInt();
        if (i < table->length && !in->eofExceptionThrown()) (*table)[i] = v;
      }
    }
    if (in->eofExceptionThrown()) std::fprintf(stderr, "ostrel: таблицы карт обрываются — остальное 0\n");
  });
}

// ---- MapPalette

MapPalette::MapPalette(int resourceId, int modelSet) : resource_(resourceId), modelSet_(modelSet) {
  midp::ReferenceCountedPointer<midp::InputStream> in(ResourceManager::loadBinaryFile(resourceId));
  if (!in) return;
  midp::array<m3g::Object3D*> roots = m3g::Loader::load(in);
  for (int i = 0; i < roots.length; ++i) {
    if (m3g::Node* node = m3g::m3g_cast<m3g::Node>(roots[i])) {
      const int id = node->getUserID();
      pieces_.emplace_back(id > 0 ? id : i, midp::ReferenceCountedPointer<m3g::Node>(node));
    }
    midp::DECREF(roots[i]);
  }
}

m3g::Node* MapPalette::getSharedNode(int piece) const {
  for (auto const& [number, node] : pieces_)
    if (number == piece) return node;
  return nullptr;
}

m3g::Node* MapPalette::createUniqueNode(int piece) {
  m3g::Node* model = playerLevelHooks().pieceTemplate(this, piece);
  if (model == nullptr) model = getSharedNode(piece);
  return model ? m3g::m3g_cast<m3g::Node>(model->duplicate()) : nullptr;
}

// ---- ChunkSection

void ChunkSection::readNode(midp::DataInputStream& in, MapPalette* palette, bool playerLevel) {
  const uint32_t word = static_cast<uint32_t>(in.readInt());
  const bool mirror = (word & 0x40000000u) != 0;
  const int piece = static_cast<int>(word & ~0x40000000u);
  const float x = fixed(in), y = fixed(in), z = fixed(in);
  const bool shared = in.readUnsignedByte() != 0;
  if (in.readUnsignedByte() == 1) {
    ChunkRunnerVision h;
    h.type = in.readUnsignedByte();
    h.minX = fixed(in);
    h.minY = fixed(in);
    h.maxX = fixed(in);
    h.maxY = fixed(in);
    highlights.push_back(h);
  }
  if (in.eofExceptionThrown()) return;
  midp::ReferenceCountedPointer<m3g::Node> node;
  if (palette != nullptr) {
    // A shared piece can be placed once only (a node has one parent): later ones are copies.
    m3g::Node* own = shared ? palette->getSharedNode(piece) : nullptr;
    if (own != nullptr && own->getParent() == nullptr && !playerLevel)
      node = own;
    else
      node = palette->createUniqueNode(piece);
  }
  if (node) {
    node->setTranslation(x, y, z);
    if (group) group->addChild(node);
    if (mirror && playerLevel) playerLevelHooks().mirrorPiece(node);
  } else if (palette != nullptr) {
    palette->noteMissing(piece);
  }
  nodes.push_back(node);
  pieces.push_back(piece);
  mirrored.push_back(mirror);
}

// ---- SkyrendMap

SkyrendMap::SkyrendMap(int levelIndex) : level_(levelIndex) { loadTables(); }

SkyrendMap::~SkyrendMap() {
  for (int i = 0; i < shapes_.length; ++i) midp::DECREF(shapes_[i]);
}

bool SkyrendMap::loadMap(int resource, m3g::World* world) {
  midp::ReferenceCountedPointer<midp::InputStream> in(playerLevelHooks().playerMap());
  if (!in) in = ResourceManager::loadBinaryFile(resource);
  if (!in) {
    std::fprintf(stderr, "ostrel: карты %d нет — уровень пуст\n", resource);
    return false;
  }
  midp::ReferenceCountedPointer<midp::DataInputStream> data(new midp::DataInputStream(in));
  return read(*data, world, playerLevelHooks().playerLevelPlaying());
}

bool SkyrendMap::loadMap(midp::InputStream* source, m3g::World* world) {
  midp::ReferenceCountedHardReference guard(source);
  if (source == nullptr) return false;
  midp::ReferenceCountedPointer<midp::DataInputStream> data(new midp::DataInputStream(source));
  return read(*data, world, playerLevelHooks().playerLevelPlaying());
}

bool SkyrendMap::read(midp::DataInputStream& in, m3g::World* world, bool playerLevel) {
  auto cut = [&] { return in.eofExceptionThrown(); };
  // 1 header.
  paletteIndex_ = in.readInt();
  mapId_ = in.readUnsignedByte();
  modelSetIndex_ = in.readInt();
  minX_ = fixed(in);
  maxX_ = fixed(in);
  cellWidth_ = fixed(in);
  cellCount_ = in.readShort();
  // 2 strip table.
  const int entries = cellCount_ > 0 ? STRIP_COUNT * cellCount_ : 0;
  stripFirst_ = midp::array<short>(entries);
  stripEnd_ = midp::array<short>(entries);
  for (int i = 0; i < entries && !cut(); ++i) {
    stripFirst_[i] = in.readShort();
    stripEnd_[i] = in.readShort();
  }
  // 3 shapes: as many as the last strip entry ends at.
  const int shapeCount = entries > 0 && stripEnd_[entries - 1] > 0 ? stripEnd_[entries - 1] : 0;
  shapes_ = midp::array<CollShape*>(shapeCount);
  materials_.assign(shapeCount, 0);
  for (int i = 0; i < shapeCount && !cut(); ++i) {
    const float x0 = fixed(in), y0 = fixed(in), x1 = fixed(in), y1 = fixed(in);
    const int type = in.readUnsignedByte();
    materials_[i] = in.readInt() & 0xFF;
    CollShape* shape = nullptr;
    if (type == 0)
      shape = new CollOrthoHexahedron(x0, y0, CollShape::MAP_MIN_Z, x1, y1, CollShape::MAP_MAX_Z);
    else if (type == 1)
      shape = new CollOrthoRampNegX(x0, y0, CollShape::MAP_MIN_Z, x1, y1, CollShape::MAP_MAX_Z);
    else if (type == 2)
      shape = new CollOrthoRampPosX(x0, y0, CollShape::MAP_MIN_Z, x1, y1, CollShape::MAP_MAX_Z);
    INCREF(shape);
    shapes_[i] = shape;
  }
  // The palette and the graphics group; a player level's support meshes join here.
  const int paletteRes =
      paletteIndex_ >= 0 && paletteIndex_ < RES_LOOKUP_ARRAY.length ? RES_LOOKUP_ARRAY[paletteIndex_] : -1;
  palette_ = std::make_unique<MapPalette>(paletteRes, modelSetIndex_);
  graphics_ = new m3g::Group();
  if (world) world->addChild(graphics_);
  if (playerLevelHooks().playerLevelPlaying())
    playerLevelHooks().levelSupports(this, graphics_, palette_.get());
  // 4 layers > columns > sections > nodes.
  const int layerCount = in.readUnsignedByte();
  layers_.assign(cut() ? 0 : layerCount, ChunkLayer());
  for (ChunkLayer& layer : layers_) {
    const int columns = cut() ? 0 : in.readUnsignedByte();
    layer.columns.resize(columns);
    for (ChunkColumn& column : layer.columns) {
      column.box = fixedBox(in);
      const int sections = cut() ? 0 : in.readUnsignedByte();
      column.sections.resize(sections);
      for (ChunkSection& section : column.sections) {
        section.box = fixedBox(in);
        section.highlightSlots = in.readUnsignedByte();
        section.group = new m3g::Group();
        graphics_->addChild(section.group);
        const int nodes = cut() ? 0 : in.readUnsignedByte();
        for (int n = 0; n < nodes && !cut(); ++n) section.readNode(in, palette_.get(), playerLevel);
      }
    }
  }
  // The map goes on without what the copy lacks: one line for all of it.
  if (palette_->getMissingCount() > 0)
    std::fprintf(stderr, "ostrel: карта %d: %d кусков нет в палитре (ресурс %d), первый %d — пропущены\n", level_,
                 palette_->getMissingCount(), paletteRes, palette_->getFirstMissing());
  // 5 paths.
  const int pathCount = std::max<int>(0, cut() ? 0 : in.readShort());
  paths_.assign(pathCount, {});
  for (auto& path : paths_) {
    const int points = std::max<int>(0, cut() ? 0 : in.readShort());
    for (int p = 0; p < points && !cut(); ++p) {
      MapPathPoint pt;
      pt.x = in.readFloat();
      pt.y = in.readFloat();
      pt.z = in.readFloat();
      pt.action = in.readInt();
      pt.speed = in.readInt();
      path.push_back(pt);
    }
  }
  // 6, 7 fall and damage zones.
  for (auto* zones : {&fallZones_, &damageZones_}) {
    const int n = std::max<int>(0, cut() ? 0 : in.readShort());
    zones->clear();
    for (int i = 0; i < n && !cut(); ++i) zones->push_back(floatBox(in));
  }
  // 8 objects.
  const int objectCount = cut() ? 0 : in.readUnsignedShort();
  const bool multiplayer = AppEngine::getLevelData()->isMultiplayerMode();
  for (int i = 0; i < objectCount && !cut(); ++i) {
    MapObjectRecord r;
    r.type = in.readInt();
    r.position.x = fixed(in);
    r.position.y = fixed(in);
    r.position.z = fixed(in);
    r.path = in.readInt();
    r.hasRef = in.readUnsignedByte() == 1;
    if (r.hasRef) r.ref = readRef(in);
    if (cut()) break;
    objectRecords_.push_back(r);
    GameObject* object = nullptr;
    if (r.type == OBJ_BAG) {
      // Every bag, also those a chapter's record says were found: the game's progress decides
      // which show; a player level shows them all.
      auto* bag = new GameObjectCollectable(i);
      collectables_.push_back(bag);
      object = bag;
    } else if (r.type == OBJ_POLICE || r.type == OBJ_RIOT_POLICE) {
      object = new GameObjectPolice(this, i);
    } else if (r.type == OBJ_CHOPPER && multiplayer) {
      continue;  // left out of multiplayer races
    } else {
      object = new GameObject(GameObject::TYPE_NONE, i);
    }
    object->position = r.position;
    addObject(object);
  }
  // 9 starts.
  const int startCount = cut() ? 0 : in.readUnsignedByte();
  for (int i = 0; i < startCount && !cut(); ++i) {
    MapStart s;
    s.position.x = fixed(in);
    s.position.y = fixed(in);
    s.position.z = fixed(in);
    s.facing = in.readByte() < 0 ? -1 : 1;
    if (!cut()) starts_.push_back(s);
  }
  // 10 finishes: corner and size.
  const int finishCount = cut() ? 0 : in.readUnsignedByte();
  for (int i = 0; i < finishCount && !cut(); ++i) {
    CollBounds b;
    b.minX = fixed(in);
    b.minY = fixed(in);
    b.maxX = b.minX + fixed(in);
    b.maxY = b.minY + fixed(in);
    b.minZ = CollShape::MAP_MIN_Z;
    b.maxZ = CollShape::MAP_MAX_Z;
    if (!cut()) finishes_.push_back(b);
  }
  // 11 checkpoints: trigger box and dish.
  const int checkpointCount = cut() ? 0 : in.readUnsignedByte();
  for (int i = 0; i < checkpointCount && !cut(); ++i) {
    const float x0 = fixed(in), y0 = fixed(in), x1 = fixed(in), y1 = fixed(in);
    const MapRef dish = readRef(in);
    if (cut()) break;
    auto* cp = new GameObjectCheckpoint(i);
    cp->setCollShape(new CollOrthoHexahedron(x0, y0, CollShape::MAP_MIN_Z, x1, y1, CollShape::MAP_MAX_Z));
    cp->position = MathVector((x0 + x1) / 2, y0, 0.0f);
    cp->setObjectNode(resolveNode(dish));
    checkpoints_.push_back(cp);
    addObject(cp);
  }
  // 12 … 14 sound and music markers.
  for (auto* list : {&ambient_, &oneShots_, &music_}) {
    const int n = cut() ? 0 : in.readUnsignedShort();
    for (int i = 0; i < n && !cut(); ++i) {
      MapSound s = readSound(in);
      if (!cut()) list->push_back(s);
    }
  }
  // 15 zip lines.
  const int zipCount = cut() ? 0 : in.readUnsignedByte();
  for (int i = 0; i < zipCount && !cut(); ++i) {
    MapZipLine z;
    z.x1 = fixed(in);
    z.y1 = fixed(in);
    z.x2 = fixed(in);
    z.y2 = fixed(in);
    z.endOffset = fixed(in);
    if (!cut()) zipLines_.push_back(z);
  }
  // 16, 17 popups and cutscene triggers.
  for (auto* list : {&popups_, &cutscenes_}) {
    const int n = std::max<int>(0, cut() ? 0 : in.readShort());
    for (int i = 0; i < n && !cut(); ++i) {
      MapArea a = readArea(in);
      if (!cut()) list->push_back(a);
    }
  }
  // 18 camera animations.
  const int animCount = std::max<int>(0, cut() ? 0 : in.readShort());
  for (int i = 0; i < animCount && !cut(); ++i) {
    MapCameraAnim anim;
    anim.target = in.readUnsignedByte();
    const int steps = std::max<int>(0, cut() ? 0 : in.readShort());
    for (int s = 0; s < steps && !cut(); ++s) {
      MapCameraStep step;
      step.moveTime = in.readInt();
      step.holdTime = in.readInt();
      step.from.x = in.readFloat();
      step.from.y = in.readFloat();
      step.from.z = in.readFloat();
      step.at.x = in.readFloat();
      step.at.y = in.readFloat();
      step.at.z = in.readFloat();
      anim.steps.push_back(step);
    }
    if (!cut()) cameraAnims_.push_back(std::move(anim));
  }
  if (cut()) {
    std::fprintf(stderr, "ostrel: карта обрывается — уровень из того, что прочитано\n");
    return false;
  }
  return true;
}

void SkyrendMap::getStripRange(int strip, float x0, float x1, int& first, int& end) const {
  first = end = 0;
  if (strip < 0 || strip >= STRIP_COUNT || cellCount_ < 1 || !(cellWidth_ > 0)) return;
  if (x0 > x1) std::swap(x0, x1);
  if (x1 < minX_ || x0 > maxX_) return;
  auto cellOf = [&](float x) {
    // Bounded before the cast: a far point's cell may not fit in an int, and NaN has none.
    const float c = (x - minX_) / cellWidth_;
    if (!(c > 0)) return 0;
    return c >= static_cast<float>(cellCount_ - 1) ? cellCount_ - 1 : static_cast<int>(c);
  };
  first = std::max<int>(0, stripFirst_[strip * cellCount_ + cellOf(x0)]);
  end = std::min<int>(static_cast<uint16_t>(stripEnd_[strip * cellCount_ + cellOf(x1)]), shapes_.length);
}

bool SkyrendMap::intersects(MathLine const& line, int strip, float& t, int mode) const {
  int first = 0, end = 0;
  getStripRange(strip, line.from.x, line.to.x, first, end);
  bool hit = false;
  float best = 2.0f;
  for (int i = first; i < end; ++i) {
    float ti = 0;
    if (shapes_[i] && shapes_[i]->intersects(line, ti) && ti < best) {
      best = ti;
      hit = true;
      if (mode == 1) break;
    }
  }
  if (hit) t = best;
  return hit;
}

m3g::Node* SkyrendMap::resolveNode(MapRef const& ref) const {
  if (ref.layer < 0 || ref.layer >= static_cast<int>(layers_.size())) return nullptr;
  auto const& columns = layers_[ref.layer].columns;
  if (ref.column < 0 || ref.column >= static_cast<int>(columns.size())) return nullptr;
  auto const& sections = columns[ref.column].sections;
  if (ref.section < 0 || ref.section >= static_cast<int>(sections.size())) return nullptr;
  auto const& nodes = sections[ref.section].nodes;
  return ref.node >= 0 && ref.node < static_cast<int>(nodes.size()) ? static_cast<m3g::Node*>(nodes[ref.node])
                                                                      : nullptr;
}

ChunkRunnerVision const* SkyrendMap::resolveHighlight(MapRef const& ref) const {
  if (ref.layer < 0 || ref.layer >= static_cast<int>(layers_.size())) return nullptr;
  auto const& columns = layers_[ref.layer].columns;
  if (ref.column < 0 || ref.column >= static_cast<int>(columns.size())) return nullptr;
  auto const& sections = columns[ref.column].sections;
  if (ref.section < 0 || ref.section >= static_cast<int>(sections.size())) return nullptr;
  auto const& h = sections[ref.section].highlights;
  return ref.node >= 0 && ref.node < static_cast<int>(h.size()) ? &h[ref.node] : nullptr;
}

void SkyrendMap::addObject(GameObject* object) {
  if (object == nullptr) return;
  objects_.emplace_back(object);
}

void SkyrendMap::removeObject(GameObject* object) {
  std::erase(collectables_, object);
  std::erase(culled_, object);
  std::erase(checkpoints_, object);
  std::erase_if(objects_, [&](auto const& o) { return o == object; });
}

void SkyrendMap::addCullObject(GameObjectCulledGraphic* graphic) {
  if (graphic == nullptr) return;
  culled_.push_back(graphic);
  addObject(graphic);
}

int SkyrendMap::getModelId(int slot) const {
  // The model sets' own figures are not known here: every set runs with the first asset model.
  (void)slot;
  return 0;
}

int SkyrendMap::getUniqueGameObjectID(GameObject const* object) const {
  return object ? (level_ << 16 | (object->getID() & 0xFFFF)) : -1;
}

bool SkyrendMap::singlePlayerCheckpointActivated() const {
  for (GameObjectCheckpoint const* cp : checkpoints_)
    if (cp->isCheckpointActive()) return true;
  return false;
}

bool SkyrendMap::boxInView(CollBounds const& b, MathFrustum const& frustum) {
  // In view when a corner lands on the screen, or the box spans the view (its corners fall on
  // both sides of it, or it holds the eye).
  MathVector const& eye = frustum.getFocalPoint();
  if (eye.x >= b.minX && eye.x <= b.maxX && eye.y >= b.minY && eye.y <= b.maxY && eye.z >= b.minZ && eye.z <= b.maxZ)
    return true;
  bool left = false, right = false, above = false, below = false;
  int inDepth = 0;
  for (int i = 0; i < 8; ++i) {
    const MathVector c((i & 1) ? b.maxX : b.minX, (i & 2) ? b.maxY : b.minY, (i & 4) ? b.maxZ : b.minZ);
    float fx = 0, fy = 0;
    if (!frustum.getScreenPositionFractionNoZCheck(c, fx, fy)) continue;
    const float depth = (c - eye).dot(frustum.getForward());
    if (depth > frustum.getFar()) continue;
    ++inDepth;
    if (fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1 && depth >= frustum.getNear()) return true;
    left |= fx < 0;
    right |= fx > 1;
    above |= fy < 0;
    below |= fy > 1;
  }
  return inDepth > 0 && ((left && right) || (above && below));
}

void SkyrendMap::cullView(MathFrustum const& frustum) {
  for (ChunkLayer& layer : layers_)
    for (ChunkColumn& column : layer.columns) {
      column.visible = boxInView(column.box, frustum);
      for (ChunkSection& section : column.sections) {
        section.visible = column.visible && boxInView(section.box, frustum);
        if (section.group) section.group->setRenderingEnable(section.visible);
      }
    }
  culledFrustum_ = frustum;
  haveFrustum_ = true;
}

void SkyrendMap::updateObjectCulling(int screen) {
  (void)screen;  // one view per map here
  for (GameObjectCulledGraphic* g : culled_) g->setVisible(!haveFrustum_ || boxInView(g->getBounds(), culledFrustum_));
}

int SkyrendMap::getVisibleColumnCount() const {
  int n = 0;
  for (ChunkLayer const& layer : layers_)
    for (ChunkColumn const& column : layer.columns) n += column.visible ? 1 : 0;
  return n;
}
