#include "platform/overlay/Overlay.h"

#include <SDL.h>
#include <cairo.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "gfx/png/Png.h"
#include "platform/branding/Branding.h"
#include "platform/overlay/Splash.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/present/Present.h"
#include "platform/window/GLTable.h"
#include "ui/Icon.h"
#include "ui/LauncherLook.h"
#include "ui/Notifications.h"
#include "ui/Widgets.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

const char* const kVertex =
    "attribute vec2 a_pos;\nattribute vec2 a_uv;\nattribute vec4 a_col;\nuniform vec4 u_proj;\nvarying vec2 "
    "v_uv;\nvarying vec4 v_col;\nvoid main() { v_uv = a_uv; v_col = a_col; gl_Position = vec4(a_pos * "
    "u_proj.xy + u_proj.zw, 0.0, 1.0); }\n";
const char* const kFragment =
    "precision mediump float;\nvarying vec2 v_uv;\nvarying vec4 v_col;\nuniform sampler2D u_tex;\nvoid "
    "main() "
    "{ gl_FragColor = v_col * texture2D(u_tex, v_uv); }\n";

const ImU32 kBackground = IM_COL32(25, 29, 36, 255);
const char* const kMakerText = "Quillmere Team";

// Used only by the thread that presents (it holds the GL context).
ImGuiContext* s_ctx = nullptr;
bool s_failed = false;
float s_scale = 0.0f;
double s_lastTicks = 0.0;
GLuint s_program = 0;
GLint s_uniProj = -1, s_uniTex = -1, s_attrCol = -1;
GLuint s_mark = 0;
GLuint s_splashLogo = 0;
int s_splashLogoW = 0, s_splashLogoH = 0;
std::vector<unsigned char> s_pack;

std::mutex s_iconsMutex;
std::map<std::string, qmui::Icon> s_icons;  // nodes never move: toasts point into them

double performanceSeconds() { return port::clock::nowSeconds(); }
std::atomic<OverlayClock> s_clock{&performanceSeconds};
std::atomic<PreviewProgress> s_skinProgress{nullptr};
std::atomic<PreviewProgress> s_pieceProgress{nullptr};

// GL state the overlay changes that presentation does not put back itself.
struct Saved {
  GLint equationRGB = GL_FUNC_ADD, equationAlpha = GL_FUNC_ADD;
  GLint srcRGB = GL_ONE, dstRGB = GL_ZERO, srcAlpha = GL_ONE, dstAlpha = GL_ZERO;
  GLint unpack = 4, elementBuffer = 0;
  GLint scissor[4] = {0, 0, 0, 0};
};

void save(Saved& s) {
  gl.glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.equationRGB);
  gl.glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.equationAlpha);
  gl.glGetIntegerv(GL_BLEND_SRC_RGB, &s.srcRGB);
  gl.glGetIntegerv(GL_BLEND_DST_RGB, &s.dstRGB);
  gl.glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.srcAlpha);
  gl.glGetIntegerv(GL_BLEND_DST_ALPHA, &s.dstAlpha);
  gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpack);
  gl.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementBuffer);
  gl.glGetIntegerv(GL_SCISSOR_BOX, s.scissor);
}

void restore(const Saved& s) {
  gl.glBlendEquationSeparate(static_cast<GLenum>(s.equationRGB), static_cast<GLenum>(s.equationAlpha));
  gl.glBlendFuncSeparate(static_cast<GLenum>(s.srcRGB), static_cast<GLenum>(s.dstRGB),
                         static_cast<GLenum>(s.srcAlpha), static_cast<GLenum>(s.dstAlpha));
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpack);
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(s.elementBuffer));
  gl.glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
}


GLuint makeTexture(int w, int h, const void* rgba) {
  GLuint t = 0;
  gl.glGenTextures(1, &t);
  gl.glBindTexture(GL_TEXTURE_2D, t);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return t;
}

// The small mark for toasts: cairo's premultiplied pixels back to straight RGBA.
void loadMark() {
  const std::string path = brandingDir() + "logo-icon.png";
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  const cairo_format_t format = cairo_image_surface_get_format(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || w <= 0 || h <= 0 ||
      (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) {
    port::log::print("ostrel: вывод поверх игры: нет знака %s\n", path.c_str());
    cairo_surface_destroy(s);
    return;
  }
  cairo_surface_flush(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      const unsigned a = format == CAIRO_FORMAT_RGB24 ? 255u : p >> 24;
      unsigned char* o = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      if (a == 0) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      const unsigned c[3] = {(p >> 16) & 255u, (p >> 8) & 255u, p & 255u};
      for (int k = 0; k < 3; ++k) o[k] = static_cast<unsigned char>(std::min(255u, c[k] * 255u / a));
      o[3] = static_cast<unsigned char>(a);
    }
  }
  cairo_surface_destroy(s);
  s_mark = makeTexture(w, h, rgba.data());
  qmui::SetNotificationMark(s_mark);
}

// Program, GUI context, fonts and pictures; once. False (for good) when the program does not link.
constexpr const char* kShaderFailed = "вывод поверх игры: шейдер";

bool init() {
  if (s_ctx != nullptr) return true;
  if (s_failed) return false;
  s_attrCol = static_cast<GLint>(s_attrPos) - 1;
  const GLuint prog = port::gfx::linkProgram(
      kVertex, kFragment, {{s_attrPos, "a_pos"}, {s_attrUV, "a_uv"}, {static_cast<GLuint>(s_attrCol), "a_col"}},
      kShaderFailed, shellShaderCalls(), shellProgramCalls());
  if (prog == 0) {
    port::log::text("ostrel: вывод поверх игры: программа не собрана\n");
    s_failed = true;
    splash::drop();
    return false;
  }
  s_program = prog;
  s_uniProj = gl.glGetUniformLocation(prog, "u_proj");
  s_uniTex = gl.glGetUniformLocation(prog, "u_tex");

  ImGuiContext* previous = ImGui::GetCurrentContext();
  s_ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(s_ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.BackendRendererName = "ostrel_overlay_gles";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.Fonts->TexDesiredFormat = ImTextureFormat_RGBA32;

  const std::string& dir = brandingDir();
  qmui::FontFiles files;
  files.regular = dir + "fonts/ApercuPro-Regular.ttf";
  files.medium = dir + "fonts/ApercuPro-Medium.ttf";
  files.bold = dir + "fonts/ApercuPro-Bold.ttf";
  const std::string sys = launcherFont();
  if (!sys.empty()) files.fallbacks.push_back({sys, 0});
  qmui::LoadFonts(files);

  gl.glActiveTexture(GL_TEXTURE0);
  loadMark();
  port::gfx::Image logo;
  if (loadBrandingImage("logo-full.png", &logo) && logo.width > 0 && logo.height > 0) {
    s_splashLogo = makeTexture(logo.width, logo.height, logo.pixels.data());
    s_splashLogoW = logo.width;
    s_splashLogoH = logo.height;
  }
  ImGui::SetCurrentContext(previous);
  return true;
}

void serveTextures(ImDrawData* data) {
  if (data->Textures == nullptr) return;
  for (ImTextureData* tex : *data->Textures) {
    if (tex->Status == ImTextureStatus_WantCreate) {
      const GLuint id = makeTexture(tex->Width, tex->Height, tex->GetPixels());
      tex->SetTexID(static_cast<ImTextureID>(id));
      tex->SetStatus(ImTextureStatus_OK);
    } else if (tex->Status == ImTextureStatus_WantUpdates) {
      gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex->TexID));
      gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      for (const ImTextureRect& r : tex->Updates) {
        const size_t row = static_cast<size_t>(r.w) * 4;
        s_pack.resize(row * r.h);
        for (int y = 0; y < r.h; ++y)
          std::copy_n(static_cast<const unsigned char*>(tex->GetPixelsAt(r.x, r.y + y)), row,
                      &s_pack[row * y]);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.w, r.h, GL_RGBA, GL_UNSIGNED_BYTE, s_pack.data());
      }
      tex->SetStatus(ImTextureStatus_OK);
    } else if (tex->Status == ImTextureStatus_WantDestroy && tex->UnusedFrames > 0) {
      const GLuint id = static_cast<GLuint>(tex->TexID);
      gl.glDeleteTextures(1, &id);
      tex->SetTexID(ImTextureID_Invalid);
      tex->SetStatus(ImTextureStatus_Destroyed);
    }
  }
}

void render(ImDrawData* data, int width, int height) {
  serveTextures(data);
  gl.glEnable(GL_BLEND);
  gl.glBlendEquation(GL_FUNC_ADD);
  gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.glEnable(GL_SCISSOR_TEST);
  gl.glViewport(0, 0, width, height);
  gl.glUseProgram(s_program);
  const float L = data->DisplayPos.x, R = L + data->DisplaySize.x;
  const float T = data->DisplayPos.y, B = T + data->DisplaySize.y;
  gl.glUniform4f(s_uniProj, 2.0f / (R - L), -2.0f / (B - T), -(R + L) / (R - L), (B + T) / (B - T));
  gl.glUniform1i(s_uniTex, 0);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  const GLuint col = static_cast<GLuint>(s_attrCol);
  gl.glEnableVertexAttribArray(s_attrPos);
  gl.glEnableVertexAttribArray(s_attrUV);
  gl.glEnableVertexAttribArray(col);
  for (const ImDrawList* list : data->CmdLists) {
    const auto* vtx = reinterpret_cast<const char*>(list->VtxBuffer.Data);
    const ImDrawIdx* idx = list->IdxBuffer.Data;
    const GLsizei stride = sizeof(ImDrawVert);
    gl.glVertexAttribPointer(s_attrPos, 2, GL_FLOAT, GL_FALSE, stride, vtx + offsetof(ImDrawVert, pos));
    gl.glVertexAttribPointer(s_attrUV, 2, GL_FLOAT, GL_FALSE, stride, vtx + offsetof(ImDrawVert, uv));
    gl.glVertexAttribPointer(col, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, vtx + offsetof(ImDrawVert, col));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      const float x1 = cmd.ClipRect.x - L, y1 = cmd.ClipRect.y - T;
      const float x2 = cmd.ClipRect.z - L, y2 = cmd.ClipRect.w - T;
      if (x2 <= x1 || y2 <= y1) continue;
      gl.glScissor(static_cast<GLint>(x1), static_cast<GLint>(static_cast<float>(height) - y2),
                   static_cast<GLsizei>(x2 - x1), static_cast<GLsizei>(y2 - y1));
      gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(cmd.GetTexID()));
      gl.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount), GL_UNSIGNED_SHORT,
                        idx + cmd.IdxOffset);
    }
  }
  gl.glDisableVertexAttribArray(col);
  gl.glDisable(GL_SCISSOR_TEST);
  gl.glDisable(GL_BLEND);
}

// Makes the overlay's context current and begins a frame; returns the caller's context.
ImGuiContext* beginFrame(int width, int height, double now) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(s_ctx);
  const float scale = overlayStyleScale(height);
  if (std::fabs(scale - s_scale) > 0.05f) {
    qmui::ApplyStyle(scale);
    s_scale = scale;
  }
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  io.DeltaTime =
      s_lastTicks == 0.0 ? 1.0f / 60.0f : static_cast<float>(std::clamp(now - s_lastTicks, 0.0001, 0.1));
  s_lastTicks = now;
  ImGui::NewFrame();
  return previous;
}

void endFrame(int width, int height, ImGuiContext* previous) {
  ImGui::Render();
  render(ImGui::GetDrawData(), width, height);
  ImGui::SetCurrentContext(previous);
}

ImFont* textFont() {
  ImFont* f = qmui::GetFonts().medium;
  return f ? f : ImGui::GetFont();
}

// A logo of lw by lh above the text, as one block centred in the drawable; the text alone without one.
void drawBlock(float w, float h, float lw, float lh, float gapFactor, ImU32 logoTint, const std::string& text,
               ImU32 textColour) {
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  ImFont* font = textFont();
  const float size = 20.0f * s_scale;
  const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
  float top = (h - ts.y) / 2;
  if (s_splashLogo != 0 && lw > 0 && lh > 0) {
    const float gap = gapFactor * lh;
    top = (h - (lh + gap + ts.y)) / 2;
    list->AddImage(static_cast<ImTextureID>(s_splashLogo), ImVec2((w - lw) / 2, top),
                   ImVec2((w + lw) / 2, top + lh), ImVec2(0, 0), ImVec2(1, 1), logoTint);
    top += lh + gap;
  }
  list->AddText(font, size, ImVec2((w - ts.x) / 2, top), textColour, text.c_str(),
                text.c_str() + text.size());
}

void drawSplash(float w, float h, float alpha) {
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(w, h), kBackground);
  float lh = 0.25f * h, lw = 0;
  if (s_splashLogo != 0) {
    lw = lh * static_cast<float>(s_splashLogoW) / static_cast<float>(s_splashLogoH);
    if (lw > 0.5f * w) {
      lw = 0.5f * w;
      lh = lw * static_cast<float>(s_splashLogoH) / static_cast<float>(s_splashLogoW);
    }
  }
  const int a = static_cast<int>(alpha * 255.0f + 0.5f);
  drawBlock(w, h, lw, lh, 0.2f, IM_COL32(255, 255, 255, a), kMakerText, IM_COL32(176, 178, 188, a));
}

void drawCover(float w, float h) {
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(w, h), kBackground);
  const float lh = 0.2f * h;
  const float lw =
      s_splashLogo != 0 ? lh * static_cast<float>(s_splashLogoW) / static_cast<float>(s_splashLogoH) : 0;
  drawBlock(w, h, lw, lh, 0.25f, IM_COL32(255, 255, 255, 255), coverLine(launcherRussian()),
            IM_COL32(176, 178, 188, 255));
}

}  // namespace

void notify(const std::string& title, const std::string& text, const std::string& icon, float seconds) {
  if (helperRun() || testRun()) return;
  qmui::Notification note;
  note.title = title;
  note.text = text;
  note.seconds = seconds;
  if (!icon.empty()) {
    std::lock_guard<std::mutex> lock(s_iconsMutex);
    auto it = s_icons.find(icon);
    if (it == s_icons.end()) it = s_icons.emplace(icon, qmui::ParseIcon(icon)).first;
    note.icon = &it->second;
  }
  qmui::Notify(note);
}

void overlayDraw(int width, int height) {
  if (width <= 0 || height <= 0 || s_failed) return;
  if (splash::state() == splash::kOff && !qmui::NotificationsActive()) return;
  Saved saved;
  save(saved);
  if (init()) {
    const double now = s_clock.load()();
    ImGuiContext* previous = beginFrame(width, height, now);
    const splash::Frame f = splash::advance(now);
    if (f.draw)
      drawSplash(static_cast<float>(width), static_cast<float>(height), f.alpha);
    else
      qmui::DrawNotifications(now);
    endFrame(width, height, previous);
  }
  restore(saved);
}

void overlayCover(int width, int height) {
  if (width <= 0 || height <= 0 || s_failed || !coverActive()) return;
  Saved saved;
  save(saved);
  if (init()) {
    ImGuiContext* previous = beginFrame(width, height, s_clock.load()());
    drawCover(static_cast<float>(width), static_cast<float>(height));
    endFrame(width, height, previous);
  }
  restore(saved);
}

bool helperRun() {
  return std::getenv("OSTREL_SKIN_PREVIEWS") != nullptr || std::getenv("OSTREL_PIECE_PREVIEWS") != nullptr ||
         std::getenv("OSTREL_MAP_PREVIEW") != nullptr;
}

bool coverActive() { return helperRun() && std::getenv("OSTREL_PREVIEW_COVER") != nullptr; }

void setPreviewProgress(PreviewProgress skins, PreviewProgress pieces) {
  s_skinProgress.store(skins);
  s_pieceProgress.store(pieces);
}

std::string coverLine(bool russian) {
  std::string label;
  PreviewProgress source = nullptr;
  if (std::getenv("OSTREL_SKIN_PREVIEWS") != nullptr) {
    label = russian ? "Готовлю превью скинов" : "Preparing skin previews";
    source = s_skinProgress.load();
  } else if (std::getenv("OSTREL_PIECE_PREVIEWS") != nullptr) {
    label = russian ? "Готовлю картинки кусков" : "Preparing piece previews";
    source = s_pieceProgress.load();
  } else {
    label = russian ? "Рисую область уровня" : "Drawing the level area";
  }
  int index = 0, count = 0;
  if (source != nullptr) source(&index, &count);
  if (count >= 1) return label + " — " + std::to_string(index) + " / " + std::to_string(count);
  return label + "…";
}

float overlayStyleScale(int height) { return std::clamp(static_cast<float>(height) / 720.0f, 1.0f, 3.0f); }

void setOverlayClock(OverlayClock clock) { s_clock.store(clock ? clock : &performanceSeconds); }

}  // namespace port::platform
