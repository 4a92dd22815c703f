#include "apple/cf/Object.h"

#include <cstdio>

#include "apple/cf/CFBase.h"
#include "apple/cf/CFString.h"
#include "platform/log/Print.h"

namespace {
unsigned char const s_nullAllocator = 0;
}

extern "C" {

CFAllocatorRef const kCFAllocatorDefault = nullptr;
CFAllocatorRef const kCFAllocatorNull = reinterpret_cast<CFAllocatorRef>(&s_nullAllocator);

int __CFConstantStringClassReference[32] = {};

CFTypeRef CFRetain(CFTypeRef cf) {
  if (!cf || port::cf::isConstantString(cf)) return cf;
  auto* obj = static_cast<port::cf::Object*>(const_cast<void*>(cf));
  obj->retainCount.fetch_add(1, std::memory_order_relaxed);
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (!cf || port::cf::isConstantString(cf)) return;
  auto* obj = static_cast<port::cf::Object*>(const_cast<void*>(cf));
  if (obj->retainCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (obj->cls && obj->cls->destroy) obj->cls->destroy(obj);
}

void CFShow(CFTypeRef obj) { port::log::print("%s\n", port::cf::toUtf8(port::cf::describe(obj)).c_str()); }

}  // extern "C"

namespace port::cf {

std::u16string describe(void const* obj) {
  if (!obj) return u"(null)";
  if (isConstantString(obj)) return text(obj);
  auto const* o = static_cast<Object const*>(obj);
  if (!o->cls) return u"<?>";
  if (o->cls->describe) return o->cls->describe(o);
  std::u16string out = u"<";
  out += fromUtf8(o->cls->name ? o->cls->name : "?");
  out += u'>';
  return out;
}

}  // namespace port::cf
