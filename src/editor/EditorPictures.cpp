// Pictures on the map view: textures from the preview folder, the piece pictures by depth and
// shapes tiled with their cover piece's front face.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/EditorApp.h"
#include "editor/MapUnits.h"
#include "gfx/png/Png.h"
#include "ui/Widgets.h"

namespace port::editor {

namespace {

ImTextureRef textureRef(SDL_Texture* t) { return ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<intptr_t>(t))); }

// The part of the polygon where f is not negative.
std::vector<CoverVertex> clip(std::vector<CoverVertex> const& poly, auto&& f) {
  std::vector<CoverVertex> out;
  for (size_t i = 0; i < poly.size(); ++i) {
    const CoverVertex& a = poly[i];
    const CoverVertex& b = poly[(i + 1) % poly.size()];
    const float fa = f(a), fb = f(b);
    if (fa >= 0) out.push_back(a);
    if ((fa > 0 && fb < 0) || (fa < 0 && fb > 0)) {
      const float t = fa / (fa - fb);
      out.push_back(CoverVertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0, 0});
    }
  }
  return out;
}

}  // namespace

std::vector<std::vector<CoverVertex>> coverTiling(Shape const& shape, Editor::PieceFace const& face) {
  const float minX = units(shape.minX), minY = units(shape.minY), maxX = units(shape.maxX), maxY = units(shape.maxY);
  const float faceW = std::max(face.frontMaxX - face.frontMinX, 0.01f);
  const float faceH = std::max(face.frontMaxY - face.frontMinY, 0.01f);
  const float colStep = std::max(faceW, 0.25f);
  const float rowStep = face.topY - face.frontMinY >= 0.25f ? face.topY - face.frontMinY : std::max(faceH, 0.25f);
  const int cols = std::max(1, static_cast<int>(std::ceil((maxX - minX) / colStep - 0.0001f)));
  const int rows = std::max(1, static_cast<int>(std::ceil((maxY - minY) / rowStep - 0.0001f)));
  std::vector<std::vector<CoverVertex>> cells;
  if (static_cast<long>(cols) * rows > 2000) return cells;
  const float w = maxX - minX, h = maxY - minY;
  // On or below the ramp's slope.
  auto slope = [&](CoverVertex const& v) {
    if (shape.type == 1) return (maxY - (v.x - minX) * (w > 0 ? h / w : 0)) - v.y;
    return (minY + (v.x - minX) * (w > 0 ? h / w : 0)) - v.y;
  };
  for (int c = 0; c < cols; ++c) {
    const float x = minX + static_cast<float>(c) * colStep;
    const float right = std::min({x + faceW, x + colStep, maxX});
    for (int r = 0; r < rows; ++r) {
      const float t = maxY - static_cast<float>(r) * rowStep;
      const float p = t + (face.frontMaxY - face.topY);
      const float bottom = std::max({t - rowStep, minY, p - faceH});
      const float top = r == 0 && shape.type == 0 ? std::min(p, maxY + 2.5f) : t;
      std::vector<CoverVertex> poly = {{x, bottom, 0, 0}, {right, bottom, 0, 0}, {right, top, 0, 0}, {x, top, 0, 0}};
      if (shape.type == 1 || shape.type == 2) poly = clip(poly, slope);
      if (poly.size() < 3) continue;
      for (CoverVertex& v : poly) {
        v.u = std::clamp((v.x - x) / faceW, 0.0f, 1.0f);
        v.v = std::clamp((p - v.y) / faceH, 0.0f, 1.0f);
      }
      cells.push_back(std::move(poly));
    }
  }
  return cells;
}

SDL_Texture* Editor::loadTexture(const std::string& path, ImVec2* size) {
  std::vector<uint8_t> bytes;
  gfx::Image image;
  if (renderer == nullptr || !readCacheFile(path, &bytes) ||
      !gfx::decodePNG(bytes.data(), static_cast<unsigned long>(bytes.size()), image, false))
    return nullptr;
  SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
  if (t == nullptr) return nullptr;
  if (SDL_UpdateTexture(t, nullptr, image.pixels.data(), image.width * 4) != 0) {
    SDL_DestroyTexture(t);
    return nullptr;
  }
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  if (size != nullptr) *size = ImVec2(static_cast<float>(image.width), static_cast<float>(image.height));
  return t;
}

namespace {

// A picture of the preview folder by piece, loaded once (a failure too) and never while the
// picture job writes them.
bool cachedTexture(Editor& e, std::map<int, std::pair<SDL_Texture*, ImVec2>>& cache, int piece, const char* suffix,
                   SDL_Texture** texture, ImVec2* size) {
  auto it = cache.find(piece);
  if (it == cache.end()) {
    if (e.pieces.jobPid != 0) return false;
    ImVec2 got{0, 0};
    SDL_Texture* t = e.loadTexture(e.pieces.dir + "/" + std::to_string(piece) + suffix, &got);
    it = cache.emplace(piece, std::make_pair(t, got)).first;
  }
  if (it->second.first == nullptr) return false;
  *texture = it->second.first;
  if (size != nullptr) *size = it->second.second;
  return true;
}

}  // namespace

bool Editor::frontTexture(int piece, SDL_Texture** texture, ImVec2* size) {
  return cachedTexture(*this, pieces.frontImages, piece, ".front.png", texture, size);
}

bool Editor::pieceTexture(int piece, SDL_Texture** texture, ImVec2* size) {
  return cachedTexture(*this, pieces.images, piece, ".png", texture, size);
}

void Editor::pieceImage(int piece, float width, float height) {
  SDL_Texture* texture = nullptr;
  ImVec2 size{0, 0};
  if (pieceTexture(piece, &texture, &size) && size.x > 0 && size.y > 0) {
    const float k = std::min(width / size.x, height / size.y);
    ImGui::Image(textureRef(texture), ImVec2(size.x * k, size.y * k));
  } else {
    ImGui::TextDisabled("%s", pieces.jobPid != 0 ? tr("previews are being made…", "превью готовятся…") : tr("no preview", "превью нет"));
  }
  auto box = pieces.boxes.find(piece);
  if (box != pieces.boxes.end()) {
    const auto& b = box->second;
    ImGui::TextDisabled("%.1f × %.1f × %.1f", b[3] - b[0], b[4] - b[1], b[5] - b[2]);
  }
}

void Editor::previewProgress(float width) {
  ImGui::PushFont(nullptr, 13 * uiScale);
  char text[96];
  float fraction = 0;
  if (pieces.total > 0) {
    fraction = std::clamp(static_cast<float>(pieces.done) / static_cast<float>(pieces.total), 0.0f, 1.0f);
    std::snprintf(text, sizeof text, tr("piece previews: %d of %d", "картинки кусков: %d из %d"), pieces.done, pieces.total);
  } else {
    std::snprintf(text, sizeof text, "%s", tr("piece previews are being made…", "картинки кусков готовятся…"));
  }
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, qmui::Color(0xffee5169));
  ImGui::ProgressBar(fraction, ImVec2(width * uiScale, 0), text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void Editor::drawPieceViews(ImDrawList* dl) {
  struct Item {
    float depth;
    int piece;
    bool flipped;
    ImVec2 p0, p1;
  };
  std::vector<Item> items;
  const ImVec2 end(view.canvasPos.x + view.canvasSize.x, view.canvasPos.y + view.canvasSize.y);
  for (const Layer& layer : doc.map.layers)
    for (const Column& column : layer.columns)
      for (const Section& section : column.sections)
        for (const Node& node : section.nodes) {
          auto box = pieces.boxes.find(node.piece);
          if (box == pieces.boxes.end()) continue;
          float b[6] = {};
          nodeBox(node, b);
          const float x = units(node.x), y = units(node.y);
          const ImVec2 p0 = view.toScreen(x + b[0], y + b[4]), p1 = view.toScreen(x + b[3], y + b[1]);
          if (p0.x > end.x || p0.y > end.y || p1.x < view.canvasPos.x || p1.y < view.canvasPos.y) continue;
          items.push_back({units(node.z) + (box->second[2] + box->second[5]) / 2, node.piece, node.flipped, p0, p1});
        }
  std::stable_sort(items.begin(), items.end(), [](Item const& a, Item const& b) { return a.depth < b.depth; });
  for (Item const& item : items) {
    auto it = pieces.viewImages.find(item.piece);
    if (it == pieces.viewImages.end()) {
      if (pieces.jobPid != 0) continue;
      ImVec2 size{0, 0};
      SDL_Texture* t = loadTexture(pieces.dir + "/" + std::to_string(item.piece) + ".view.png", &size);
      it = pieces.viewImages.emplace(item.piece, std::make_pair(t, size)).first;
    }
    if (it->second.first == nullptr) continue;
    dl->AddImage(textureRef(it->second.first), item.p0, item.p1, item.flipped ? ImVec2(1, 0) : ImVec2(0, 0),
                 item.flipped ? ImVec2(0, 1) : ImVec2(1, 1), 0xffffffff);
  }
}

// Draws the shape tiled with its cover piece; false when it is drawn plainly.
bool drawCover(Editor& e, ImDrawList* dl, Shape const& shape) {
  if (shape.material < 256) return false;
  const int piece = shape.material >> 8;
  auto face = e.pieces.faces.find(piece);
  SDL_Texture* texture = nullptr;
  if (face == e.pieces.faces.end() || !face->second.hasFront || !e.frontTexture(piece, &texture, nullptr)) return false;
  const auto cells = coverTiling(shape, face->second);
  if (cells.empty()) return false;
  if (dl == nullptr) return true;  // only asked
  dl->PushTexture(textureRef(texture));
  for (auto const& cell : cells) {
    const int n = static_cast<int>(cell.size());
    dl->PrimReserve((n - 2) * 3, n);
    const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (CoverVertex const& v : cell) dl->PrimWriteVtx(e.view.toScreen(v.x, v.y), ImVec2(v.u, v.v), 0xffffffff);
    for (int i = 1; i + 1 < n; ++i) {
      dl->PrimWriteIdx(base);
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 1));
    }
  }
  dl->PopTexture();
  return true;
}

}  // namespace port::editor
