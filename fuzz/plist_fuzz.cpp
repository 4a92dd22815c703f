// The binary property-list reader on arbitrary bytes; the tree it returns is walked whole.
#include <cstdint>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "apple/bundle/CFBundle.h"
#include "apple/cf/Object.h"

namespace cf = port::cf;

namespace {

// Shared objects are visited once, so a file of many references to one sub-tree stays cheap.
void visit(CFTypeRef obj, std::unordered_set<CFTypeRef>& seen, int depth) {
  if (!obj || !seen.insert(obj).second) return;
  if (depth > 40) std::abort();  // deeper than the reader's nesting limit
  if (cf::isString(obj)) {
    (void)cf::utf8(obj);
    return;
  }
  auto const* o = static_cast<cf::Object const*>(obj);
  if (o->cls == &cf::kArrayClass) {
    auto const* a = reinterpret_cast<CFArrayRef>(obj);
    for (CFIndex i = 0; i < CFArrayGetCount(a); ++i) visit(CFArrayGetValueAtIndex(a, i), seen, depth + 1);
  } else if (o->cls == &cf::kDictionaryClass) {
    for (auto const& [k, v] : static_cast<cf::DictionaryObject const*>(o)->pairs) {
      if (!k || !v) std::abort();
      visit(k, seen, depth + 1);
      visit(v, seen, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  CFTypeRef top = cf::readBinaryPlist(bytes);
  std::unordered_set<CFTypeRef> seen;
  visit(top, seen, 0);
  CFRelease(top);
  return 0;
}
