#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runtime/core/Nio.h"
#include "runtime/core/ReferenceCountedPointer.h"

namespace {

TEST(CoreNio, ByteOrdersLayOutBytes) {
  nio::BigEndianByteOrder big;
  nio::LittleEndianByteOrder little;
  nio::ByteOrder const* native = nio::ByteOrder::nativeOrder();
  struct Case {
    int value;
    unsigned char be[4];
  };
  const Case cases[] = {
      {0x01020304, {1, 2, 3, 4}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {static_cast<int>(0x80000001u), {0x80, 0, 0, 1}},
      {0x7F00FF80, {0x7F, 0, 0xFF, 0x80}},
      {0, {0, 0, 0, 0}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.value);
    signed char buf[4];
    big.putInt(buf, c.value);
    EXPECT_EQ(std::memcmp(buf, c.be, 4), 0);
    EXPECT_EQ(big.getInt(buf), c.value);

    little.putInt(buf, c.value);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<unsigned char>(buf[i]), c.be[3 - i]);
    EXPECT_EQ(little.getInt(buf), c.value);

    native->putInt(buf, c.value);
    int raw;
    std::memcpy(&raw, buf, 4);
    EXPECT_EQ(raw, c.value);
    EXPECT_EQ(native->getInt(buf), c.value);
  }
  EXPECT_EQ(nio::ByteOrder::nativeOrder(), native) << "one process-wide instance";
}

TEST(CoreNio, DirectBufferAndFloatView) {
  midp::ReferenceCountedPointer<nio::ByteBuffer> b(nio::ByteBuffer::allocateDirect(64));
  EXPECT_EQ(b->capacity(), 64);
  EXPECT_EQ(b->limit(), 64);
  EXPECT_EQ(b->position(), 0);
  EXPECT_EQ(b->remaining(), 64);
  EXPECT_FALSE(b->isReadOnly());
  EXPECT_EQ(b->getClass(), nullptr);
  EXPECT_EQ(b->asFloatBuffer(), nullptr) << "big-endian by default: no float view";

  nio::LittleEndianByteOrder little;
  EXPECT_EQ(b->order(&little), b);
  EXPECT_EQ(b->asFloatBuffer(), nullptr);
  b->order(nio::ByteOrder::nativeOrder());

  midp::ReferenceCountedPointer<nio::FloatBuffer> f(b->asFloatBuffer());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(b->getRefCount(), 2) << "the view holds its bytes";
  EXPECT_EQ(f->capacity(), 16);
  EXPECT_EQ(f->limit(), 0);
  EXPECT_EQ(f->position(), 0);
  EXPECT_EQ(f->order(), nio::ByteOrder::nativeOrder());
  EXPECT_FALSE(f->isReadOnly());

  f->put(1.5f)->put(-2.0f)->put(3.25f);
  EXPECT_EQ(f->position(), 3);
  float src[] = {9.f, 8.f, 7.f};
  f->put(src, 0, 0);
  EXPECT_EQ(f->position(), 3);
  f->put(src, 1, 2);
  EXPECT_EQ(f->position(), 5);
  f->put(7, 42.0f);
  EXPECT_EQ(f->position(), 5);

  float* data = f->lockBuffer();
  EXPECT_EQ(data[0], 1.5f);
  EXPECT_EQ(data[2], 3.25f);
  EXPECT_EQ(data[3], 8.f);
  EXPECT_EQ(data[4], 7.f);
  EXPECT_EQ(data[7], 42.0f);
  EXPECT_EQ(f->unlock(), f);

  // The bytes under the view read back through the byte buffer.
  b->position(4);
  int bits;
  std::memcpy(&bits, &data[1], 4);
  EXPECT_EQ(b->getInt(), bits);
  EXPECT_EQ(b->position(), 8);

  EXPECT_EQ(b->rewind(), b);
  EXPECT_EQ(b->position(), 0);
  b->limit(10);
  EXPECT_EQ(b->remaining(), 10);

  nio::ByteBuffer* rawBytes = b;
  b = nullptr;
  EXPECT_EQ(rawBytes->getRefCount(), 1) << "kept alive by the view alone";
}

TEST(CoreNio, FloatViewStartsAtPositionRoundedDown) {
  struct Case {
    int position;
    int capacity;
    int startByte;
  };
  for (Case c :
       {Case{0, 16, 0}, Case{4, 15, 4}, Case{6, 14, 4}, Case{7, 14, 4}, Case{8, 14, 8}, Case{64, 0, 64}}) {
    SCOPED_TRACE(c.position);
    midp::ReferenceCountedPointer<nio::ByteBuffer> b(nio::ByteBuffer::allocateDirect(64));
    b->order(nio::ByteOrder::nativeOrder());
    b->position(c.position);
    midp::ReferenceCountedPointer<nio::FloatBuffer> f(b->asFloatBuffer());
    EXPECT_EQ(f->capacity(), c.capacity);
    if (c.capacity == 0) continue;
    f->put(0, 1.0f);
    b->position(c.startByte);
    EXPECT_EQ(b->getInt(), 0x3F800000) << "float 1.0 sits at the rounded-down byte";
  }
}

TEST(CoreNio, LockCountAndEmptyBuffers) {
  midp::ReferenceCountedPointer<nio::ByteBuffer> b(nio::ByteBuffer::allocateDirect(8));
  b->order(nio::ByteOrder::nativeOrder());
  nio::FloatBuffer* f = b->asFloatBuffer();
  auto* view = dynamic_cast<nio::NativeDirectFloatBuffer*>(f);
  ASSERT_NE(view, nullptr);
  midp::INCREF(view);
  view->lockBuffer();
  view->lockBuffer();
  EXPECT_EQ(view->lockCount(), 2);
  view->unlock();
  EXPECT_EQ(view->lockCount(), 1);
  midp::DECREF(view);

  // The unused bulk operations change nothing.
  signed char bytes[4] = {1, 2, 3, 4};
  b->position(0);
  b->put(bytes, 4)->putInt(7)->get(bytes, 4);
  EXPECT_EQ(b->position(), 0);
  EXPECT_EQ(bytes[0], 1);

  for (int n : {0, -3}) {
    midp::ReferenceCountedPointer<nio::ByteBuffer> e(nio::ByteBuffer::allocateDirect(n));
    EXPECT_EQ(e->capacity(), 0);
    EXPECT_EQ(e->limit(), 0);
    e->order(nio::ByteOrder::nativeOrder());
    midp::ReferenceCountedPointer<nio::FloatBuffer> ef(e->asFloatBuffer());
    EXPECT_EQ(ef->capacity(), 0);
  }
}

}  // namespace
