// printf-style formatting with the CF conversions (%@, %C, %S) and code-unit comparison.

#include <cstdio>

#include "apple/cf/CFString.h"
#include "apple/cf/StringInternal.h"

namespace port::cf {

namespace {

// va_list is an array type on some ABIs; wrapping it lets one list be read from helpers in order.
struct Args {
  va_list ap;
};

constexpr std::size_t kWorkBuffer = 512;

bool isDigit(char16_t u) { return u >= u'0' && u <= u'9'; }

bool isLengthModifier(char16_t u) {
  switch (u) {
    case u'h':
    case u'l':
    case u'q':
    case u'L':
    case u'z':
    case u't':
    case u'j':
      return true;
    default:
      return false;
  }
}

void appendBytesAsUnits(std::u16string& out, char const* bytes, int n) {
  if (n <= 0) return;
  if (n >= static_cast<int>(kWorkBuffer)) n = static_cast<int>(kWorkBuffer) - 1;
  std::size_t const base = out.size();
  out.resize(base + static_cast<std::size_t>(n));
  char16_t* w = out.data() + base;
  for (int i = 0; i < n; ++i) w[i] = static_cast<unsigned char>(bytes[i]);
}

template <class T>
int formatOne(char* buf, std::string const& spec, T value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  return std::snprintf(buf, kWorkBuffer, spec.c_str(), value);
#pragma GCC diagnostic pop
}

void appendText(std::u16string& out, std::u16string_view t) { out.append(t); }

void appendText(std::u16string& out, std::string_view t) { appendFromUtf8(out, t.data(), t.size()); }

// Where the character starting at p ends: one unit, or for UTF-8 bytes the lead with the
// continuation bytes the decoder would take with it.
std::size_t characterEnd(std::u16string_view, std::size_t p) { return p + 1; }

std::size_t characterEnd(std::string_view f, std::size_t p) {
  auto const b = static_cast<unsigned char>(f[p]);
  std::size_t const expected = b < 0xC0 ? 0 : b <= 0xDF ? 1 : b <= 0xEF ? 2 : 3;
  std::size_t e = p + 1;
  for (std::size_t k = 0; k < expected && e < f.size() && (static_cast<unsigned char>(f[e]) & 0xC0) == 0x80;
       ++k)
    ++e;
  return e;
}

// One conversion as read from the format: the printf spec built so far (flags, width and precision,
// with '*' values already taken from the arguments), its length modifier and its letter.
struct Conversion {
  std::string spec;
  std::string mod;
  char conv = 0;
  std::size_t end = 0;  // just past the conversion in the format
};

// Reads the conversion that starts at the '%' at `start`; false when the format ends inside it.
template <class Ch>
bool readConversion(std::basic_string_view<Ch> f, std::size_t start, Args& args, Conversion& c) {
  std::size_t const n = f.size();
  std::size_t p = start + 1;
  c.spec.clear();
  c.spec.push_back('%');

  // Positions are skipped; arguments are always taken in order.
  {
    std::size_t q = p;
    while (q < n && isDigit(f[q])) ++q;
    if (q > p && q < n && f[q] == u'$') p = q + 1;
  }
  while (p < n &&
         (f[p] == u' ' || f[p] == u'#' || f[p] == u'\'' || f[p] == u'+' || f[p] == u'-' || f[p] == u'0'))
    c.spec.push_back(static_cast<char>(f[p++]));
  if (p < n && f[p] == u'*') {
    c.spec += std::to_string(va_arg(args.ap, int));
    ++p;
  }
  while (p < n && isDigit(f[p])) c.spec.push_back(static_cast<char>(f[p++]));
  if (p < n && f[p] == u'.') {
    c.spec.push_back('.');
    ++p;
    if (p < n && f[p] == u'*') {
      c.spec += std::to_string(va_arg(args.ap, int));
      ++p;
    }
    while (p < n && isDigit(f[p])) c.spec.push_back(static_cast<char>(f[p++]));
  }
  c.mod.clear();
  while (p < n && isLengthModifier(f[p])) c.mod.push_back(static_cast<char>(f[p++]));
  if (c.mod == "q") c.mod = "ll";
  if (p >= n) return false;
  auto const unit = static_cast<std::make_unsigned_t<Ch>>(f[p]);
  c.conv = unit < 0x80 ? static_cast<char>(unit) : '?';
  c.end = unit < 0x80 ? p + 1 : characterEnd(f, p);
  return true;
}

void appendInteger(std::u16string& out, Conversion& c, Args& args, char* buf) {
  std::string const& mod = c.mod;
  bool const wide = mod == "l" || mod == "ll" || mod == "j" || mod == "z" || mod == "t";
  bool const isSigned = c.conv == 'd' || c.conv == 'i';
  int len;
  if (wide) {
    // Every 64-bit modifier prints the same digits; ll names the type we pass.
    c.spec += "ll";
    c.spec.push_back(c.conv);
    len = isSigned ? formatOne(buf, c.spec, va_arg(args.ap, long long))
                   : formatOne(buf, c.spec, va_arg(args.ap, unsigned long long));
  } else {
    // h and hh narrow an int; any other modifier would make the C library read a
    // wider argument than the one taken here, so it is dropped.
    if (mod == "h" || mod == "hh") c.spec += mod;
    c.spec.push_back(c.conv);
    len = isSigned ? formatOne(buf, c.spec, va_arg(args.ap, int))
                   : formatOne(buf, c.spec, va_arg(args.ap, unsigned int));
  }
  appendBytesAsUnits(out, buf, len);
}

void appendFloating(std::u16string& out, Conversion& c, Args& args, char* buf) {
  int len;
  if (c.mod == "L") {
    c.spec.push_back('L');
    c.spec.push_back(c.conv);
    len = formatOne(buf, c.spec, va_arg(args.ap, long double));
  } else {
    c.spec.push_back(c.conv);
    len = formatOne(buf, c.spec, va_arg(args.ap, double));
  }
  appendBytesAsUnits(out, buf, len);
}

// Appends one conversion's output; false for a letter that is not a conversion.
bool appendConversion(std::u16string& out, Conversion& c, Args& args, char* buf) {
  switch (c.conv) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      appendInteger(out, c, args, buf);
      return true;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      appendFloating(out, c, args, buf);
      return true;
    case 's': {
      char const* s = va_arg(args.ap, char const*);
      c.spec.push_back('s');
      int len = formatOne(buf, c.spec, s ? s : "(null)");
      if (len > 0) {
        if (len >= static_cast<int>(kWorkBuffer)) len = static_cast<int>(kWorkBuffer) - 1;
        out += fromUtf8(buf, static_cast<unsigned long>(len));
      }
      return true;
    }
    case 'S': {
      auto const* units = va_arg(args.ap, UniChar const*);
      if (units)
        for (; *units; ++units) out.push_back(static_cast<char16_t>(*units));
      return true;
    }
    case '@':
      out += describe(va_arg(args.ap, void const*));
      return true;
    case 'c':
      out.push_back(static_cast<char16_t>(va_arg(args.ap, int) & 0xFF));
      return true;
    case 'C':
      out.push_back(static_cast<char16_t>(va_arg(args.ap, int) & 0xFFFF));
      return true;
    case 'p':
      appendBytesAsUnits(out, buf, formatOne(buf, "%p", va_arg(args.ap, void*)));
      return true;
    default:
      return false;
  }
}

// The format is read either as UTF-16 units or, for 8-bit constant strings, as its UTF-8 bytes
// directly; the two give the same text because every byte the scanner stops at is ASCII.
template <class Ch>
void formatLoop(std::u16string& out, std::basic_string_view<Ch> f, Args& args) {
  std::size_t const n = f.size();
  out.reserve(out.size() + n + 16);
  std::size_t i = 0;
  char buf[kWorkBuffer];
  Conversion c;
  while (i < n) {
    if (f[i] != '%') {
      std::size_t j = i + 1;
      while (j < n && f[j] != '%') ++j;
      appendText(out, f.substr(i, j - i));
      i = j;
      continue;
    }
    if (i + 1 < n && f[i + 1] == u'%') {
      out.push_back(u'%');
      i += 2;
      continue;
    }
    if (!readConversion(f, i, args, c)) {
      // An unfinished conversion: the text goes out as it stands.
      appendText(out, f.substr(i));
      return;
    }
    // An unknown letter goes out with its spec as written.
    if (!appendConversion(out, c, args, buf)) appendText(out, f.substr(i, c.end - i));
    i = c.end;
  }
}

}  // namespace

void formatInto(std::u16string& out, std::u16string_view format, va_list args) {
  Args a;
  va_copy(a.ap, args);
  formatLoop(out, format, a);
  va_end(a.ap);
}

void formatInto(std::u16string& out, void const* format, va_list args) {
  if (format) {
    if (ConstantString const* rec = asConstant(format); rec && rec->flags != kConstantUtf16) {
      Args a;
      va_copy(a.ap, args);
      formatLoop(out, std::string_view(static_cast<char const*>(rec->chars), rec->chars ? rec->length : 0),
                 a);
      va_end(a.ap);
      return;
    }
    // Formatting into the format's own text needs a copy of it first.
    if (StringObject* s = stringObject(format); s && &s->text != &out) {
      formatInto(out, std::u16string_view(s->text), args);
      return;
    }
  }
  TextView const f(format);
  if (f.holder.empty() && !f.view.empty() && f.view.data() == out.data()) {
    std::u16string const copy(f.view);
    formatInto(out, std::u16string_view(copy), args);
    return;
  }
  formatInto(out, f.view, args);
}

CFIndex compare(std::u16string_view a, std::u16string_view b, CFOptionFlags options) {
  bool const fold = options & kCFCompareCaseInsensitive;
  bool const numeric = options & kCFCompareNumerically;
  std::size_t i = 0, j = 0;
  std::size_t const na = a.size(), nb = b.size();
  while (i < na) {
    if (j >= nb) return 1;
    if (numeric && isDigit(a[i]) && isDigit(b[j])) {
      while (i < na && a[i] == u'0') ++i;
      while (j < nb && b[j] == u'0') ++j;
      std::size_t ea = i, eb = j;
      while (ea < na && isDigit(a[ea])) ++ea;
      while (eb < nb && isDigit(b[eb])) ++eb;
      if (ea - i != eb - j) return ea - i > eb - j ? 1 : -1;
      for (; i < ea; ++i, ++j)
        if (a[i] != b[j]) return a[i] > b[j] ? 1 : -1;
      continue;
    }
    char16_t x = a[i], y = b[j];
    if (fold) {
      if (x >= u'A' && x <= u'Z') x += 32;
      if (y >= u'A' && y <= u'Z') y += 32;
    }
    if (x != y) return x > y ? 1 : -1;
    ++i;
    ++j;
  }
  return j < nb ? -1 : 0;
}

}  // namespace port::cf

extern "C" {

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments) {
  auto* s = new port::cf::StringObject();
  port::cf::formatInto(s->text, static_cast<void const*>(format), arguments);
  return reinterpret_cast<CFStringRef>(s);
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format,
                                     ...) {
  va_list ap;
  va_start(ap, format);
  CFStringRef s = CFStringCreateWithFormatAndArguments(alloc, formatOptions, format, ap);
  va_end(ap);
  return s;
}

void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef, CFStringRef format, ...) {
  port::cf::StringObject* s = port::cf::stringObject(theString);
  if (!s) port::cf::immutableStringChanged();
  s->cacheValid = false;
  // Formatted apart and appended once: an argument may point into the target's own text
  // (%S of its units), which growing the target in place would free while it is read.
  std::u16string added;
  va_list ap;
  va_start(ap, format);
  port::cf::formatInto(added, static_cast<void const*>(format), ap);
  va_end(ap);
  s->text += added;
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions) {
  port::cf::TextView const a(theString1), b(theString2);
  return static_cast<CFComparisonResult>(port::cf::compare(a.view, b.view, compareOptions));
}

CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange range,
                                              CFStringCompareFlags compareOptions) {
  port::cf::TextView const ta(theString1), tb(theString2);
  std::u16string_view const a = ta.view, b = tb.view;
  std::size_t from = 0, to = 0;
  if (range.location >= 0 && static_cast<std::size_t>(range.location) <= a.size()) {
    from = static_cast<std::size_t>(range.location);
    to = range.length > 0
             ? from + std::min<std::size_t>(static_cast<std::size_t>(range.length), a.size() - from)
             : from;
  } else {
    from = to = a.size();
  }
  std::u16string_view const va = a.substr(from, to - from);
  return static_cast<CFComparisonResult>(port::cf::compare(va, b, compareOptions));
}

}  // extern "C"
