#pragma once
// Shared by the string and formatting sources only.

#include <string>
#include <string_view>

#include "apple/cf/CFString.h"

namespace port::cf {

inline ConstantString const* asConstant(void const* obj) {
  auto const* rec = static_cast<ConstantString const*>(obj);
  return rec->cls == static_cast<void const*>(__CFConstantStringClassReference) ? rec : nullptr;
}

inline std::u16string_view constantUnits(ConstantString const* rec) {
  if (!rec->chars) return {};
  return {static_cast<char16_t const*>(rec->chars), static_cast<std::size_t>(rec->length)};
}

// Byte count of the UTF-8 form, and the form itself written to out (which has that much room).
std::size_t utf8Length(std::u16string_view text);
std::size_t writeUtf8(char* out, std::u16string_view text);

// Number of UTF-16 units the bytes decode to.
std::size_t utf16Length(char const* bytes, std::size_t count);

// Appends the UTF-16 form of count UTF-8 bytes.
void appendFromUtf8(std::u16string& out, char const* bytes, std::size_t count);

// A string's text without a copy when it is already stored as UTF-16; anything else (8-bit
// constants, other objects) is converted into the holder.
struct TextView {
  std::u16string holder;
  std::u16string_view view;
  explicit TextView(void const* obj) {
    if (!obj) return;
    if (auto const* rec = asConstant(obj)) {
      if (rec->flags == kConstantUtf16) {
        view = constantUnits(rec);
        return;
      }
    } else if (static_cast<Object const*>(obj)->cls == &kStringClass) {
      view = static_cast<StringObject const*>(obj)->text;
      return;
    }
    holder = text(obj);
    view = holder;
  }
};

}  // namespace port::cf
