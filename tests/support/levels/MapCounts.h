#pragma once
// The length of every list of a chapter map in file order, as the game read it and as the codec did:
// equal when both read the same map alike.
#include <cstddef>
#include <vector>

#include "editor/Level.h"
#include "game/SkyrendMap.h"

namespace levelsupport {

inline std::vector<size_t> gameCounts(SkyrendMap& m) {
  std::vector<size_t> c = {static_cast<size_t>(m.getStripFirst().length), static_cast<size_t>(m.getShapes().length),
                           m.getLayers().size()};
  for (ChunkLayer const& layer : m.getLayers()) {
    c.push_back(layer.columns.size());
    for (ChunkColumn const& column : layer.columns) {
      c.push_back(column.sections.size());
      for (ChunkSection const& section : column.sections) c.push_back(section.nodes.size());
    }
  }
  c.push_back(m.getPaths().size());
  for (auto const& path : m.getPaths()) c.push_back(path.size());
  for (size_t n : {m.getFallZones().size(), m.getDamageZones().size(), m.getObjectRecords().size(),
                   m.getStarts().size(), m.getFinishes().size(), m.getCheckpoints().size(), m.getAmbientSounds().size(),
                   m.getOneShotSounds().size(), m.getMusicCues().size(), m.getZipLines().size(), m.getPopups().size(),
                   m.getCutsceneTriggers().size(), m.getCameraAnims().size()})
    c.push_back(n);
  for (MapCameraAnim const& anim : m.getCameraAnims()) c.push_back(anim.steps.size());
  return c;
}

inline std::vector<size_t> codecCounts(port::editor::Map const& m) {
  std::vector<size_t> c = {m.strips.size(), m.shapes.size(), m.layers.size()};
  for (port::editor::Layer const& layer : m.layers) {
    c.push_back(layer.columns.size());
    for (port::editor::Column const& column : layer.columns) {
      c.push_back(column.sections.size());
      for (port::editor::Section const& section : column.sections) c.push_back(section.nodes.size());
    }
  }
  c.push_back(m.paths.size());
  for (auto const& path : m.paths) c.push_back(path.size());
  for (size_t n : {m.fallZones.size(), m.damageZones.size(), m.objects.size(), m.starts.size(), m.finishes.size(),
                   m.checkpoints.size(), m.ambientSounds.size(), m.oneShotSounds.size(), m.musicCues.size(),
                   m.zipLines.size(), m.popups.size(), m.cutsceneTriggers.size(), m.cameraAnims.size()})
    c.push_back(n);
  for (port::editor::CameraAnim const& anim : m.cameraAnims) c.push_back(anim.steps.size());
  return c;
}

}  // namespace levelsupport
