#pragma once
// The program's own look over Dear ImGui: one palette, three faces with their
// fallbacks, one UI scale and a few widgets that every panel shares. Widgets
// keep no objects of their own; call them every frame like any ImGui item.

#include <imgui.h>

#include <string>
#include <vector>

namespace qmui {

// Packed colours in ImGui's order, 0xAABBGGRR (red in the low byte).
namespace palette {
constexpr unsigned int kAccent = 0xFFEE5169;
constexpr unsigned int kText = 0xFFFFFFFF;
constexpr unsigned int kMuted = 0xFFBCB2B0;
constexpr unsigned int kLight = 0xFFD9D9D9;
constexpr unsigned int kToastBody = 0xFFB9B3AF;
constexpr unsigned int kBase = 0xFF241D19;
constexpr unsigned int kPanel = 0xFF312721;
constexpr unsigned int kRaised = 0xFF40332C;
constexpr unsigned int kHover = 0xFF514137;
constexpr unsigned int kBorder = 0xFF2F2D26;
constexpr unsigned int kDanger = 0xFF2927D0;
constexpr unsigned int kSuccess = 0xFF92C200;
}  // namespace palette

// The colour as floats, its alpha multiplied by alpha.
ImVec4 Color(unsigned int packed, float alpha = 1.0f);
// The same, packed again with ImGui's rounding.
unsigned int Packed(unsigned int packed, float alpha = 1.0f);

struct FontFile {
  std::string path;
  int index = 0;  // face inside a collection
};

struct FontFiles {
  std::string regular, medium, bold;  // empty: no file
  std::vector<FontFile> fallbacks;    // merged into every face, in order
};

struct Fonts {
  ImFont* regular = nullptr;
  ImFont* medium = nullptr;
  ImFont* bold = nullptr;
  bool hasRegularFile = false;
};

// Adds the faces to the current context's atlas; call once before its first frame.
const Fonts& LoadFonts(const FontFiles& files);
const Fonts& GetFonts();

float Scale();
// Rebuilds the whole style from ImGui's defaults, so calling it again never compounds.
void ApplyStyle(float scale);

enum class ButtonKind { Secondary = 0, Primary = 1, Danger = 2, Ghost = 3 };

void Title(const char* text);
void Caption(const char* text);
void SectionTitle(const char* text);
bool Button(const char* label, ButtonKind kind = ButtonKind::Secondary, ImVec2 size = ImVec2(0, 0));
bool Toggle(const char* label, bool* value);
bool Segmented(const char* id, const char* const* labels, int count, int* selected,
               bool shoulderKeys = false);
void ProgressBar(float fraction, ImVec2 size = ImVec2(-1, 0), unsigned int colour = palette::kAccent);
bool BeginPanel(const char* id, ImVec2 size = ImVec2(0, 0));
void EndPanel();

}  // namespace qmui
