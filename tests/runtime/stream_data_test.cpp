#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"
#include "runtime/stream/ByteArrayStream.h"
#include "runtime/stream/DataStream.h"

using midp::array;
using midp::ByteArrayInputStream;
using midp::ByteArrayOutputStream;
using midp::DataInputStream;
using midp::DataOutputStream;
using midp::ReferenceCountedPointer;
using midp::String;

namespace {

using Str = ReferenceCountedPointer<String>;

// The bytes java.io.DataOutputStream writes, produced by tests/runtime/data/JavaReference.java.
struct JavaRow {
  char kind;
  long long value;
  char const* utf8;
  int utf8Length;
  char const* hex;
  std::string text() const { return std::string(utf8 ? utf8 : "", static_cast<size_t>(utf8Length)); }
};
JavaRow const kJava[] = {
#include "runtime/data/java_data_output.inc"
};

// Lives on the stack: it holds a reference to itself so that the streams' releases never delete it.
class Sink : public midp::OutputStream {
 public:
  Sink() { midp::INCREF(this); }
  using midp::OutputStream::write;
  void write(unsigned char b) override { bytes.push_back(b); }
  bool close() override {
    ++closes;
    return closeResult;
  }
  std::vector<unsigned char> bytes;
  int closes = 0;
  bool closeResult = true;
};

std::string hex(std::vector<unsigned char> const& b) {
  static char const digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) s += digits[c >> 4], s += digits[c & 15];
  return s;
}

Str utf8String(std::string const& s) {
  array<signed char> a(static_cast<int>(s.size()));
  if (!s.empty()) std::memcpy(a.data(), s.data(), s.size());
  return Str(new String(a, "UTF-8"));
}

std::string textOf(String* s) { return port::cf::utf8(s->getCFString()); }

array<signed char> arrayOf(std::vector<unsigned char> const& v) {
  array<signed char> a(static_cast<int>(v.size()));
  if (!v.empty()) std::memcpy(a.data(), v.data(), v.size());
  return a;
}

// A reader over the given bytes.
struct Reader {
  explicit Reader(std::vector<unsigned char> const& v) : bytes(arrayOf(v)) {
    source = new ByteArrayInputStream(bytes);
    in = new DataInputStream(source);
  }
  array<signed char> bytes;
  ReferenceCountedPointer<ByteArrayInputStream> source;
  ReferenceCountedPointer<DataInputStream> in;
};

void writeRow(DataOutputStream& out, JavaRow const& row) {
  switch (row.kind) {
    case 'Z':
      out.writeBoolean(row.value != 0);
      break;
    case 'B':
      out.writeByte(static_cast<unsigned char>(row.value));
      break;
    case 'S':
      out.writeShort(static_cast<short>(row.value));
      break;
    case 'C':
      out.writeUnsignedShort(static_cast<unsigned short>(row.value));
      break;  // Java's writeChar
    case 'I':
      out.writeInt(static_cast<int>(row.value));
      break;
    case 'F':
      out.writeFloat(std::bit_cast<float>(static_cast<uint32_t>(row.value)));
      break;
    default:
      out.writeUTF(utf8String(row.text()));
      break;
  }
}

}  // namespace

TEST(StreamData, TypedWritesMatchJavaDataOutputStream) {
  Sink all;
  ReferenceCountedPointer<DataOutputStream> whole = new DataOutputStream(&all);
  std::string expectAll;
  for (auto const& row : kJava) {
    if (row.kind == 'M') continue;  // texts where the stored form differs on purpose, below
    Sink sink;
    ReferenceCountedPointer<DataOutputStream> out = new DataOutputStream(&sink);
    writeRow(*out, row);
    EXPECT_EQ(hex(sink.bytes), row.hex) << row.kind << " " << row.value;
    writeRow(*whole, row);
    expectAll += row.hex;
  }
  // Nothing between values: no alignment, no tags.
  EXPECT_EQ(hex(all.bytes), expectAll);
  whole->close();
}

TEST(StreamData, TypedValuesReadBack) {
  Sink sink;
  {
    ReferenceCountedPointer<DataOutputStream> out = new DataOutputStream(&sink);
    for (auto const& row : kJava) writeRow(*out, row);
  }
  Reader r(sink.bytes);
  for (auto const& row : kJava) {
    switch (row.kind) {
      case 'Z':
        EXPECT_EQ(r.in->readBoolean(), row.value != 0);
        break;
      case 'B':
        EXPECT_EQ(r.in->readByte(), static_cast<signed char>(row.value));
        break;
      case 'S':
        EXPECT_EQ(r.in->readShort(), static_cast<short>(row.value));
        break;
      case 'C':
        EXPECT_EQ(r.in->readUnsignedShort(), static_cast<int>(row.value));
        break;
      case 'I':
        EXPECT_EQ(r.in->readInt(), static_cast<int>(row.value));
        break;
      case 'F':
        EXPECT_EQ(std::bit_cast<uint32_t>(r.in->readFloat()), static_cast<uint32_t>(row.value));
        break;
      default:
        EXPECT_EQ(textOf(Str(r.in->readUTF())), row.text());
        break;
    }
  }
  EXPECT_FALSE(r.in->eofExceptionThrown());
  EXPECT_EQ(r.in->available(), 0);
}

TEST(StreamData, SignedAndUnsignedReads) {
  Reader r({0xFF, 0xFE, 0xFF, 0xFE, 0x80, 0x80, 0x01});
  EXPECT_EQ(r.in->readShort(), -2);
  EXPECT_EQ(r.in->readUnsignedShort(), 65534);
  EXPECT_EQ(r.in->readByte(), -128);
  EXPECT_EQ(r.in->readUnsignedByte(), 128);
  EXPECT_TRUE(r.in->readBoolean());
  EXPECT_FALSE(r.in->eofExceptionThrown());
  // At the end a byte read gives the low bits of -1 and raises the flag.
  EXPECT_EQ(r.in->readByte(), -1);
  EXPECT_TRUE(r.in->eofExceptionThrown());
}

// The stored text form is standard UTF-8 cut to at most 512 bytes; Java writes modified UTF-8
// (C0 80 for U+0000, surrogate halves for characters beyond the BMP) and never cuts.
TEST(StreamData, StringsAreStandardUtf8AndCutAt512Bytes) {
  for (auto const& row : kJava) {
    if (row.kind != 'M') continue;
    Sink sink;
    ReferenceCountedPointer<DataOutputStream> out = new DataOutputStream(&sink);
    std::string const text = row.text();
    out->writeUTF(utf8String(text));
    std::vector<unsigned char> want = {static_cast<unsigned char>(text.size() >> 8),
                                       static_cast<unsigned char>(text.size())};
    want.insert(want.end(), text.begin(), text.end());
    EXPECT_EQ(sink.bytes, want);
    EXPECT_NE(hex(sink.bytes), row.hex);  // not what Java writes
  }
  struct Long {
    std::string piece;
    int repeat;
    int wantLength;
  } const longs[] = {{"x", 700, 512}, {"ж", 350, 512}, {"日", 250, 510},
                     {"😀", 200, 512}, {"x", 512, 512}, {"x", 511, 511}};
  for (auto const& c : longs) {
    std::string text;
    for (int i = 0; i < c.repeat; ++i) text += c.piece;
    Sink sink;
    ReferenceCountedPointer<DataOutputStream> out = new DataOutputStream(&sink);
    out->writeUTF(utf8String(text));
    ASSERT_EQ(sink.bytes.size(), size_t(2 + c.wantLength)) << c.piece;
    EXPECT_EQ((sink.bytes[0] << 8) | sink.bytes[1], c.wantLength);
    EXPECT_EQ(std::string(sink.bytes.begin() + 2, sink.bytes.end()), text.substr(0, size_t(c.wantLength)));
    Reader r(sink.bytes);
    EXPECT_EQ(textOf(Str(r.in->readUTF())), text.substr(0, size_t(c.wantLength)));
  }
  // Null and empty are both the bare length 0.
  Sink sink;
  ReferenceCountedPointer<DataOutputStream> out = new DataOutputStream(&sink);
  out->writeUTF(nullptr);
  out->writeUTF(new String());
  EXPECT_EQ(sink.bytes, (std::vector<unsigned char>{0, 0, 0, 0}));
}

TEST(StreamData, ReadUtfOnShortInput) {
  struct Case {
    std::vector<unsigned char> bytes;
    char const* want;
    int leftAfter;  // bytes still available afterwards
  } const cases[] = {
      {{0x41}, "", 1},  // one byte left: nothing is read
      {{}, "", 0},
      {{0x00, 0x0A, 1, 2, 3, 4, 5, 6}, "", 0},  // length 10, only 6 there: skipped to the end
      {{0x00, 0x02, 0x68}, "", 0},
      {{0x00, 0x00, 0x41}, "", 1},
      {{0x00, 0x02, 0x68, 0x69, 0x21}, "hi", 1},
      {{0xFF, 0xFF, 0x41, 0x42}, "", 0},  // 65535 announced
      {{0x00, 0x02, 0xD0, 0xB6}, "ж", 0},
  };
  for (auto const& c : cases) {
    Reader r(c.bytes);
    Str s = r.in->readUTF();
    ASSERT_NE(s.operator->(), nullptr);
    EXPECT_EQ(textOf(s), c.want) << hex(c.bytes);
    EXPECT_EQ(r.in->available(), c.leftAfter) << hex(c.bytes);
    EXPECT_FALSE(r.in->eofExceptionThrown()) << hex(c.bytes);
  }
}

TEST(StreamData, TruncatedNumbersRaiseTheFlagAndReadNothingPastTheEnd) {
  struct Case {
    std::vector<unsigned char> bytes;
    char what;
  } const cases[] = {
      {{1, 2, 3}, 'I'}, {{1}, 'S'}, {{}, 'S'}, {{0x3F, 0x80, 0}, 'F'}, {{}, 'B'}, {{}, 'Z'}, {{7}, 'U'},
  };
  for (auto const& c : cases) {
    Reader r(c.bytes);
    switch (c.what) {
      case 'I':
        r.in->readInt();
        break;
      case 'S':
        r.in->readShort();
        break;
      case 'F':
        r.in->readFloat();
        break;
      case 'B':
        r.in->readUnsignedByte();
        break;
      case 'Z':
        r.in->readBoolean();
        break;
      case 'U':
        r.in->readUnsignedShort();
        break;
    }
    EXPECT_TRUE(r.in->eofExceptionThrown()) << c.what << " " << hex(c.bytes);
    EXPECT_EQ(r.source->getPosition(), static_cast<long>(c.bytes.size())) << c.what;
  }
  // The flag stays once raised, even when later reads succeed.
  Reader r({1, 2, 3});
  r.in->readInt();
  r.in->seek(0, 0);
  EXPECT_EQ(r.in->readByte(), 1);
  EXPECT_TRUE(r.in->eofExceptionThrown());
}

TEST(StreamData, ReadFullyAndForwarding) {
  Reader r({1, 2, 3, 4, 5, 6});
  array<unsigned char> two(2);
  r.in->readFully(two);
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 2);
  array<signed char> four(4);
  r.in->readFully(four, 1, 0);  // nothing for a length below 1
  EXPECT_EQ(r.in->getPosition(), 2);
  r.in->readFully(four, 1, 3);
  EXPECT_EQ(four[1], 3);
  EXPECT_EQ(four[3], 5);
  EXPECT_FALSE(r.in->eofExceptionThrown());
  r.in->readFully(four);  // only one byte left
  EXPECT_TRUE(r.in->eofExceptionThrown());
  EXPECT_EQ(four[0], 6);
  // Position, size, seek, skip, mark and reset come from the wrapped stream.
  EXPECT_EQ(r.in->size(), 6);
  EXPECT_TRUE(r.in->seek(1, 0));
  EXPECT_TRUE(r.in->markSupported());
  r.in->mark(0);
  EXPECT_EQ(r.in->skip(2), 2);
  EXPECT_EQ(r.in->available(), 3);
  r.in->reset();
  EXPECT_EQ(r.in->read(), 2);
  signed char buf[10];
  EXPECT_EQ(r.in->read(buf, 10), 4);
}

TEST(StreamData, CloseAndOwnership) {
  Sink sink;
  // The first close answers the wrapped stream's result, whichever it is; a second has nothing
  // left to close.
  for (bool result : {true, false}) {
    SCOPED_TRACE(result);
    sink.closes = 0;
    ReferenceCountedPointer<DataOutputStream> out = new DataOutputStream(&sink);
    EXPECT_EQ(sink.getRefCount(), 2);
    sink.closeResult = result;
    EXPECT_EQ(out->close(), result);
    EXPECT_EQ(sink.closes, 1);
    EXPECT_EQ(sink.getRefCount(), 1);
    sink.closeResult = true;
    EXPECT_FALSE(out->close());  // nothing held any more
    out->writeInt(5);            // dropped, not a crash
    EXPECT_EQ(sink.closes, 1);
  }
  EXPECT_TRUE(sink.bytes.empty());
  sink.closes = 0;
  {
    ReferenceCountedPointer<DataOutputStream> out = new DataOutputStream(&sink);
    out->writeByte(9);
  }  // the destructor closes
  EXPECT_EQ(sink.closes, 1);
  EXPECT_EQ(sink.bytes, std::vector<unsigned char>{9});

  // The input stream keeps its source alive until it is destroyed, closing does not drop it.
  array<signed char> a(3);
  auto* source = new ByteArrayInputStream(a);
  {
    ReferenceCountedPointer<DataInputStream> in = new DataInputStream(source);
    EXPECT_EQ(source->getRefCount(), 1);
    in->close();
    EXPECT_EQ(source->getRefCount(), 1);
  }  // last reference gone: the source is deleted with it (checked by the sanitizer)
}
