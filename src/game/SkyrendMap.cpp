#include "game/SkyrendMap.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/MapLayout.h"
#include "game/ResourceManager.h"
#include "runtime/core/Class.h"
#include "runtime/stream/DataStream.h"
#include "scene3d/Cast.h"
#include "scene3d/Loader.h"
#include "scene3d/Mesh.h"
#include "platform/log/Print.h"

midp::array<int> SkyrendMap::RES_LOOKUP_ARRAY(RES_LOOKUP_SIZE);
midp::array<int> SkyrendMap::LEVEL_DATA_LOOKUP_ARRAY(MODEL_SET_SIZE);
midp::array<int> SkyrendMap::MATERIAL_TABLE(MATERIAL_SIZE);
midp::array<int> SkyrendMap::OBJECT_TYPE_TABLE(OBJECT_TYPE_SIZE);
midp::array<int> SkyrendMap::POPUP_STRING_TABLE(POPUP_STRING_SIZE);
midp::array<int> SkyrendMap::CUTSCENE_TABLE(CUTSCENE_SIZE);

namespace {

constexpr float kFixed = 65536.0f;

float fixed(int32_t v) { return static_cast<float>(v) / kFixed; }

CollBounds boxOf(int32_t const (&b)[6]) {
  CollBounds box;
  box.minX = fixed(b[0]);
  box.minY = fixed(b[1]);
  box.minZ = fixed(b[2]);
  box.maxX = fixed(b[3]);
  box.maxY = fixed(b[4]);
  box.maxZ = fixed(b[5]);
  return box;
}

CollBounds boxOf(float const (&b)[6]) {
  CollBounds box;
  box.minX = b[0];
  box.minY = b[1];
  box.minZ = b[2];
  box.maxX = b[3];
  box.maxY = b[4];
  box.maxZ = b[5];
  return box;
}

MapRef refOf(maplayout::MapNodeRef const& r) { return MapRef{r.layer, r.column, r.section, r.node}; }

}  // namespace

void SkyrendMap::loadTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    midp::ReferenceCountedPointer<midp::InputStream> file(
        midp::Class::getResourceAsStream(newGameString("maptables.bin")));
    if (!file) {
      port::log::print("ostrel: нет таблиц карт maptables.bin — все их значения 0\n");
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
    if (in->eofExceptionThrown()) port::log::print("ostrel: таблицы карт обрываются — остальное 0\n");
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

void ChunkSection::placeNode(maplayout::MapNode const& record, MapPalette* palette, bool playerLevel) {
  const bool mirror = (record.word & 0x40000000u) != 0;
  const int piece = static_cast<int>(record.word & ~0x40000000u);
  const float x = fixed(record.x), y = fixed(record.y), z = fixed(record.z);
  const bool shared = record.shared != 0;
  if (record.hasHighlight == 1) {
    ChunkRunnerVision h;
    h.type = record.highlightType;
    h.minX = fixed(record.highlightBox[0]);
    h.minY = fixed(record.highlightBox[1]);
    h.maxX = fixed(record.highlightBox[2]);
    h.maxY = fixed(record.highlightBox[3]);
    highlights.push_back(h);
  }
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
    port::log::print("ostrel: карты %d нет — уровень пуст\n", resource);
    return false;
  }
  return read(*in, world, playerLevelHooks().playerLevelPlaying());
}

bool SkyrendMap::loadMap(midp::InputStream* source, m3g::World* world) {
  midp::ReferenceCountedHardReference guard(source);
  if (source == nullptr) return false;
  return read(*source, world, playerLevelHooks().playerLevelPlaying());
}

void SkyrendMap::beginGraphics(m3g::World* world) {
  if (palette_) return;
  const int paletteRes =
      paletteIndex_ >= 0 && paletteIndex_ < RES_LOOKUP_ARRAY.length ? RES_LOOKUP_ARRAY[paletteIndex_] : -1;
  palette_ = std::make_unique<MapPalette>(paletteRes, modelSetIndex_);
  graphics_ = new m3g::Group();
  if (world) world->addChild(graphics_);
  if (playerLevelHooks().playerLevelPlaying())
    playerLevelHooks().levelSupports(this, graphics_, palette_.get());
}

// The map's runtime world from the walk's fields, in file order.
class SkyrendMap::Reader : public maplayout::MapVisitor {
 public:
  Reader(SkyrendMap& map, m3g::World* world, bool playerLevel) : m_(map), world_(world), playerLevel_(playerLevel) {}

  // The strip table and the shapes take their whole counts, as lookups index them by the cell
  // count; the rest sets aside only the room the bytes left can fill.
  void count(maplayout::MapList list, int n, int room) {
    using maplayout::MapList;
    const int size = n > 0 ? n : 0;
    const auto reserved = static_cast<size_t>(room);
    switch (list) {
      case MapList::strips:
        m_.stripFirst_ = midp::array<short>(size);
        m_.stripEnd_ = midp::array<short>(size);
        break;
      case MapList::shapes:
        m_.shapes_ = midp::array<CollShape*>(size);
        m_.materials_.assign(static_cast<size_t>(size), 0);
        break;
      case MapList::layers:
        // The palette comes before the graphics it places.
        m_.beginGraphics(world_);
        m_.layers_.reserve(reserved);
        break;
      case MapList::columns: m_.layers_.emplace_back().columns.reserve(reserved); break;
      case MapList::sections: m_.layers_.back().columns.back().sections.reserve(reserved); break;
      case MapList::points: m_.paths_.emplace_back().reserve(reserved); break;
      case MapList::objects: multiplayer_ = AppEngine::getLevelData()->isMultiplayerMode(); break;
      default: break;
    }
  }
  void header(maplayout::MapHeader const& h) {
    m_.paletteIndex_ = h.paletteIndex;
    m_.mapId_ = h.mapId;
    m_.modelSetIndex_ = h.modelSetIndex;
    m_.minX_ = fixed(h.minX);
    m_.maxX_ = fixed(h.maxX);
    m_.cellWidth_ = fixed(h.cellWidth);
    m_.cellCount_ = h.cellCount;
  }
  void strip(int i, int16_t first, int16_t end) {
    m_.stripFirst_[i] = first;
    m_.stripEnd_[i] = end;
  }
  void shape(int i, maplayout::MapShape const& s) {
    const float x0 = fixed(s.minX), y0 = fixed(s.minY), x1 = fixed(s.maxX), y1 = fixed(s.maxY);
    m_.materials_[static_cast<size_t>(i)] = s.material & 0xFF;
    CollShape* shape = nullptr;
    if (s.type == 0)
      shape = new CollOrthoHexahedron(x0, y0, CollShape::MAP_MIN_Z, x1, y1, CollShape::MAP_MAX_Z);
    else if (s.type == 1)
      shape = new CollOrthoRampNegX(x0, y0, CollShape::MAP_MIN_Z, x1, y1, CollShape::MAP_MAX_Z);
    else if (s.type == 2)
      shape = new CollOrthoRampPosX(x0, y0, CollShape::MAP_MIN_Z, x1, y1, CollShape::MAP_MAX_Z);
    INCREF(shape);
    m_.shapes_[i] = shape;
  }
  void column(int32_t const (&box)[6]) { m_.layers_.back().columns.emplace_back().box = boxOf(box); }
  void section(int32_t const (&box)[6], uint8_t slots) {
    ChunkSection& section = m_.layers_.back().columns.back().sections.emplace_back();
    section.box = boxOf(box);
    section.highlightSlots = slots;
    section.group = new m3g::Group();
    m_.graphics_->addChild(section.group);
  }
  void node(maplayout::MapNode const& n) {
    m_.layers_.back().columns.back().sections.back().placeNode(n, m_.palette_.get(), playerLevel_);
  }
  void point(maplayout::MapPoint const& p) {
    m_.paths_.back().push_back(MapPathPoint{p.x, p.y, p.z, p.action, p.speed});
  }
  void zone(maplayout::MapList list, float const (&z)[6]) {
    (list == maplayout::MapList::fallZones ? m_.fallZones_ : m_.damageZones_).push_back(boxOf(z));
  }
  void object(int i, maplayout::MapObject const& o) {
    MapObjectRecord r;
    r.type = o.type;
    r.position = MathVector(fixed(o.x), fixed(o.y), fixed(o.z));
    r.path = o.path;
    r.hasRef = o.hasRef == 1;
    if (r.hasRef) r.ref = refOf(o.ref);
    m_.objectRecords_.push_back(r);
    GameObject* object = nullptr;
    if (r.type == OBJ_BAG) {
      // Every bag, also those a chapter's record says were found: the game's progress decides
      // which show; a player level shows them all.
      auto* bag = new GameObjectCollectable(i);
      m_.collectables_.push_back(bag);
      object = bag;
    } else if (r.type == OBJ_POLICE || r.type == OBJ_RIOT_POLICE) {
      object = new GameObjectPolice(&m_, i);
    } else if (r.type == OBJ_CHOPPER && multiplayer_) {
      return;  // left out of multiplayer races
    } else {
      object = new GameObject(GameObject::TYPE_NONE, i);
    }
    object->position = r.position;
    m_.addObject(object);
  }
  void start(int32_t x, int32_t y, int32_t z, int8_t facing) {
    MapStart s;
    s.position = MathVector(fixed(x), fixed(y), fixed(z));
    s.facing = facing < 0 ? -1 : 1;
    m_.starts_.push_back(s);
  }
  // Corner and size.
  void finish(int32_t const (&f)[4]) {
    CollBounds b;
    b.minX = fixed(f[0]);
    b.minY = fixed(f[1]);
    b.maxX = b.minX + fixed(f[2]);
    b.maxY = b.minY + fixed(f[3]);
    b.minZ = CollShape::MAP_MIN_Z;
    b.maxZ = CollShape::MAP_MAX_Z;
    m_.finishes_.push_back(b);
  }
  // Trigger box and dish.
  void checkpoint(int32_t const (&box)[4], maplayout::MapNodeRef const& dish) {
    const float x0 = fixed(box[0]), y0 = fixed(box[1]), x1 = fixed(box[2]), y1 = fixed(box[3]);
    auto* cp = new GameObjectCheckpoint(static_cast<int>(m_.checkpoints_.size()));
    cp->setCollShape(new CollOrthoHexahedron(x0, y0, CollShape::MAP_MIN_Z, x1, y1, CollShape::MAP_MAX_Z));
    cp->position = MathVector((x0 + x1) / 2, y0, 0.0f);
    cp->setObjectNode(m_.resolveNode(refOf(dish)));
    m_.checkpoints_.push_back(cp);
    m_.addObject(cp);
  }
  void sound(maplayout::MapList list, int32_t id, int32_t x, int32_t y, int32_t z) {
    using maplayout::MapList;
    std::vector<MapSound>& to = list == MapList::ambientSounds   ? m_.ambient_
                                : list == MapList::oneShotSounds ? m_.oneShots_
                                                                 : m_.music_;
    MapSound s;
    s.sound = id;
    s.position = MathVector(fixed(x), fixed(y), fixed(z));
    to.push_back(s);
  }
  void zipLine(int32_t const (&z)[5]) {
    m_.zipLines_.push_back(MapZipLine{fixed(z[0]), fixed(z[1]), fixed(z[2]), fixed(z[3]), fixed(z[4])});
  }
  void area(maplayout::MapList list, int32_t id, int32_t const (&b)[4]) {
    (list == maplayout::MapList::popups ? m_.popups_ : m_.cutscenes_)
        .push_back(MapArea{id, fixed(b[0]), fixed(b[1]), fixed(b[2]), fixed(b[3])});
  }
  void cameraAnim(uint8_t target) { m_.cameraAnims_.emplace_back().target = target; }
  void cameraStep(maplayout::MapCameraStepRecord const& s) {
    MapCameraStep step;
    step.moveTime = s.moveTime;
    step.holdTime = s.holdTime;
    step.from = MathVector(s.from[0], s.from[1], s.from[2]);
    step.at = MathVector(s.at[0], s.at[1], s.at[2]);
    m_.cameraAnims_.back().steps.push_back(step);
  }

 private:
  SkyrendMap& m_;
  m3g::World* world_;
  const bool playerLevel_;
  bool multiplayer_ = false;
};

bool SkyrendMap::read(midp::InputStream& in, m3g::World* world, bool playerLevel) {
  std::vector<uint8_t> bytes;
  std::vector<signed char> chunk(65536);
  for (int n; (n = in.read(chunk.data(), static_cast<int>(chunk.size()))) > 0;)
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  maplayout::MapCursor cursor(bytes.data(), bytes.size());
  Reader reader(*this, world, playerLevel);
  const maplayout::MapWalkEnd end = maplayout::walkMap(cursor, reader);
  // A map that breaks off before its graphics still gets its palette and group.
  beginGraphics(world);
  // The map goes on without what the copy lacks: one line for all of it.
  if (palette_->getMissingCount() > 0)
    port::log::print("ostrel: карта %d: %d кусков нет в палитре (ресурс %d), первый %d — пропущены\n", level_,
                     palette_->getMissingCount(), palette_->getResourceId(), palette_->getFirstMissing());
  if (end != maplayout::MapWalkEnd::complete) {
    port::log::print("ostrel: карта обрывается — уровень из того, что прочитано\n");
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
