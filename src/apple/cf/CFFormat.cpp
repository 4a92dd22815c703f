// printf-style formatting with the CF conversions (%@, %C, %S) and code-unit comparison.

#include <cstdio>

#include "apple/cf/CFString.h"

namespace port::cf {

namespace {

// va_list is an array type on some ABIs; wrapping it lets one list be read from helpers in order.
struct Args {
    va_list ap;
};

constexpr std::size_t kWorkBuffer = 512;

bool isDigit(char16_t u) {
    return u >= u'0' && u <= u'9';
}

bool isLengthModifier(char16_t u) {
    switch (u) {
        case u'h': case u'l': case u'q': case u'L': case u'z': case u't': case u'j': return true;
        default: return false;
    }
}

void appendBytesAsUnits(std::u16string& out, char const* bytes, int n) {
    if (n <= 0) return;
    if (n >= static_cast<int>(kWorkBuffer)) n = static_cast<int>(kWorkBuffer) - 1;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(bytes[i]));
}

template <class T>
int formatOne(char* buf, std::string const& spec, T value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    return std::snprintf(buf, kWorkBuffer, spec.c_str(), value);
#pragma GCC diagnostic pop
}

void formatLoop(std::u16string& out, std::u16string_view f, Args& args) {
    std::size_t const n = f.size();
    std::size_t i = 0;
    char buf[kWorkBuffer];
    std::string spec;
    while (i < n) {
        char16_t const c = f[i];
        if (c != u'%') {
            std::size_t j = i + 1;
            while (j < n && f[j] != u'%') ++j;
            out.append(f.substr(i, j - i));
            i = j;
            continue;
        }
        if (i + 1 < n && f[i + 1] == u'%') {
            out.push_back(u'%');
            i += 2;
            continue;
        }
        std::size_t const start = i;
        std::size_t p = i + 1;
        spec.clear();
        spec.push_back('%');

        // Positions are skipped; arguments are always taken in order.
        {
            std::size_t q = p;
            while (q < n && isDigit(f[q])) ++q;
            if (q > p && q < n && f[q] == u'$') p = q + 1;
        }
        while (p < n && (f[p] == u' ' || f[p] == u'#' || f[p] == u'\'' || f[p] == u'+' || f[p] == u'-' ||
                         f[p] == u'0'))
            spec.push_back(static_cast<char>(f[p++]));
        if (p < n && f[p] == u'*') {
            spec += std::to_string(va_arg(args.ap, int));
            ++p;
        }
        while (p < n && isDigit(f[p])) spec.push_back(static_cast<char>(f[p++]));
        if (p < n && f[p] == u'.') {
            spec.push_back('.');
            ++p;
            if (p < n && f[p] == u'*') {
                spec += std::to_string(va_arg(args.ap, int));
                ++p;
            }
            while (p < n && isDigit(f[p])) spec.push_back(static_cast<char>(f[p++]));
        }
        std::string mod;
        while (p < n && isLengthModifier(f[p])) mod.push_back(static_cast<char>(f[p++]));
        if (mod == "q") mod = "ll";
        if (p >= n) {
            // Unfinished specification: the text goes out as it stands.
            out.append(f.substr(start));
            return;
        }
        char const conv = f[p] < 0x80 ? static_cast<char>(f[p]) : '?';
        ++p;
        switch (conv) {
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                bool const wide = mod == "l" || mod == "ll" || mod == "j" || mod == "z" || mod == "t";
                bool const isSigned = conv == 'd' || conv == 'i';
                int len;
                if (wide) {
                    // Every 64-bit modifier prints the same digits; ll names the type we pass.
                    spec += "ll";
                    spec.push_back(conv);
                    len = isSigned ? formatOne(buf, spec, va_arg(args.ap, long long))
                                   : formatOne(buf, spec, va_arg(args.ap, unsigned long long));
                } else {
                    // h and hh narrow an int; any other modifier would make the C library read a
                    // wider argument than the one taken here, so it is dropped.
                    if (mod == "h" || mod == "hh") spec += mod;
                    spec.push_back(conv);
                    len = isSigned ? formatOne(buf, spec, va_arg(args.ap, int))
                                   : formatOne(buf, spec, va_arg(args.ap, unsigned int));
                }
                appendBytesAsUnits(out, buf, len);
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                int len;
                if (mod == "L") {
                    spec.push_back('L');
                    spec.push_back(conv);
                    len = formatOne(buf, spec, va_arg(args.ap, long double));
                } else {
                    spec.push_back(conv);
                    len = formatOne(buf, spec, va_arg(args.ap, double));
                }
                appendBytesAsUnits(out, buf, len);
                break;
            }
            case 's': {
                char const* s = va_arg(args.ap, char const*);
                spec.push_back('s');
                int len = formatOne(buf, spec, s ? s : "(null)");
                if (len > 0) {
                    if (len >= static_cast<int>(kWorkBuffer)) len = static_cast<int>(kWorkBuffer) - 1;
                    out += fromUtf8(buf, static_cast<unsigned long>(len));
                }
                break;
            }
            case 'S': {
                auto const* units = va_arg(args.ap, UniChar const*);
                if (units)
                    for (; *units; ++units) out.push_back(static_cast<char16_t>(*units));
                break;
            }
            case '@':
                out += describe(va_arg(args.ap, void const*));
                break;
            case 'c':
                out.push_back(static_cast<char16_t>(va_arg(args.ap, int) & 0xFF));
                break;
            case 'C':
                out.push_back(static_cast<char16_t>(va_arg(args.ap, int) & 0xFFFF));
                break;
            case 'p': {
                int len = formatOne(buf, "%p", va_arg(args.ap, void*));
                appendBytesAsUnits(out, buf, len);
                break;
            }
            default:
                out.append(f.substr(start, p - start));
                break;
        }
        i = p;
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
    if (StringObject* s = stringObject(format); s && s->text.data() != out.data()) {
        formatInto(out, std::u16string_view(s->text), args);
        return;
    }
    std::u16string const f = text(format);
    formatInto(out, std::u16string_view(f), args);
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

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...) {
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
    va_list ap;
    va_start(ap, format);
    port::cf::formatInto(s->text, static_cast<void const*>(format), ap);
    va_end(ap);
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions) {
    std::u16string const a = port::cf::text(theString1);
    std::u16string const b = port::cf::text(theString2);
    return static_cast<CFComparisonResult>(port::cf::compare(a, b, compareOptions));
}

CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange range,
                                              CFStringCompareFlags compareOptions) {
    std::u16string const a = port::cf::text(theString1);
    std::u16string const b = port::cf::text(theString2);
    std::size_t from = 0, to = 0;
    if (range.location >= 0 && static_cast<std::size_t>(range.location) <= a.size()) {
        from = static_cast<std::size_t>(range.location);
        to = range.length > 0 ? from + std::min<std::size_t>(static_cast<std::size_t>(range.length), a.size() - from)
                              : from;
    } else {
        from = to = a.size();
    }
    std::u16string_view const va = std::u16string_view(a).substr(from, to - from);
    return static_cast<CFComparisonResult>(port::cf::compare(va, b, compareOptions));
}

}  // extern "C"
