// The JSON reader, the string quoting and base64, on tables of inputs.
#include <gtest/gtest.h>

#include <locale.h>
#include <malloc.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "online/Json.h"
#include "support/files/Files.h"
#include "support/json/JsonReference.h"
#include "support/child/Start.h"

using port::online::base64Decode;
using port::online::base64Encode;
using port::online::Json;
using port::online::jsonString;
using port::online::parseJson;

// The program's heap blocks are counted, and a thread may make its k-th next allocation fail.
namespace {
std::atomic<long long> g_blocks{0};
thread_local long t_allocationsLeft = -1;  // none fails while negative

void* allocate(std::size_t n) {
  if (t_allocationsLeft == 0) throw std::bad_alloc();
  if (t_allocationsLeft > 0) --t_allocationsLeft;
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  g_blocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void* allocateOrNull(std::size_t n) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void release(void* p) noexcept {
  if (p == nullptr) return;
  g_blocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes held on the heap by the whole process, whichever allocator serves it.
long long heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
#endif
}

// A canonical text of a parsed tree, to compare whole values in one line.
std::string dump(const Json& j) {
  switch (j.type()) {
    case Json::Null: return "null";
    case Json::Bool: return j.boolean() ? "true" : "false";
    case Json::Number: {
      if (std::isnan(j.number())) return "nan";
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", j.number());
      return buf;
    }
    case Json::String: return jsonString(j.text());
    case Json::Array: {
      std::string s = "[";
      for (std::size_t i = 0; i < j.items().size(); ++i) s += (i ? "," : "") + dump(j.items()[i]);
      return s + "]";
    }
    case Json::Object: {
      std::string s = "{";
      for (std::size_t i = 0; i < j.members().size(); ++i)
        s += (i ? "," : "") + jsonString(j.members()[i].first) + ":" + dump(j.members()[i].second);
      return s + "}";
    }
  }
  return "?";
}

std::string parsed(const std::string& text) {
  Json j;
  return parseJson(text, &j) ? dump(j) : "<refused>";
}

std::string nested(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

struct Case {
  std::string text;
  std::string expected;
};

}  // namespace

TEST(Json, EveryStandardConstruct) {
  const std::vector<Case> cases = {
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {"0", "0"},
      {"-0", "-0"},
      {"123", "123"},
      {"-12.5e3", "-12500"},
      {"1E-2", "0.01"},
      {"1e+2", "100"},
      {"\"\"", "\"\""},
      {"\"abc\"", "\"abc\""},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\\"\\\\/\\u0008\\u000c\\u000a\\u000d\\u0009\""},
      {R"("\u00e9")", "\"\xC3\xA9\""},
      {R"("\u20AC")", "\"\xE2\x82\xAC\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {"\"\xD0\xBF\xD1\x80\xD0\xB8\"", "\"\xD0\xBF\xD1\x80\xD0\xB8\""},  // UTF-8 passes unchanged
      {"[]", "[]"},
      {"[ ]", "[]"},
      {"{}", "{}"},
      {"{ }", "{}"},
      {" \t\r\n[1] \t\r\n", "[1]"},
      {"[1,\"a\",null,true,[],{}]", "[1,\"a\",null,true,[],{}]"},
      {R"({"a":1,"b":{"c":[2,3]}})", R"({"a":1,"b":{"c":[2,3]}})"},
      {"{ \"a\" : 1 , \"b\" : 2 }", R"({"a":1,"b":2})"},
      {R"({"k":1,"k":2})", R"({"k":1,"k":2})"},  // duplicates kept, in order
      {nested(64, "1"), nested(64, "1")},
      {nested(65, ""), nested(65, "")},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

TEST(Json, LenientBeyondTheStandard) {
  // What the reader accepts beyond RFC 8259: numbers in every form strtod reads, unknown escapes
  // taken literally, raw control bytes, short \u digits, lone surrogates.
  const std::vector<Case> cases = {
      {"+1", "1"},
      {".5", "0.5"},
      {"5.", "5"},
      {"007", "7"},
      {"0x10", "16"},
      {"0X1p4", "16"},
      {"Infinity", "inf"},
      {"-inf", "-inf"},
      {"INF", "inf"},
      {"nan", "nan"},
      {"NaN", "nan"},
      {"[1,2 ,3]", "[1,2,3]"},
      {R"("a\qb")", "\"aqb\""},
      {R"("\'")", "\"'\""},
      {"\"a\tb\"", "\"a\\u0009b\""},
      {std::string("\"a\x01\"", 4), "\"a\\u0001\""},
      {"\"\xFF\xFE\"", "\"\xFF\xFE\""},  // invalid UTF-8 kept as bytes
      {R"("\u00zz")", "\"\\u0000\""},     // strtoul stops at the first non-digit
      {R"("\u0000")", "\"\\u0000\""},
      {R"("\ud83d")", "\"\xED\xA0\xBD\""},       // lone high surrogate: its own three bytes
      {R"("\ude00")", "\"\xED\xB8\x80\""},       // lone low surrogate
      {R"("\ud83d\u0041")", "\"\xF0\x91\xA1\x81\""},  // second half is not checked
      {R"("\u 041")", "\"A\""},                  // strtoul skips a leading blank
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

// Plain numbers take a short path of their own: at its edges they must still be the double strtod
// reads from the same text, bit for bit.
TEST(Json, NumbersAreTheDoublesStrtodReads) {
  std::vector<std::string> cases = {
      "0.1", "0.3", "-0.0", "9007199254740992", "9007199254740993", "9007199254740995", "18446744073709551615",
      "18446744073709551616", "1234567890123456789", "12345678901234567890", "1e22", "1e23", "-1e-22", "1e-23",
      "4.9e-324", "2.2250738585072014e-308", "1.7976931348623157e308", "1e400", "3.141592653589793238462643383",
      "123.456e-3", "0.000000000000000000000001", "100000000000000000000000e-2", "5e00000", "1E+0022",
      "0.1e1", "7.", "00012", "-9007199254740993.5"};
  // Every length of whole and fraction digits, so that digits read eight at a time meet every split.
  const std::string digits = "98765432109876543210";
  for (size_t whole = 1; whole <= 20; ++whole)
    for (size_t fraction = 0; fraction <= 12; ++fraction) {
      const std::string n = digits.substr(0, whole) + (fraction ? "." + digits.substr(20 - fraction) : "");
      cases.push_back(n);
      cases.push_back("-" + n + "e-5");
    }
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  for (const std::string& text : cases) {
    const double expected = strtod_l(text.c_str(), nullptr, c);
    // Alone, and with more of the document after it.
    for (const std::string& doc : {text, "[" + text + ",12345678]"}) {
      Json j;
      ASSERT_TRUE(parseJson(doc, &j)) << doc;
      const Json& n = doc[0] == '[' ? j[0] : j;
      ASSERT_EQ(n.type(), Json::Number) << doc;
      const double got = n.number();
      EXPECT_EQ(std::memcmp(&expected, &got, sizeof expected), 0) << doc << ": " << got << " against " << expected;
    }
  }
  freelocale(c);
}

TEST(Json, StringsDecodeAlikeAtEverySplitOfSixteenBytes) {
  // Plain bytes are scanned sixteen at a time: an escape at every offset of every length, in a
  // value and in a key, and the same text without its closing quotation mark.
  const Case escapes[] = {{"\\n", "\n"}, {"\\\"", "\""}, {"\\u00e9", "\xc3\xa9"}, {"\\uD83D\\uDE00", "\xf0\x9f\x98\x80"},
                          {"\\q", "q"}};
  for (const Case& e : escapes)
    for (std::size_t length = 0; length <= 40; ++length)
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text(length, 'x'), decoded(length, 'x');
        for (std::size_t i = 0; i < length; ++i) text[i] = decoded[i] = static_cast<char>('a' + i % 26);
        text.insert(at, e.text);
        decoded.insert(at, e.expected);
        Json j;
        ASSERT_TRUE(parseJson("\"" + text + "\"", &j)) << text;
        EXPECT_EQ(j.text(), decoded) << text;
        ASSERT_TRUE(parseJson("{\"" + text + "\":\"" + text + "\"}", &j)) << text;
        ASSERT_EQ(j.members().size(), 1u) << text;
        EXPECT_EQ(j.members()[0].first, decoded) << text;
        EXPECT_EQ(j.members()[0].second.text(), decoded) << text;
        EXPECT_FALSE(parseJson("\"" + text, &j)) << text;
      }
}

TEST(Json, LongNumbersNearHalfwayAreTheDoublesStrtodReads) {
  // Past nineteen digits the reader leaves the fast path: halfway points between neighbouring
  // doubles, written out to many digits, must round as strtod rounds them.
  std::mt19937_64 random(7);
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  for (int k = 0; k < 2000; ++k) {
    const uint64_t bits = random() >> 1;
    double low = 0;
    std::memcpy(&low, &bits, sizeof low);
    if (!std::isfinite(low)) continue;
    const long double half = (static_cast<long double>(low) + std::nextafter(low, INFINITY)) / 2;
    char text[80];
    std::snprintf(text, sizeof text, "%.*Le", 20 + k % 40, half);
    const double expected = strtod_l(text, nullptr, c);
    Json j;
    ASSERT_TRUE(parseJson(text, &j)) << text;
    const double got = j.number();
    EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << text;
  }
  freelocale(c);
}

TEST(Json, RefusesWhatIsNotOneValue) {
  const std::vector<std::string> cases = {
      "",
      " \t\r\n",
      "\xEF\xBB\xBF{}",  // byte-order mark
      "[1]x",
      "[1][]",
      "truex",
      "nul",
      "tru",
      "-",
      "+",
      "x",
      "[1,]",
      "[,1]",
      "[1 2]",
      "[",
      "[1",
      "{\"a\":1,}",
      "{a:1}",
      "{\"a\" 1}",
      "{\"a\":}",
      "{\"a\":1",
      "{\"a\"",
      "{1:2}",
      "\"abc",
      "\"abc\\",
      "\"\\u00\"",
      "\"\\u12",
      "\"\\ud83d\\u12\"",
      "\v1",
      "\f1",
      "1\v",
      nested(65, "1"),
      "{\"a\":" + nested(64, "1") + "}",
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c), "<refused>") << c;
}

TEST(Json, DeepNestingFailsWithoutExhaustingTheStack) {
  EXPECT_EQ(parsed(nested(100000, "1")), "<refused>");
  EXPECT_EQ(parsed(std::string(100000, '[')), "<refused>");
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_EQ(parsed(objects + "1" + std::string(100000, '}')), "<refused>");
}

TEST(Json, LookupsAndConversions) {
  Json j;
  ASSERT_TRUE(parseJson(R"({"k":1,"k":2,"s":"3","f":3.99,"n":-2.9,"big":1e300,"a":[10,"x"],
                            "account":{"userName":"vessa"}})",
                        &j));
  EXPECT_EQ(j["k"].integer(0), 1);
  EXPECT_EQ(j["s"].integer(7), 7);
  EXPECT_EQ(j["s"].str("-"), "3");
  EXPECT_EQ(j["f"].integer(0), 3);
  EXPECT_EQ(j["n"].integer(0), -2);
  EXPECT_EQ(j["big"].integer(0), INT64_MIN);
  EXPECT_EQ(j["a"][0].integer(0), 10);
  EXPECT_EQ(j["a"][1].str(), "x");
  EXPECT_EQ(j["a"][2].type(), Json::Null);
  EXPECT_EQ(j["a"][uint64_t(1) << 40].type(), Json::Null);
  EXPECT_EQ(j["a"][-1].type(), Json::Null);
  EXPECT_EQ(j["account"]["userName"].str(), "vessa");
  EXPECT_EQ(j["account"]["missing"]["deeper"].str("none"), "none");
  EXPECT_EQ(j[0].type(), Json::Null);
  EXPECT_EQ(j["a"]["k"].type(), Json::Null);
  EXPECT_EQ(&j["nothing"], &j["a"]["k"]);  // one shared Null

  const std::vector<std::pair<std::string, int64_t>> integers = {
      {"0", 0},
      {"-0.9", 0},
      {"9223372036854774784", 9223372036854774784},
      {"9223372036854775808", INT64_MIN},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854777856", INT64_MIN},
      {"nan", INT64_MIN},
      {"inf", INT64_MIN},
      {"-inf", INT64_MIN},
  };
  for (const auto& [text, expected] : integers) {
    Json n;
    ASSERT_TRUE(parseJson(text, &n)) << text;
    EXPECT_EQ(n.integer(5), expected) << text;
  }
}

TEST(Json, CopiesAreDeepAndMovesEmptyTheSource) {
  Json j;
  ASSERT_TRUE(parseJson(R"({"a":[1,{"b":"c"}],"t":"x"})", &j));
  Json copy = j;
  // The source read anew and its old tree freed: the copy still has its own.
  ASSERT_TRUE(parseJson(R"({"a":[2]})", &j));
  EXPECT_EQ(dump(j), R"({"a":[2]})");
  EXPECT_EQ(copy["a"][1]["b"].str(), "c");
  Json moved;
  moved = std::move(copy);
  EXPECT_EQ(moved["a"][1]["b"].str(), "c");
  EXPECT_TRUE(copy.members().empty());
  // Values copied and moved from inside the target itself.
  Json again = moved;
  again = again["a"];
  EXPECT_EQ(dump(again), R"([1,{"b":"c"}])");
  moved = std::move(const_cast<Json&>(moved["a"]));
  EXPECT_EQ(dump(moved), R"([1,{"b":"c"}])");
}

TEST(Json, NumbersIgnoreTheProcessLocale) {
  testsupport::TempDir dir;
  const std::string cmd = "localedef -i ru_RU -f UTF-8 " + dir.file("ru_RU.UTF-8") + " >/dev/null 2>&1";
  if (testsupport::runCommand(cmd.c_str()) != 0) GTEST_SKIP() << "localedef could not build ru_RU";
  setenv("LOCPATH", dir.path().c_str(), 1);
  const char* set = std::setlocale(LC_ALL, "ru_RU.UTF-8");
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  Json j;
  ASSERT_TRUE(parseJson("[1.5,2.25e1]", &j));
  EXPECT_EQ(j[0].number(), 1.5);
  EXPECT_EQ(j[1].number(), 22.5);
  EXPECT_FALSE(parseJson("1,5", &j));
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
}

namespace {

// A random strict document: nested lists, names and strings with every kind of escape and
// multi-byte UTF-8, whole numbers of every length and decimals with and without exponents.
class RandomDocument {
 public:
  explicit RandomDocument(uint32_t seed) : random_(seed) {}

  std::string value(int depth) {
    switch (pick(depth < 6 ? 8 : 5)) {
      case 0: return pick(2) ? "true" : "false";
      case 1: return pick(4) ? number() : "null";
      case 2:
      case 3: return string();
      case 4: return number();
      case 5:
      case 6: {
        std::string s = "[";
        for (int i = 0, n = pick(6); i < n; ++i) s += (i ? "," : "") + blank() + value(depth + 1) + blank();
        return s + "]";
      }
      default: {
        std::string s = "{";
        for (int i = 0, n = pick(6); i < n; ++i)
          s += (i ? "," : "") + blank() + string() + blank() + ":" + blank() + value(depth + 1);
        return s + "}";
      }
    }
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  std::string blank() {
    static const char* const kBlanks[] = {"", "", "", " ", "\n\t", "\r\n  "};
    return kBlanks[pick(6)];
  }

  std::string number() {
    std::string digits = std::to_string(random_()) + std::to_string(random_());
    std::string s = pick(3) ? "" : "-";
    s += pick(5) ? digits.substr(0, 1 + pick(static_cast<int>(digits.size()))) : "0";
    if (s.size() > 1 && s[s.size() - 1] != '-' && s[s[0] == '-'] == '0') s = s.substr(0, 1 + (s[0] == '-'));
    if (pick(2)) s += "." + std::to_string(random_()).substr(0, 1 + pick(9));
    if (!pick(4)) s += std::string(pick(2) ? "e" : "E") + (pick(2) ? "-" : "+") + std::to_string(pick(330));
    return s;
  }

  std::string string() {
    static const char* const kPieces[] = {"a",      "plain run ", "Бегунья", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                          "\\n",    "\\t",        "\\\"",    "\\\\",         "\\/",
                                          "\\b\\f", "\\r",        "\\u00e9", "\\u20AC",      "\\ud83d\\ude00",
                                          "\\u0000"};
    std::string s = "\"";
    for (int i = 0, n = pick(12); i < n; ++i) s += kPieces[pick(16)];
    if (!pick(4)) s += std::string(static_cast<std::size_t>(pick(40)), 'x');
    return s + "\"";
  }

  std::mt19937 random_;
};

}  // namespace

TEST(Json, ReadsWhatBoostReadsAsTheSameTree) {
  for (uint32_t seed = 0; seed < 3000; ++seed) {
    const std::string text = RandomDocument(seed).value(0);
    boost::json::value theirs;
    ASSERT_TRUE(testsupport::boostReads(text, &theirs)) << text;
    Json ours;
    ASSERT_TRUE(parseJson(text, &ours)) << text;
    EXPECT_EQ(testsupport::differenceFromBoost(ours, theirs), "") << text;
  }
}

TEST(Json, ValuesOutliveTheThreadsThatReadThem) {
  // Each thread reads on its own stacks and keeps the holders of the strings it frees; values read
  // on one thread are freed on another, after the readers ended.
  const std::string text = R"({"name":"a name longer than any short string","list":["x","another long string here",)"
                           R"({"deep":"and one more long string to free"}],"n":12})";
  std::vector<Json> read(8);
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < read.size(); ++t)
    readers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        Json j;
        ASSERT_TRUE(parseJson(text, &j));
        if (i % 2) read[t] = std::move(j);
      }
    });
  for (auto& r : readers) r.join();
  for (const Json& j : read) EXPECT_EQ(dump(j), parsed(text));
  read.clear();
  EXPECT_EQ(parsed(text), dump([&] {
              Json j;
              parseJson(text, &j);
              return j;
            }()));
}

TEST(Json, AFailedReadLeavesNothingForTheNext) {
  // Refused part way, with open lists, long names and long strings still on the stacks.
  const std::string longName(100, 'n'), longText(200, 't');
  const std::string good = "{\"" + longName + "\":[\"" + longText + "\",{\"" + longName + "\":1}],\"k\":2}";
  for (const std::string& bad : {good.substr(0, good.size() - 1), good.substr(0, good.size() / 2),
                                 "[" + good + "," + good + ",]", "{\"" + longName + "\":\"" + longText + "\\"}) {
    Json j;
    EXPECT_FALSE(parseJson(bad, &j)) << bad;
    EXPECT_EQ(j.type(), Json::Null) << bad;
    ASSERT_TRUE(parseJson(good, &j));
    EXPECT_EQ(j.members().size(), 2u);
    EXPECT_EQ(j[longName.c_str()][0].text(), longText);
    EXPECT_EQ(j[longName.c_str()][1][longName.c_str()].integer(), 1);
    EXPECT_EQ(j["k"].integer(), 2);
  }
}

TEST(Json, LargeListsReadAndFreeWhole) {
  const auto strings = [](int n, const std::string& tag) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? ",\"" : "\"") + tag + std::to_string(i) + "\"";
    return s + "]";
  };
  // Past the room a thread keeps between reads, then a small read after it; large lists inside a
  // large list, freed while the list around them is; one read on a thread and freed on another,
  // and one freed on a thread that then ends.
  const std::string nested = "[" + strings(5000, "a") + ",\"c\"," + strings(6000, "d") + "]";
  for (const int n : {300000, 3}) {
    const std::string text = strings(n, "");
    Json j;
    ASSERT_TRUE(parseJson(text, &j));
    ASSERT_EQ(j.items().size(), static_cast<std::size_t>(n));
    EXPECT_EQ(j[0].str(), "0");
    EXPECT_EQ(j[n - 1].str(), std::to_string(n - 1));
  }
  std::string many = "[";
  for (int i = 0; i < 5000; ++i) many += (i ? "," : "") + (i % 1000 == 7 ? nested : "\"x\"");
  many += "]";
  Json j;
  ASSERT_TRUE(parseJson(many, &j));
  ASSERT_EQ(j.items().size(), 5000u);
  EXPECT_EQ(j[7][0][4999].str(), "a4999");
  EXPECT_EQ(j[4007][2][5999].str(), "d5999");
  Json fromThread;
  std::thread([&] {
    Json freedHere;
    ASSERT_TRUE(parseJson(many, &freedHere));
    ASSERT_TRUE(parseJson(many, &fromThread));
  }).join();
  EXPECT_EQ(dump(fromThread), dump(j));
  fromThread = Json();
  j = Json();
}

TEST(Json, AThreadKeepsLittleOfTheLargeDocumentsItRead) {
  // A thread that once read a document of each large shape, then only small ones, keeps a few
  // MiB for its next reads, not the size of what it read.
  std::string members = "{", strings = "[", numbers = "[", lists = "[";
  for (int i = 0; i < 300000; ++i) members += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
  for (int i = 0; i < 200000; ++i) strings += i ? ",\"s\"" : "\"s\"";
  for (int i = 0; i < 600000; ++i) numbers += i ? ",1" : "1";
  for (int i = 0; i < 60; ++i) lists += (i ? "," : "") + strings.substr(0, 40000) + "\"t\"]";
  const std::vector<std::string> large = {members + "}", members, strings + "]", numbers + "]", lists + "]"};
  std::thread([&] {
    EXPECT_EQ(parsed("[1,{\"a\":\"b\"}]"), "[1,{\"a\":\"b\"}]");
    const long long before = heapInUse();
    for (const std::string& text : large) {
      Json j;
      parseJson(text, &j);
    }
    EXPECT_EQ(parsed("[1,{\"a\":\"b\"}]"), "[1,{\"a\":\"b\"}]");
    EXPECT_LE(heapInUse() - before, 4ll << 20);
  }).join();
}

TEST(Json, RunningOutOfMemoryPartWayLeavesNothingBehind) {
  // Allocation k of a read fails, for each k until the read needs no more: the failure reaches the
  // caller, the thread's next read is whole, and once the thread has ended every block is back.
  std::string text = "{\"n\":[";
  for (int i = 0; i < 9000; ++i) text += i ? ",1.5" : "1.5";
  text += "],\"s\":\"a string longer than the short ones \\n\\u00e9\\ud83d\\ude00\",\"" + std::string(40, 'k') +
          "\\t\":[[\"x\"],{},{\"" + std::string(30, 'm') + "\":\"" + std::string(30, 'v') + "\"}]}";
  const std::string expected = parsed(text);
  ASSERT_NE(expected, "<refused>");
  const long long blocks = g_blocks.load();
  bool whole = false;
  for (long k = 0; !whole && k < 1000; ++k) {
    std::thread([&] {
      bool failed = false;
      {
        Json j;
        t_allocationsLeft = k;
        try {
          whole = parseJson(text, &j);
        } catch (const std::bad_alloc&) {
          failed = true;
        }
        t_allocationsLeft = -1;
      }
      EXPECT_TRUE(whole || failed) << "allocation " << k;
      EXPECT_EQ(parsed(text), expected) << "after allocation " << k << " failed";
    }).join();
    ASSERT_EQ(g_blocks.load(), blocks) << "allocation " << k << " failed";
  }
  EXPECT_TRUE(whole);
}

TEST(Json, ReadsAndFreesWhileItsThreadEnds) {
  // A thread-local made before the thread's first read is destroyed after the reader's own rooms:
  // a read there, and the freeing of a large list, still work.
  std::string large = "[";
  for (int i = 0; i < 5000; ++i) large += (i ? ",\"" : "\"") + std::string(20, 'a') + std::to_string(i) + "\"";
  large += "]";
  const std::string text = "{\"k\\u00e9\":[1,\"two\",[3]]}";
  struct ReadsAtEnd {
    const std::string* text = nullptr;
    std::string* result = nullptr;
    ~ReadsAtEnd() {
      if (result == nullptr) return;
      Json list;
      const bool ok = parseJson(*text, &list);
      *result = ok ? dump(list[0]) + " " + dump(list[4999]) : "<refused>";
    }
  };
  std::string result;
  std::thread([&] {
    thread_local ReadsAtEnd atEnd;
    atEnd.text = &large;
    atEnd.result = &result;
    EXPECT_EQ(parsed(text), "{\"k\xc3\xa9\":[1,\"two\",[3]]}");
    Json freedHere;
    ASSERT_TRUE(parseJson(large, &freedHere));
  }).join();
  EXPECT_EQ(result, "\"" + std::string(20, 'a') + "0\" \"" + std::string(20, 'a') + "4999\"");
}

TEST(JsonString, EscapesAsTheReaderExpects) {
  EXPECT_EQ(jsonString("a\"b\\\n\xC3\xA9"), "\"a\\\"b\\\\\\u000a\xC3\xA9\"");
  EXPECT_EQ(jsonString(std::string("\0\x1f\x7f", 3)), "\"\\u0000\\u001f\x7f\"");
  EXPECT_EQ(jsonString(""), "\"\"");
  EXPECT_EQ(jsonString("/"), "\"/\"");

  std::mt19937 rng(1234);
  for (int round = 0; round < 2000; ++round) {
    std::string s(rng() % 64, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    Json j;
    ASSERT_TRUE(parseJson(jsonString(s), &j));
    ASSERT_EQ(j.type(), Json::String);
    ASSERT_EQ(j.text(), s);
    // A member name goes the same way.
    ASSERT_TRUE(parseJson("{" + jsonString(s) + ":1}", &j));
    ASSERT_EQ(j.members().at(0).first, s);
  }
}

TEST(Base64, Rfc4648Vectors) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},
  };
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(base64Encode(plain.data(), plain.size()), coded) << plain;
    std::string out;
    EXPECT_TRUE(base64Decode(coded, &out)) << coded;
    EXPECT_EQ(out, plain);
  }
}

TEST(Base64, DecodingEdgeCases) {
  struct D {
    std::string text;
    bool ok;
    std::string bytes;
  };
  const std::vector<D> cases = {
      {"Zm9vYg==", true, "foob"},
      {"Zm9vYg", true, "foob"},              // padding left off
      {"Zm9vYg==Zm9v", true, "foob"},        // everything from the first '=' is ignored
      {"Zm9vYg=!!", true, "foob"},
      {"Zg", true, "f"},
      {"Z", true, ""},                       // leftover bits dropped
      {"Zm9vYmFyZ", true, "foobar"},
      {"=", true, ""},
      {"Zm9 vYg==", false, "fo"},            // a blank: what came before stays
      {"Zm9v\nYg==", false, "foo"},
      {"Zm9v-_", false, "foo"},              // the URL alphabet is not this one
      {std::string("Zm\0v", 4), false, "f"},
      {"\xC3\xA9", false, ""},
  };
  for (const auto& c : cases) {
    std::string out = "old";
    EXPECT_EQ(base64Decode(c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

TEST(Base64, RoundTripsAgainstCoreutils) {
  testsupport::TempDir dir;
  std::mt19937 rng(99);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(rng() % 5000, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    const std::string path = dir.file("data" + std::to_string(round));
    testsupport::writeFile(path, bytes);
    FILE* p = testsupport::openCommand(("base64 -w0 " + path).c_str());
    ASSERT_NE(p, nullptr);
    std::string theirs;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) theirs.append(buf, n);
    ASSERT_EQ(testsupport::closeCommand(p), 0);
    EXPECT_EQ(base64Encode(bytes.data(), bytes.size()), theirs);
    std::string back;
    EXPECT_TRUE(base64Decode(theirs, &back));
    EXPECT_EQ(back, bytes);
  }
}
