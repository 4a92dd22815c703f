#include <gtest/gtest.h>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/core/VectorSE.h"
#include "scene3d/Group.h"
#include "scene3d/OpaqueObject.h"

namespace {

TEST(OpaqueObject, HoldsAContainerInPlaceAndDestroysIt) {
  midp::ReferenceCountedPointer<m3g::Group> node(new m3g::Group());
  {
    // Declared smaller than the vector really is on this target: the storage still fits it.
    m3g::OpaqueObject<util::VectorSE<m3g::Group>, 16> list(4, 2);
    auto* holder = &list;
    EXPECT_GE(static_cast<void*>(list.get()), static_cast<void*>(holder));
    EXPECT_LT(static_cast<void*>(list.get()), static_cast<void*>(holder + 1));
    EXPECT_EQ(list.get()->capacity(), 4);
    list.get()->addElement(node);
    EXPECT_EQ(node->getRefCount(), 2);
  }
  EXPECT_EQ(node->getRefCount(), 1) << "the vector's destructor ran and released its element";
}

}  // namespace
