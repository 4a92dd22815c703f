// Palette pieces: which pieces the base chapter places, the cache of their pictures and
// measurements made by a hidden child of the program, and the tables derived from them.
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "apple/files/Files.h"
#include "editor/EditorApp.h"
#include "editor/MapUnits.h"
#include "game/MapTables.h"
#include "platform/levels/LevelFile.h"
#include "platform/process/Process.h"
#include "platform/log/Print.h"

namespace port::editor {

bool readCacheFile(const std::string& path, std::vector<uint8_t>* out) {
  return platform::readRegularFile(path, 16u << 20, out);
}

namespace {

bool readWhole(const std::string& path, std::string* out) {
  std::vector<uint8_t> bytes;
  if (!readCacheFile(path, &bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

// Calls take(values) for each complete record of count numbers (integers where isInt says so)
// from the start of text; the first incomplete or malformed record ends it.
template <typename Take>
void eachRecord(const std::string& text, const std::vector<bool>& isInt, Take take) {
  const char* p = text.c_str();
  std::vector<double> values(isInt.size());
  while (true) {
    for (size_t i = 0; i < isInt.size(); ++i) {
      int used = 0;
      if (isInt[i]) {
        int v = 0;
        if (std::sscanf(p, " %d%n", &v, &used) != 1) return;
        values[i] = v;
      } else {
        float v = 0;
        if (std::sscanf(p, " %f%n", &v, &used) != 1) return;
        values[i] = v;
      }
      p += used;
    }
    take(values);
  }
}

void destroyAll(std::map<int, std::pair<SDL_Texture*, ImVec2>>* images) {
  for (auto& [piece, image] : *images)
    if (image.first != nullptr) SDL_DestroyTexture(image.first);
  images->clear();
}

template <typename Each>
void eachNode(const Map& map, Each each) {
  for (const Layer& layer : map.layers)
    for (const Column& column : layer.columns)
      for (const Section& section : column.sections)
        for (const Node& node : section.nodes) each(node);
}

}  // namespace

std::map<int, std::pair<int, uint8_t>> Editor::nodeIds(const Map& map) {
  std::map<int, std::pair<int, uint8_t>> use;
  eachNode(map, [&](const Node& node) {
    auto& entry = use[node.piece];
    ++entry.first;
    entry.second = node.shared;
  });
  return use;
}

void Editor::loadPalette() {
  std::string error;
  Map base;
  if (!platform::validPaletteName(doc.palette) || !openChapter(doc.palette, &base, &error)) base = doc.map;
  paletteUse = nodeIds(base);
  paletteMap = std::move(base);
  startPieces(paletteMap);
}

std::string Editor::cacheDir() { return files::dataDir() + "/cache"; }

std::string Editor::previewStamp() { return files::gameSource() + "\npieces 9"; }

void Editor::startPieces(const Map& map) {
  destroyAll(&pieces.images);
  destroyAll(&pieces.frontImages);
  destroyAll(&pieces.viewImages);
  pieces.boxes.clear();
  pieces.sides.clear();
  pieces.frontCoverage.clear();
  pieces.groups.clear();
  pieces.faces.clear();
  pieces.caps.clear();

  // The palette name becomes a folder name: one that could leave the cache folder gets none.
  if (!platform::validPaletteName(doc.palette)) {
    pieces.dir.clear();
    return;
  }
  const std::string cache = cacheDir();
  pieces.dir = cache + "/pieces/" + doc.palette;
  // A folder that cannot be made (a link planted at one of its names) is named in the log; the
  // job's own writes into it are refused there.
  port::files::makeFolders(pieces.dir, 0755);

  std::string ids;
  for (const auto& [piece, use] : paletteUse) {
    if (!ids.empty()) ids += ",";
    ids += std::to_string(piece);
  }
  ids += ",271,270";
  const std::string pair = std::to_string(map.paletteIndex) + "," + std::to_string(map.modelSetIndex);
  // What the job is asked; a child that refused exactly this is not asked again.
  const std::string job = previewStamp() + "\n" + pair + "\n" + ids + "\n";

  std::string stamp, refused;
  const bool valid = readWhole(pieces.dir + "/stamp", &stamp) && stamp == previewStamp() &&
                     files::stat(pieces.dir + "/done").exists;
  const bool refusedBefore = readWhole(pieces.dir + "/refused", &refused) && refused == job;
  // A process started as a preview child never starts another one.
  const bool inChild = std::getenv("OSTREL_PIECE_PREVIEWS") != nullptr;
  if (valid || refusedBefore || pieces.jobPid != 0 || paletteUse.empty() || inChild) {
    loadBoxes();
    return;
  }
  // The map's palette and model-set indices name entries of the game's tables, as the child checks.
  if (map.paletteIndex < 0 || map.paletteIndex >= ostrel_map_table_size(0) || map.modelSetIndex < 0 ||
      map.modelSetIndex >= ostrel_map_table_size(1)) {
    port::log::print("ostrel: редактор: палитра %d,%d вне таблиц\n", map.paletteIndex, map.modelSetIndex);
    loadBoxes();
    return;
  }

  port::files::removeFile(pieces.dir + "/done");
  port::files::removeFile(pieces.dir + "/refused");
  // Replaced, not written through: whatever stands under the name is not opened.
  platform::writeFile(pieces.dir + "/job", job);
  const std::vector<std::string> entries{
      "OSTREL_PIECE_PREVIEWS=" + pieces.dir,
      "OSTREL_PIECE_PALETTE=" + pair,
      "OSTREL_PIECE_IDS=" + ids,
      "OSTREL_PIECE_STAMP=" + previewStamp(),
      "OSTREL_PIECE_PARENT=" + std::to_string(::getpid()),
      "ALSOFT_DRIVERS=null",
      "SDL_VIDEODRIVER=offscreen",
      "OSTREL_WINDOW_SIZE=1024x768",
      // Left out: automation of the editor's own run must not make the child play a script or take shots.
      "OSTREL_SCRIPT",
      "OSTREL_SHOT",
      "OSTREL_SHOT_AT",
      "OSTREL_SHOT_DIR",
      "OSTREL_RECORD",
      "OSTREL_REPLAY",
  };
  std::string program = previewProgram;
  if (program.empty()) {
    program = platform::process::selfPath();
    if (program.empty()) program = argv0 != nullptr ? argv0 : "";
  }
  pieces.jobPid = static_cast<int>(platform::process::spawn({program, "--no-launcher", "--game", files::gameSource()}, entries));
  pieces.jobDir = pieces.jobPid != 0 ? pieces.dir : std::string();
  pieces.done = pieces.total = 0;
  if (pieces.jobPid == 0) port::log::print("ostrel: редактор: превью кусков не запустились\n");
}

void Editor::loadBoxes() {
  if (pieces.dir.empty()) return;
  std::string text;
  if (!readWhole(pieces.dir + "/bounds.txt", &text)) return;
  const bool I = true, F = false;
  eachRecord(text, {I, F, F, F, F, F, F}, [&](const std::vector<double>& v) {
    std::array<float, 6> box{};
    for (int i = 0; i < 6; ++i) box[i] = static_cast<float>(v[i + 1]);
    pieces.boxes[static_cast<int>(v[0])] = box;
  });
  if (readWhole(pieces.dir + "/sides.txt", &text))
    eachRecord(text, {I, F, F, F}, [&](const std::vector<double>& v) {
      pieces.sides[static_cast<int>(v[0])] = {static_cast<float>(v[1]), static_cast<float>(v[2]),
                                              static_cast<float>(v[3])};
    });
  if (readWhole(pieces.dir + "/surface.txt", &text))
    eachRecord(text, {I, F, F, F, F, I, I, I, I, F, F, F, F}, [&](const std::vector<double>& v) {
      PieceFace face;
      face.hasFront = v[5] != 0;
      face.topY = static_cast<float>(v[2]);
      face.frontMinX = static_cast<float>(v[9]);
      face.frontMinY = static_cast<float>(v[10]);
      face.frontMaxX = static_cast<float>(v[11]);
      face.frontMaxY = static_cast<float>(v[12]);
      pieces.faces[static_cast<int>(v[0])] = face;
    });
  if (readWhole(pieces.dir + "/views.txt", &text))
    eachRecord(text, {I, F}, [&](const std::vector<double>& v) {
      pieces.frontCoverage[static_cast<int>(v[0])] = static_cast<float>(v[1]);
    });

  pieces.caps.clear();
  std::map<int, std::pair<int, int>> placed;  // piece → placements, of them behind the run line
  eachNode(paletteMap, [&](const Node& node) {
    auto found = pieces.boxes.find(node.piece);
    if (found == pieces.boxes.end()) return;
    const auto& b = found->second;
    const float x = units(node.x), y = units(node.y), z = units(node.z);
    auto& count = placed[node.piece];
    ++count.first;
    if (z + b[5] < -2) ++count.second;
    if (pieces.caps.count(node.piece) != 0) return;
    if (z + b[2] > 0.5f || z + b[5] < -0.5f) return;
    for (const Shape& s : paletteMap.shapes) {
      if (s.type != 0 || s.strip != 0) continue;
      const float overlap = std::min(units(s.maxX), x + b[3]) - std::max(units(s.minX), x + b[0]);
      const float rise = (y + b[4]) - units(s.maxY);
      if (overlap >= 0.85f * (b[3] - b[0]) && rise >= -0.05f && rise <= 0.15f) {
        pieces.caps.insert(node.piece);
        break;
      }
    }
  });

  pieces.groups.clear();
  for (const auto& [piece, use] : paletteUse)
    pieces.groups[piece] = pieceGroup(piece, placed[piece].first, placed[piece].second);
}

int Editor::pieceGroup(int piece, int count, int behind) const {
  auto found = pieces.boxes.find(piece);
  if (found == pieces.boxes.end()) return 8;
  const auto& b = found->second;
  const float width = b[3] - b[0], height = b[4] - b[1], depth = b[5] - b[2];
  if (2 * behind > count) return 7;
  if (std::max(width, height) <= 3) return 6;
  if (depth <= 1) return height > 2.5f ? 3 : 4;
  if (height < 4) return 4;
  auto view = pieces.frontCoverage.find(piece);
  if (view != pieces.frontCoverage.end() && view->second >= 0 && view->second < 0.35f) return 5;
  auto sides = pieces.sides.find(piece);
  if (sides != pieces.sides.end() && sides->second[2] >= 0.7f) return 0;
  const float side = sides != pieces.sides.end() ? std::max(sides->second[0], sides->second[1]) : 0.0f;
  if (side >= 0.8f) return 1;
  return 2;
}

void Editor::stopPieces() {
  if (pieces.jobPid == 0) return;
  ::kill(pieces.jobPid, SIGKILL);
  platform::process::wait(pieces.jobPid);
  pieces.done = pieces.total = pieces.jobPid = 0;
  pieces.jobDir.clear();
}

void Editor::pollPieces(uint32_t now) {
  if (pieces.jobPid == 0) return;
  if (now - pieces.progressTick > 500) {
    pieces.progressTick = now;
    std::string text;
    int done = 0, total = 0;
    if (readWhole(pieces.jobDir + "/progress", &text) &&
        std::sscanf(text.c_str(), "%d %d", &done, &total) == 2 && total > 0) {
      pieces.done = done;
      pieces.total = total;
    }
  }
  const int status = platform::process::poll(pieces.jobPid);
  if (status == -1) return;
  pieces.done = pieces.total = pieces.jobPid = 0;
  const std::string jobDir = pieces.jobDir;
  pieces.jobDir.clear();
  // A job that failed is remembered as refused, so the same palette and pieces do not start it again.
  if (status != 0 && !files::stat(jobDir + "/done").exists) {
    std::rename((jobDir + "/job").c_str(), (jobDir + "/refused").c_str());
    port::log::print("ostrel: редактор: превью кусков не сделаны (код %d)\n", status);
  }
  platform::writeFile(jobDir + "/stamp", previewStamp());
  destroyAll(&pieces.images);
  destroyAll(&pieces.frontImages);
  destroyAll(&pieces.viewImages);
  // The palette changed while the job ran: its own job starts now.
  if (jobDir != pieces.dir) {
    startPieces(paletteMap);
    return;
  }
  loadBoxes();
}

}  // namespace port::editor
