#pragma once
// Line icons written as SVG path markup on a 24 x 24 view box. Curves and arcs
// are flattened once when the markup is parsed; drawing is polylines and dots.
// Parse each icon once and keep it: drawing is cheap, parsing is not.

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace qmui {

struct Icon {
  struct Stroke {
    std::vector<ImVec2> points;  // view-box units
    std::vector<ImVec2> dots;    // round caps and joins
    bool closed = false;
  };
  std::vector<Stroke> strokes;
};

// Never fails: a malformed path loses its stroke in progress, text without paths gives no strokes.
Icon ParseIcon(const std::string& markup);
// The 24-unit box scaled to size pixels with its top-left corner at pos.
void DrawIcon(ImDrawList* list, const Icon& icon, ImVec2 pos, float size, unsigned int colour);

// One path element's data, appended to an icon as it is read.
class PathParser {
 public:
  PathParser(std::string_view data, Icon* icon) : text_(data), icon_(icon) {}
  void run();
  // Reads one number (C locale form); false, with the position unchanged, when there is none.
  bool number(float* out);

 private:
  bool flag(bool* out);
  bool command(char letter);
  void skipSeparators();
  void lineTo(ImVec2 p);
  void corner();
  void finish();
  void curveTo(ImVec2 c1, ImVec2 c2, ImVec2 end);
  void quadTo(ImVec2 c, ImVec2 end);
  void arcTo(float rx, float ry, float rotation, bool large, bool sweep, ImVec2 end);

  std::string_view text_;
  size_t pos_ = 0;
  Icon* icon_;
  ImVec2 pen_{0, 0};
  ImVec2 start_{0, 0};
  ImVec2 control_{0, 0};
  char previous_ = 0;
  Icon::Stroke stroke_;
};

}  // namespace qmui
