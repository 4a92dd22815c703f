#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"
#include "runtime/stream/ByteArrayStream.h"

using midp::array;
using midp::ByteArrayInputStream;
using midp::ByteArrayOutputStream;
using midp::ReferenceCountedPointer;

namespace {

array<signed char> tenBytes() {
  array<signed char> a(10);
  for (int i = 0; i < 10; ++i) a[i] = static_cast<signed char>(i * 30);  // 0 ... 270 wraps past 127
  return a;
}

// Collects what reaches it, to see what writeTo hands over.
class Sink : public midp::OutputStream {
 public:
  using midp::OutputStream::write;
  void write(unsigned char b) override { bytes.push_back(b); }
  std::vector<unsigned char> bytes;
};

}  // namespace

TEST(StreamByteArrayInput, ReadsSkipsAndKeepsItsBytesAlive) {
  ReferenceCountedPointer<ByteArrayInputStream> in;
  {
    array<signed char> a = tenBytes();
    in = new ByteArrayInputStream(a);
  }  // the stream shares the storage, so the bytes outlive the array object
  EXPECT_EQ(in->size(), 10);
  EXPECT_EQ(in->available(), 10);
  EXPECT_EQ(in->read(), 0);
  EXPECT_EQ(in->read(), 30);
  EXPECT_EQ(in->read(), 60);
  EXPECT_EQ(in->read(), 90);
  EXPECT_EQ(in->read(), 120);
  EXPECT_EQ(in->read(), 150);  // bytes come back as 0 ... 255
  signed char buf[8] = {};
  EXPECT_EQ(in->read(buf, 3), 3);
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 180);
  EXPECT_EQ(in->skip(100), 1);
  EXPECT_EQ(in->available(), 0);
  EXPECT_EQ(in->read(), -1);
  EXPECT_EQ(in->read(buf, 5), 0);  // 0, not -1, at the end
  EXPECT_EQ(in->skip(3), 0);
  EXPECT_TRUE(in->markSupported());
}

TEST(StreamByteArrayInput, SeekMarkAndReset) {
  array<signed char> a = tenBytes();
  ReferenceCountedPointer<ByteArrayInputStream> in = new ByteArrayInputStream(a);
  struct Step {
    long offset;
    int whence;
    bool ok;
    long position;
  } const steps[] = {
      {4, 0, true, 4},
      {-20, 1, false, 0},
      {5, 2, false, 10},
      {0, 7, false, 10},
      {-3, 2, true, 7},
      {2, 1, true, 9},
      {1, 1, true, 10},
      {0, 0, true, 0},
      {10, 0, true, 10},
      {11, 0, false, 10},
      {-1, 0, false, 0},
      {0, -1, false, 0},
      {3, 0, true, 3},
      // Far offsets never wrap round into the array.
      {(1L << 32) + 5, 0, false, 10},
      {3, 0, true, 3},
      {-(1L << 32) + 5, 1, false, 0},
      {LONG_MAX, 0, false, 10},
      {LONG_MAX, 1, false, 10},
      {LONG_MAX, 2, false, 10},
      {LONG_MIN, 0, false, 0},
      {LONG_MIN, 1, false, 0},
      {LONG_MIN, 2, false, 0},
  };
  for (auto const& s : steps) {
    EXPECT_EQ(in->seek(s.offset, s.whence), s.ok) << s.offset << "," << s.whence;
    EXPECT_EQ(in->getPosition(), s.position) << s.offset << "," << s.whence;
  }
  in->seek(2, 0);
  in->mark(0);
  EXPECT_EQ(in->read(), 60);
  EXPECT_EQ(in->read(), 90);
  in->reset();
  EXPECT_EQ(in->getPosition(), 2);
  EXPECT_EQ(in->read(), 60);

  array<signed char> empty;
  ReferenceCountedPointer<ByteArrayInputStream> none = new ByteArrayInputStream(empty);
  EXPECT_EQ(none->read(), -1);
  EXPECT_EQ(none->size(), 0);
  EXPECT_TRUE(none->seek(0, 2));
}

TEST(StreamByteArrayOutput, GrowthAndWriteTo) {
  ReferenceCountedPointer<ByteArrayOutputStream> out = new ByteArrayOutputStream();
  EXPECT_EQ(out->capacity(), 32);
  // Single bytes double the buffer when it is full; blocks grow it to exactly what is needed.
  struct Step {
    int singles;
    int block;
    int size, capacity;
  } const steps[] = {{32, 0, 32, 32},  {1, 0, 33, 64},     {0, 100, 133, 133}, {0, 0, 133, 133},
                     {1, 0, 134, 266}, {0, 132, 266, 266}, {0, 1, 267, 267}};
  int next = 0;
  std::vector<unsigned char> expect;
  for (auto const& s : steps) {
    for (int i = 0; i < s.singles; ++i, ++next) {
      out->write(static_cast<unsigned char>(next));
      expect.push_back(static_cast<unsigned char>(next));
    }
    std::vector<unsigned char> block(static_cast<size_t>(s.block));
    for (auto& b : block) b = static_cast<unsigned char>(next++), expect.push_back(b);
    if (s.block) out->write(block.data(), s.block);
    EXPECT_EQ(out->size(), s.size);
    EXPECT_EQ(out->capacity(), s.capacity);
  }
  Sink sink;
  out->writeTo(&sink);
  EXPECT_EQ(sink.bytes, expect);

  // The array overloads go byte by byte through write(unsigned char).
  array<signed char> a(4);
  for (int i = 0; i < 4; ++i) a[i] = static_cast<signed char>(-1 - i);
  Sink viaArray;
  viaArray.write(a, 1, 2);
  viaArray.write(a);
  EXPECT_EQ(viaArray.bytes, (std::vector<unsigned char>{0xFE, 0xFD, 0xFF, 0xFE, 0xFD, 0xFC}));

  out->reset();
  EXPECT_EQ(out->size(), 0);
  EXPECT_EQ(out->capacity(), 267);  // the buffer stays
  out->write(7);
  Sink again;
  out->writeTo(&again);
  EXPECT_EQ(again.bytes, std::vector<unsigned char>{7});
  EXPECT_TRUE(out->close());
}

TEST(StreamClasses, RecordNames) {
  array<signed char> a(1);
  ReferenceCountedPointer<midp::InputStream> in = new ByteArrayInputStream(a);
  ReferenceCountedPointer<midp::OutputStream> out = new ByteArrayOutputStream();
  for (midp::Class* record : {in->getClass(), out->getClass()}) {
    ReferenceCountedPointer<midp::Class> held = record;
    ReferenceCountedPointer<midp::String> name = held->getName();
    std::string const text = port::cf::utf8(name->getCFString());
    EXPECT_TRUE(text == "java.io.ByteArrayInputStream" || text == "java.io.ByteArrayOutputStream") << text;
    EXPECT_EQ(held->newInstance(), nullptr);
  }
}
