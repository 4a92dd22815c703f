// The JSON reader on 1 MB documents of each shape it reads and base64 on a 10 MB level, each beside a
// well-kept library doing the same (the JSON figures side by side, with their ratio); and requests
// per second to the local HTTPS service, where each request opens its own connection.
#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <sodium.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "online/Http.h"
#include "online/Json.h"
#include "support/service/ServiceProcess.h"

namespace online = port::online;

namespace {

// About 1 MB of leaderboard entries as the service sends them.
const std::string& leaderboard() {
  static const std::string text = [] {
    std::mt19937 rng(7);
    std::string s = "{\"board\":\"level-1\",\"entries\":[";
    for (int i = 0; s.size() < (1u << 20); ++i) {
      if (i) s += ',';
      s += "{\"rank\":" + std::to_string(i + 1) + ",\"user\":{\"id\":\"" + std::to_string(rng() % 100000) +
           "\",\"displayName\":" + online::jsonString("Бегунья " + std::to_string(rng() % 1000)) +
           "},\"value\":" + std::to_string(60000 + rng() % 100000) + ",\"time\":" +
           std::to_string(1.5 + (rng() % 1000) / 7.0) + ",\"data\":\"AAECAwQFBgcICQ==\",\"friend\":" +
           (rng() % 2 ? "true" : "false") + "}";
    }
    return s + "],\"total\":12345}";
  }();
  return text;
}

const std::string& level() {
  static const std::string coded = [] {
    std::mt19937 rng(11);
    std::string bytes(10u << 20, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    return online::base64Encode(bytes.data(), bytes.size());
  }();
  return coded;
}

// The other shapes of about 1 MB the program reads: a bare array of records, an array of numbers
// (integers and decimals as the service writes them) and an array of strings full of escapes.
const std::string& recordArray() {
  static const std::string text = [] {
    std::mt19937 rng(5);
    std::string s = "[";
    for (int i = 0; s.size() < (1u << 20); ++i) {
      if (i) s += ',';
      s += "{\"id\":\"lvl-" + std::to_string(rng() % 1000000) + "\",\"name\":" +
           online::jsonString("Уровень " + std::to_string(i)) + ",\"version\":" + std::to_string(rng() % 40) +
           ",\"rating\":" + std::to_string((rng() % 500) / 100.0) + ",\"published\":true,\"tags\":[\"race\",\"night\"]}";
    }
    return s + "]";
  }();
  return text;
}

const std::string& numberArray() {
  static const std::string text = [] {
    std::mt19937 rng(3);
    std::string s = "[";
    for (int i = 0; s.size() < (1u << 20); ++i) {
      if (i) s += ',';
      s += i % 2 ? std::to_string(static_cast<int64_t>(rng()) - (1 << 30)) : std::to_string(rng() / 997.0);
    }
    return s + "]";
  }();
  return text;
}

const std::string& escapedStrings() {
  static const std::string text = [] {
    std::mt19937 rng(9);
    std::string s = "[";
    for (int i = 0; s.size() < (1u << 20); ++i) {
      if (i) s += ',';
      s += "\"line " + std::to_string(rng() % 1000) +
           "\\n\\t\\\"quoted\\\" \\\\ \\u00e9\\u20ac\\ud83d\\ude00 path\\/x\"";
    }
    return s + "]";
  }();
  return text;
}

const std::string& jsonShape(int64_t shape) {
  switch (shape) {
    case 0: return leaderboard();
    case 1: return recordArray();
    case 2: return numberArray();
    default: return escapedStrings();
  }
}

const char* kShapeNames[] = {"leaderboard", "records", "numbers", "escaped strings"};

// Both readers on the same text in each iteration, by turns first, so that both meet the same
// machine and the same state of the allocator. Counters: each one's throughput and `ratio`, the
// reader's throughput over Boost.JSON's (above 1 the reader is faster).
void BM_JsonParse_OwnBesideBoostJson(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& text = jsonShape(state.range(0));
  state.SetLabel(kShapeNames[state.range(0)]);
  const auto own = [&] {
    online::Json j;
    if (!online::parseJson(text, &j)) state.SkipWithError("did not parse");
    benchmark::DoNotOptimize(j.members().size());
  };
  const auto boost = [&] {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(text, ec);
    if (ec) state.SkipWithError("did not parse");
    benchmark::DoNotOptimize(v);
  };
  Clock::duration ownTime{}, boostTime{};
  bool ownFirst = true;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    ownFirst ? own() : boost();
    const Clock::time_point middle = Clock::now();
    ownFirst ? boost() : own();
    const Clock::time_point end = Clock::now();
    (ownFirst ? ownTime : boostTime) += middle - start;
    (ownFirst ? boostTime : ownTime) += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    ownFirst = !ownFirst;
  }
  const double bytes = double(state.iterations()) * double(text.size());
  const double ownSeconds = std::chrono::duration<double>(ownTime).count();
  const double boostSeconds = std::chrono::duration<double>(boostTime).count();
  state.counters["own_MB/s"] = bytes / ownSeconds / 1e6;
  state.counters["boost_MB/s"] = bytes / boostSeconds / 1e6;
  state.counters["ratio"] = boostSeconds / ownSeconds;
}
BENCHMARK(BM_JsonParse_OwnBesideBoostJson)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Base64Decode_Own(benchmark::State& state) {
  const std::string& coded = level();
  std::string out;
  for (auto _ : state) {
    if (!online::base64Decode(coded, &out)) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(coded.size()));
}
BENCHMARK(BM_Base64Decode_Own)->Unit(benchmark::kMillisecond);

void BM_Base64Decode_Sodium(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init");
  const std::string& coded = level();
  std::string out(coded.size() / 4 * 3 + 3, '\0');
  for (auto _ : state) {
    size_t n = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), coded.data(), coded.size(),
                          nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
      state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(coded.size()));
}
BENCHMARK(BM_Base64Decode_Sodium)->Unit(benchmark::kMillisecond);

// One GET of /health a request, each over a new TLS connection, as every call of the program does.
// The transport chooses its certificate bundle once per run, so one TLS service serves every run
// of the benchmark (and starts before any request).
testsupport::ServiceProcess& tlsService() {
  static testsupport::ServiceProcess service{[] {
    testsupport::ServiceProcess::Options o;
    o.tls = true;
    return o;
  }()};
  return service;
}

void BM_HttpsRequest_NewConnectionEach(benchmark::State& state) {
  const std::string url = tlsService().baseUrl() + "/health";
  for (auto _ : state) {
    const online::Response r = online::request("GET", url, "", {}, 15000);
    if (r.status != 200) state.SkipWithError(r.error.c_str());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_HttpsRequest_NewConnectionEach)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same over plain http to this machine: the share of the TLS handshake.
void BM_HttpRequest_NewConnectionEach(benchmark::State& state) {
  tlsService();
  static testsupport::ServiceProcess service;
  const std::string url = service.baseUrl() + "/health";
  for (auto _ : state) {
    const online::Response r = online::request("GET", url, "", {}, 15000);
    if (r.status != 200) state.SkipWithError(r.error.c_str());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_HttpRequest_NewConnectionEach)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
