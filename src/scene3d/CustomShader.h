#pragma once
// The game's own shader object that an appearance may carry; counted, but not an Object3D.
#include "runtime/core/ReferenceCounted.h"

namespace m3g {

class CustomShader : public midp::ReferenceCounted {
 public:
  ~CustomShader() override = default;
};

}  // namespace m3g
