// midp::String creation and hashing from UTF-8, and 10^5 typed values through the Data streams,
// each beside the plain standard-library way of doing the same work.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "apple/cf/CFString.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"
#include "runtime/stream/ByteArrayStream.h"
#include "runtime/stream/DataStream.h"

namespace {

std::string sampleText(size_t bytes) {
  static std::string const piece = "Skyrend: уровень 3, сумки ";  // ASCII and two-byte characters
  std::string s;
  while (s.size() < bytes) s += piece;
  s.resize(bytes);
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
  return s;
}

midp::array<signed char> arrayOf(std::string const& s) {
  midp::array<signed char> a(static_cast<int>(s.size()));
  std::memcpy(a.data(), s.data(), s.size());
  return a;
}

void BM_StringFromUtf8(benchmark::State& state) {
  midp::array<signed char> const bytes = arrayOf(sampleText(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    midp::ReferenceCountedPointer<midp::String> s = new midp::String(bytes, "UTF-8");
    benchmark::DoNotOptimize(s.operator->());
  }
  state.SetBytesProcessed(state.iterations() * bytes.length);
}
BENCHMARK(BM_StringFromUtf8)->Arg(16)->Arg(256);

// The alternative: decode into a standard UTF-16 string with no runtime object around it.
void BM_U16StringFromUtf8(benchmark::State& state) {
  std::string const text = sampleText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::u16string s = port::cf::fromUtf8(text.data(), text.size());
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_U16StringFromUtf8)->Arg(16)->Arg(256);

// Creation and the first (uncached) hashCode, as a string key arriving from a file is used.
void BM_StringFromUtf8AndHash(benchmark::State& state) {
  midp::array<signed char> const bytes = arrayOf(sampleText(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    midp::ReferenceCountedPointer<midp::String> s = new midp::String(bytes, "UTF-8");
    benchmark::DoNotOptimize(s->hashCode());
  }
}
BENCHMARK(BM_StringFromUtf8AndHash)->Arg(16)->Arg(256);

// Uncached hashCode alone: a fresh String sharing the same CFString starts without a cached hash.
void BM_HashCode(benchmark::State& state) {
  midp::array<signed char> const bytes = arrayOf(sampleText(static_cast<size_t>(state.range(0))));
  midp::ReferenceCountedPointer<midp::String> base = new midp::String(bytes, "UTF-8");
  for (auto _ : state) {
    midp::String fresh(base.operator->());
    benchmark::DoNotOptimize(fresh.hashCode());
  }
}
BENCHMARK(BM_HashCode)->Arg(16)->Arg(256);

// The obvious way: the same sum through charAt, one CF call per unit.
void BM_HashCodeThroughCharAt(benchmark::State& state) {
  midp::array<signed char> const bytes = arrayOf(sampleText(static_cast<size_t>(state.range(0))));
  midp::ReferenceCountedPointer<midp::String> base = new midp::String(bytes, "UTF-8");
  for (auto _ : state) {
    uint32_t h = 0;
    int const n = base->length();
    for (int i = 0; i < n; ++i) h = 31u * h + base->charAt(i);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_HashCodeThroughCharAt)->Arg(16)->Arg(256);

void BM_StdHashU16(benchmark::State& state) {
  std::string const text = sampleText(static_cast<size_t>(state.range(0)));
  std::u16string const s = port::cf::fromUtf8(text.data(), text.size());
  for (auto _ : state) benchmark::DoNotOptimize(std::hash<std::u16string>{}(s));
}
BENCHMARK(BM_StdHashU16)->Arg(16)->Arg(256);

constexpr int kValues = 100000;  // five kinds in turn: int, short, float, byte, boolean

void writeValues(midp::DataOutputStream& out) {
  for (int i = 0; i < kValues; i += 5) {
    out.writeInt(i * 7919);
    out.writeShort(static_cast<short>(i));
    out.writeFloat(static_cast<float>(i) * 0.5f);
    out.writeByte(static_cast<unsigned char>(i));
    out.writeBoolean((i & 8) != 0);
  }
}

void BM_DataStreamWrite(benchmark::State& state) {
  for (auto _ : state) {
    midp::ReferenceCountedPointer<midp::ByteArrayOutputStream> bytes = new midp::ByteArrayOutputStream();
    midp::ReferenceCountedPointer<midp::DataOutputStream> out = new midp::DataOutputStream(bytes);
    writeValues(*out);
    benchmark::DoNotOptimize(bytes->size());
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DataStreamWrite)->Unit(benchmark::kMicrosecond);

void BM_DataStreamRead(benchmark::State& state) {
  // What the writer produced, as the bytes of a save file.
  struct Collect : midp::OutputStream {
    using midp::OutputStream::write;
    void write(unsigned char b) override { bytes.push_back(static_cast<signed char>(b)); }
    std::vector<signed char> bytes;
  };
  midp::ReferenceCountedPointer<Collect> sink = new Collect();
  {
    midp::ReferenceCountedPointer<midp::ByteArrayOutputStream> buffer = new midp::ByteArrayOutputStream();
    midp::ReferenceCountedPointer<midp::DataOutputStream> out = new midp::DataOutputStream(buffer);
    writeValues(*out);
    buffer->writeTo(sink);
  }
  midp::array<signed char> data(static_cast<int>(sink->bytes.size()));
  std::memcpy(data.data(), sink->bytes.data(), sink->bytes.size());
  for (auto _ : state) {
    midp::ReferenceCountedPointer<midp::ByteArrayInputStream> source = new midp::ByteArrayInputStream(data);
    midp::ReferenceCountedPointer<midp::DataInputStream> in = new midp::DataInputStream(source);
    int64_t sum = 0;
    for (int i = 0; i < kValues; i += 5) {
      sum += in->readInt();
      sum += in->readShort();
      sum += static_cast<int64_t>(in->readFloat());
      sum += in->readByte();
      sum += in->readBoolean();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DataStreamRead)->Unit(benchmark::kMicrosecond);

// The alternative: the same big-endian bytes packed into and read from a std::vector by hand.
void putBE(std::vector<uint8_t>& v, uint32_t x, int bytes) {
  for (int s = (bytes - 1) * 8; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// One record of the five typed values the stream benchmarks write.
void putRecord(std::vector<uint8_t>& v, int i) {
  putBE(v, static_cast<uint32_t>(i * 7919), 4);
  putBE(v, static_cast<uint16_t>(i), 2);
  float f = static_cast<float>(i) * 0.5f;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  putBE(v, bits, 4);
  v.push_back(static_cast<uint8_t>(i));
  v.push_back((i & 8) != 0);
}

void BM_VectorWrite(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint8_t> v;
    for (int i = 0; i < kValues; i += 5) putRecord(v, i);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_VectorWrite)->Unit(benchmark::kMicrosecond);

void BM_VectorRead(benchmark::State& state) {
  std::vector<uint8_t> v;
  for (int i = 0; i < kValues; i += 5) putRecord(v, i);
  for (auto _ : state) {
    size_t p = 0;
    auto get = [&](int bytes) {
      uint32_t x = 0;
      for (int k = 0; k < bytes && p < v.size(); ++k) x = (x << 8) | v[p++];
      return x;
    };
    int64_t sum = 0;
    for (int i = 0; i < kValues; i += 5) {
      sum += static_cast<int32_t>(get(4));
      sum += static_cast<int16_t>(get(2));
      uint32_t bits = get(4);
      float f;
      std::memcpy(&f, &bits, 4);
      sum += static_cast<int64_t>(f);
      sum += static_cast<int8_t>(get(1));
      sum += get(1) != 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_VectorRead)->Unit(benchmark::kMicrosecond);

}  // namespace
