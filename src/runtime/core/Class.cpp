#include "runtime/core/Class.h"

#if __has_include("runtime/lang/String.h")
#include "runtime/lang/String.h"
#define CORVANTA_HAVE_STRING 1
#endif

namespace midp {

String* Class::newName(char const* name) {
#ifdef CORVANTA_HAVE_STRING
    return new String(name);
#else
    (void)name;
    return nullptr;
#endif
}

}  // namespace midp
