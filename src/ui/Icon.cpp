#include "ui/Icon.h"

#include <charconv>
#include <cmath>

namespace qmui {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }
ImVec2 reflect(ImVec2 control, ImVec2 pen) { return ImVec2(2 * pen.x - control.x, 2 * pen.y - control.y); }

}  // namespace

void PathParser::skipSeparators() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ',' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') break;
    ++pos_;
  }
}

bool PathParser::number(float* out) {
  skipSeparators();
  const size_t n = text_.size();
  size_t p = pos_;
  bool negative = false;
  if (p < n && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
  const size_t digitsFrom = p;
  int digits = 0;
  bool point = false;
  while (p < n) {
    if (isDigit(text_[p])) {
      ++digits;
    } else if (text_[p] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++p;
  }
  if (digits == 0) return false;
  if (p < n && (text_[p] == 'e' || text_[p] == 'E')) {
    size_t q = p + 1;
    if (q < n && (text_[q] == '+' || text_[q] == '-')) ++q;
    if (q < n && isDigit(text_[q])) {
      while (q < n && isDigit(text_[q])) ++q;
      p = q;
    }
  }
  float value = 0;
  const auto result = std::from_chars(text_.data() + digitsFrom, text_.data() + p, value);
  // Out of a float's range counts as unreadable rather than as infinity.
  if (result.ec != std::errc() || result.ptr != text_.data() + p) return false;
  *out = negative ? -value : value;
  pos_ = p;
  return true;
}

bool PathParser::flag(bool* out) {
  skipSeparators();
  if (pos_ >= text_.size() || (text_[pos_] != '0' && text_[pos_] != '1')) return false;
  *out = text_[pos_++] == '1';
  return true;
}

void PathParser::lineTo(ImVec2 p) {
  if (stroke_.points.empty()) stroke_.points.push_back(pen_);
  stroke_.points.push_back(p);
  pen_ = p;
}

void PathParser::corner() { stroke_.dots.push_back(pen_); }

void PathParser::finish() {
  if (!stroke_.points.empty()) {
    if (!stroke_.closed) {
      stroke_.dots.push_back(stroke_.points.front());
      stroke_.dots.push_back(stroke_.points.back());
    }
    icon_->strokes.push_back(std::move(stroke_));
  }
  stroke_ = Icon::Stroke{};
}

void PathParser::curveTo(ImVec2 c1, ImVec2 c2, ImVec2 end) {
  const ImVec2 p0 = pen_;
  for (int i = 1; i <= 9; ++i) {
    const float t = i / 10.0f, u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    lineTo(ImVec2(a * p0.x + b * c1.x + c * c2.x + d * end.x, a * p0.y + b * c1.y + c * c2.y + d * end.y));
  }
  lineTo(end);
}

void PathParser::quadTo(ImVec2 c, ImVec2 end) {
  const ImVec2 p0 = pen_;
  for (int i = 1; i <= 9; ++i) {
    const float t = i / 10.0f, u = 1 - t;
    const float a = u * u, b = 2 * u * t, d = t * t;
    lineTo(ImVec2(a * p0.x + b * c.x + d * end.x, a * p0.y + b * c.y + d * end.y));
  }
  lineTo(end);
}

// The endpoint-to-centre conversion of the SVG arc, flattened in steps of about 15 degrees.
void PathParser::arcTo(float rxIn, float ryIn, float rotation, bool large, bool sweep, ImVec2 end) {
  if (end.x == pen_.x && end.y == pen_.y) return;
  if (rxIn == 0 || ryIn == 0) {
    lineTo(end);
    return;
  }
  double rx = std::fabs(double(rxIn)), ry = std::fabs(double(ryIn));
  const double phi = rotation * kPi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double x1 = pen_.x, y1 = pen_.y, x2 = end.x, y2 = end.y;
  const double hx = (x1 - x2) / 2, hy = (y1 - y2) / 2;
  const double xp = cp * hx + sp * hy, yp = -sp * hx + cp * hy;
  const double lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const double den = rx * rx * yp * yp + ry * ry * xp * xp;
  double root = den > 0 && num > 0 ? std::sqrt(num / den) : 0.0;
  if (large == sweep) root = -root;
  const double cxp = root * rx * yp / ry, cyp = -root * ry * xp / rx;
  const double cx = cp * cxp - sp * cyp + (x1 + x2) / 2, cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
  const double ux = (xp - cxp) / rx, uy = (yp - cyp) / ry;
  const double vx = (-xp - cxp) / rx, vy = (-yp - cyp) / ry;
  const double theta1 = std::atan2(uy, ux);
  double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  if (!sweep && delta > 0) delta -= 2 * kPi;
  if (sweep && delta < 0) delta += 2 * kPi;
  int n = int(std::fabs(delta) / (kPi / 12));
  if (n < 5) n = 4;
  for (int k = 1; k <= n; ++k) {
    if (k == n) {
      lineTo(end);
      break;
    }
    const double t = theta1 + k * delta / n;
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    lineTo(ImVec2(float(cp * ex - sp * ey + cx), float(sp * ex + cp * ey + cy)));
  }
}

bool PathParser::command(char letter) {
  const bool relative = letter >= 'a' && letter <= 'z';
  const ImVec2 base = relative ? pen_ : ImVec2(0, 0);
  const char c = upper(letter);
  auto point = [&](ImVec2* out) {
    float x, y;
    if (!number(&x) || !number(&y)) return false;
    *out = add(base, ImVec2(x, y));
    return true;
  };
  switch (c) {
    case 'M': {
      ImVec2 p;
      if (!point(&p)) return false;
      finish();
      pen_ = start_ = p;
      break;
    }
    case 'L': {
      ImVec2 p;
      if (!point(&p)) return false;
      corner();
      lineTo(p);
      corner();
      break;
    }
    case 'H':
    case 'V': {
      float v;
      if (!number(&v)) return false;
      corner();
      if (c == 'H')
        lineTo(ImVec2(v + base.x, pen_.y));
      else
        lineTo(ImVec2(pen_.x, v + base.y));
      corner();
      break;
    }
    case 'C': {
      ImVec2 c1, c2, p;
      if (!point(&c1) || !point(&c2) || !point(&p)) return false;
      curveTo(c1, c2, p);
      control_ = c2;
      break;
    }
    case 'S': {
      ImVec2 c2, p;
      if (!point(&c2) || !point(&p)) return false;
      const ImVec2 c1 = previous_ == 'C' || previous_ == 'S' ? reflect(control_, pen_) : pen_;
      curveTo(c1, c2, p);
      control_ = c2;
      break;
    }
    case 'Q': {
      ImVec2 c1, p;
      if (!point(&c1) || !point(&p)) return false;
      quadTo(c1, p);
      control_ = c1;
      break;
    }
    case 'T': {
      ImVec2 p;
      if (!point(&p)) return false;
      const ImVec2 c1 = previous_ == 'Q' || previous_ == 'T' ? reflect(control_, pen_) : pen_;
      quadTo(c1, p);
      control_ = c1;
      break;
    }
    case 'A': {
      float rx, ry, rotation;
      bool large, sweep;
      ImVec2 p;
      if (!number(&rx) || !number(&ry) || !number(&rotation) || !flag(&large) || !flag(&sweep) || !point(&p))
        return false;
      arcTo(rx, ry, rotation, large, sweep, p);
      break;
    }
    case 'Z':
      if (!stroke_.points.empty()) {
        lineTo(start_);
        stroke_.closed = true;
      }
      finish();
      pen_ = start_;
      break;
    default:
      return false;
  }
  previous_ = c;
  return true;
}

void PathParser::run() {
  char current = 0;
  for (;;) {
    skipSeparators();
    if (pos_ >= text_.size()) {
      finish();
      return;
    }
    const char c = text_[pos_];
    if (isLetter(c)) {
      ++pos_;
      current = c;
    } else if (isDigit(c) || c == '.' || c == '+' || c == '-') {
      // Bare numbers repeat the command before them; a moveto repeats as a lineto.
      if (current == 0 || current == 'Z' || current == 'z') break;
      if (current == 'M') current = 'L';
      if (current == 'm') current = 'l';
    } else {
      break;
    }
    if (!command(current)) break;
  }
  // Malformed: what was being drawn goes, finished strokes stay.
  stroke_ = Icon::Stroke{};
}

Icon ParseIcon(const std::string& markup) {
  Icon icon;
  static constexpr std::string_view kAttribute = " d=\"";
  size_t from = 0;
  for (;;) {
    const size_t at = markup.find(kAttribute, from);
    if (at == std::string::npos) break;
    const size_t begin = at + kAttribute.size();
    const size_t end = markup.find('"', begin);
    if (end == std::string::npos) break;
    PathParser(std::string_view(markup).substr(begin, end - begin), &icon).run();
    from = end + 1;
  }
  return icon;
}

void DrawIcon(ImDrawList* list, const Icon& icon, ImVec2 pos, float size, unsigned int colour) {
  if (!list || !(size > 0) || !std::isfinite(size) || !std::isfinite(pos.x) || !std::isfinite(pos.y)) return;
  const float k = size / 24.0f;
  const float width = std::fmax(1.0f, 1.8f * k);
  // One scratch list for every stroke of every call on this thread: steady frames allocate nothing.
  thread_local std::vector<ImVec2> scratch;
  for (const Icon::Stroke& stroke : icon.strokes) {
    if (stroke.points.size() >= 2) {
      scratch.clear();
      for (const ImVec2& p : stroke.points) scratch.push_back(ImVec2(p.x * k + pos.x, p.y * k + pos.y));
      list->AddPolyline(scratch.data(), int(scratch.size()), colour, stroke.closed ? ImDrawFlags_Closed : 0,
                        width);
    }
    for (const ImVec2& d : stroke.dots)
      list->AddCircleFilled(ImVec2(d.x * k + pos.x, d.y * k + pos.y), width / 2, colour, 12);
  }
}

}  // namespace qmui
