#include "runtime/core/Class.h"

#include "runtime/lang/String.h"

namespace midp {

String* Class::newName(char const* name) { return new String(name); }

}  // namespace midp
