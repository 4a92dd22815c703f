#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "apple/bundle/CFBundle.h"
#include "support/gamecopy/GameCopy.h"
#include "support/child/Start.h"

namespace cf = port::cf;
using gamecopy::BplistBuilder;

namespace {

// The object tree as text: numbers in decimal, strings quoted, [arrays], {key:value} dictionaries.
std::string dump(CFTypeRef obj) {
  if (!obj) return "null";
  if (cf::isString(obj)) return "\"" + cf::utf8(obj) + "\"";
  auto const* o = static_cast<cf::Object const*>(obj);
  if (o->cls == &cf::kNumberClass) return std::to_string(cf::numberValue(obj));
  if (o->cls == &cf::kArrayClass) {
    std::string s = "[";
    for (CFIndex i = 0; i < CFArrayGetCount(reinterpret_cast<CFArrayRef>(obj)); ++i)
      s += (i ? "," : "") + dump(CFArrayGetValueAtIndex(reinterpret_cast<CFArrayRef>(obj), i));
    return s + "]";
  }
  if (o->cls == &cf::kDictionaryClass) {
    std::string s = "{";
    bool first = true;
    for (auto const& [k, v] : static_cast<cf::DictionaryObject const*>(o)->pairs) {
      s += (first ? "" : ",") + dump(k) + ":" + dump(v);
      first = false;
    }
    return s + "}";
  }
  return "?";
}

std::vector<uint8_t> bytesOf(std::string const& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string parse(std::string const& bytes) {
  CFTypeRef top = cf::readBinaryPlist(bytesOf(bytes));
  std::string s = dump(top);
  CFRelease(top);
  return s;
}

struct Case {
  char const* name;
  std::function<std::string()> build;
  std::string expected;
};

void runCases(std::vector<Case> const& cases) {
  for (auto const& c : cases) EXPECT_EQ(parse(c.build()), c.expected) << c.name;
}

}  // namespace

TEST(Plist, Scalars) {
  runCases({
      {"one-byte integer",
       [] {
         BplistBuilder b;
         return b.finish(b.integer(255, 0));
       },
       "255"},
      {"two-byte integer",
       [] {
         BplistBuilder b;
         return b.finish(b.integer(65535, 1));
       },
       "65535"},
      {"four-byte integer is unsigned",
       [] {
         BplistBuilder b;
         return b.finish(b.integerBytes("\xFF\xFF\xFF\xFE"));
       },
       "4294967294"},
      {"eight-byte integer is signed",
       [] {
         BplistBuilder b;
         return b.finish(b.integerBytes("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE"));
       },
       "-2"},
      {"sixteen bytes: the last eight count",
       [] {
         BplistBuilder b;
         return b.finish(b.integerBytes(std::string(8, '\x7F') + std::string(7, '\0') + "\x07"));
       },
       "7"},
      {"booleans",
       [] {
         BplistBuilder b;
         int t = b.boolean(true), f = b.boolean(false);
         return b.finish(b.array({t, f}));
       },
       "[1,0]"},
      {"8-bit string",
       [] {
         BplistBuilder b;
         return b.finish(b.ascii("hello"));
       },
       "\"hello\""},
      {"8-bit string holds UTF-8",
       [] {
         BplistBuilder b;
         return b.finish(b.ascii("caf\xc3\xa9"));
       },
       "\"caf\xc3\xa9\""},
      {"long string with its count in an integer",
       [] {
         BplistBuilder b;
         return b.finish(b.ascii(std::string(300, 'x')));
       },
       "\"" + std::string(300, 'x') + "\""},
      {"UTF-16 string",
       [] {
         BplistBuilder b;
         return b.finish(b.utf16(u"\u041f\u0440\u0438 \U0001F600"));
       },
       "\"\xd0\x9f\xd1\x80\xd0\xb8 \xf0\x9f\x98\x80\""},
      {"empty strings",
       [] {
         BplistBuilder b;
         int a = b.ascii(""), u = b.utf16(u"");
         return b.finish(b.array({a, u}));
       },
       "[\"\",\"\"]"},
  });
}

TEST(Plist, ContainersAndReferences) {
  runCases({
      {"dictionary in order, nested",
       [] {
         BplistBuilder b;
         int k1 = b.ascii("b"), k2 = b.ascii("a"), v1 = b.integer(1);
         int inner = b.dict({{b.ascii("x"), b.array({b.integer(2), b.ascii("y")})}});
         return b.finish(b.dict({{k1, v1}, {k2, inner}}));
       },
       "{\"b\":1,\"a\":{\"x\":[2,\"y\"]}}"},
      {"shared objects read at every reference",
       [] {
         BplistBuilder b;
         int s = b.ascii("same");
         int a = b.array({s, s});
         return b.finish(b.dict({{s, a}}));
       },
       "{\"same\":[\"same\",\"same\"]}"},
      {"top-level array",
       [] {
         BplistBuilder b;
         return b.finish(b.array({b.integer(1)}));
       },
       "[1]"},
      {"two-byte references",
       [] {
         BplistBuilder b;
         std::vector<int> refs;
         for (int i = 0; i < 300; ++i) refs.push_back(b.integer(i % 10));
         std::string out = b.finish(b.array({refs[299], refs[0]}));
         return out;
       },
       "[9,0]"},
      {"wide references and offsets on purpose",
       [] {
         BplistBuilder b;
         int top = b.array({b.ascii("w")});
         return b.finish(top, {8, 8});
       },
       "[\"w\"]"},
      {"unsupported kinds are left out",
       [] {
         BplistBuilder b;
         int arr =
             b.array({b.integer(1), b.date(10), b.data("zz"), b.null(), b.raw("\x80\x01"), b.integer(2)});
         int d = b.dict({{b.ascii("real"), b.real(1.5)}, {b.ascii("keep"), arr}, {b.real(2), b.ascii("v")}});
         return b.finish(d);
       },
       "{\"keep\":[1,2]}"},
      {"references past the object count",
       [] {
         BplistBuilder b;
         return b.finish(b.array({b.integer(1), 200, 7}));
       },
       "[1]"},
      {"offset outside the file",
       [] {
         BplistBuilder b;
         int a = b.array({b.integer(5)});
         std::string s = b.finish(a);
         // Object 0's offset (one byte in the table) is pointed past the end.
         size_t table = s.size() - 32 - 2;
         s[table] = '\xF0';
         return s;
       },
       "[]"},
  });
}

TEST(Plist, RefusedFiles) {
  BplistBuilder b;
  std::string good = b.finish(b.integer(1));
  std::string badTop = good;
  badTop[badTop.size() - 9] = 5;  // top index past the count
  std::string noCount = good;
  for (int i = 8; i < 16; ++i) noCount[noCount.size() - 32 + i] = 0;
  struct {
    char const* name;
    std::string bytes;
  } const cases[] = {
      {"empty", ""},
      {"shorter than 40 bytes", std::string("bplist00") + std::string(31, '\0')},
      {"other version", "bplist01" + good.substr(8)},
      {"XML", "<?xml version=\"1.0\"?><plist><dict></dict></plist>"},
      {"top index past the count", badTop},
      {"no objects", noCount},
  };
  for (auto const& c : cases) EXPECT_EQ(parse(c.bytes), "null") << c.name;
  EXPECT_EQ(parse(good), "1");
}

TEST(Plist, NestingLimit) {
  // Arrays nested n deep below the top: the top is depth 0, deeper than 32 reads as nothing.
  auto nested = [](int levels) {
    BplistBuilder b;
    int inner = b.integer(7);
    for (int i = 0; i < levels; ++i) inner = b.array({inner});
    return b.finish(inner);
  };
  auto expect = [](int arrays, bool withLeaf) {
    return std::string(arrays, '[') + (withLeaf ? "7" : "") + std::string(arrays, ']');
  };
  EXPECT_EQ(parse(nested(32)), expect(32, true));   // the 7 sits at depth 32
  EXPECT_EQ(parse(nested(33)), expect(33, false));  // the 7 would be at depth 33
  EXPECT_EQ(parse(nested(40)), expect(33, false));
}

// Files made to make the reader loop or work for ages.
TEST(Plist, CyclesAndBlowUpsEndQuickly) {
  {
    BplistBuilder b;
    int a = b.reserve();
    b.setArray(a, {a, b.integer(1), a});
    EXPECT_EQ(parse(b.finish(a)), "[1]") << "self reference";
  }
  {
    BplistBuilder b;
    int a = b.reserve(), c = b.reserve();
    b.setArray(a, {c, b.integer(1)});
    b.setDict(c, {{b.ascii("k"), a}, {b.ascii("j"), b.integer(2)}});
    EXPECT_EQ(parse(b.finish(a)), "[{\"j\":2},1]") << "two-object cycle";
  }
  {
    // Each level refers twice to the next: 2^31 paths through 31 small arrays, but only 32
    // objects, each decoded once and shared by both references.
    BplistBuilder b;
    int next = b.integer(1);
    for (int i = 0; i < 31; ++i) next = b.array({next, next});
    CFTypeRef top = cf::readBinaryPlist(bytesOf(b.finish(next)));
    ASSERT_NE(top, nullptr);
    CFTypeRef at = top;
    for (int i = 0; i < 31; ++i) {
      auto const* array = reinterpret_cast<CFArrayRef>(at);
      ASSERT_EQ(CFArrayGetCount(array), 2) << "level " << i;
      EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), CFArrayGetValueAtIndex(array, 1));
      at = CFArrayGetValueAtIndex(array, 0);
    }
    EXPECT_EQ(dump(at), "1");
    CFRelease(top);
  }
  {
    // The same with many references per level, and cycles back to the top on every level.
    BplistBuilder b;
    int top = b.reserve();
    int next = b.integer(1);
    for (int i = 0; i < 32; ++i) next = b.array(std::vector<int>(200, next));
    b.setArray(top, {next, top, top});
    EXPECT_EQ(parse(b.finish(top)), "null");
  }
  {
    // One long string referred to from a long array: copied at every reference, a 24 kB file
    // would make 128 MB of strings. Decoded once, all 8000 items are the one string; UTF-16 the
    // same.
    for (bool wide : {false, true}) {
      BplistBuilder b;
      int s = wide ? b.utf16(std::u16string(8192, u'w')) : b.ascii(std::string(16384, 'w'));
      CFTypeRef top = cf::readBinaryPlist(bytesOf(b.finish(b.array(std::vector<int>(8000, s)))));
      ASSERT_NE(top, nullptr) << wide;
      auto const* array = reinterpret_cast<CFArrayRef>(top);
      ASSERT_EQ(CFArrayGetCount(array), 8000);
      EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), CFArrayGetValueAtIndex(array, 7999));
      EXPECT_EQ(cf::utf8(CFArrayGetValueAtIndex(array, 7999)).size(), wide ? 8192u : 16384u);
      CFRelease(top);
    }
  }
  {
    // Sharing short strings many times, as writers do for repeated keys, still reads.
    BplistBuilder b;
    int s = b.ascii(std::string(40, 'k'));
    CFTypeRef top = cf::readBinaryPlist(bytesOf(b.finish(b.array(std::vector<int>(5000, s)))));
    EXPECT_EQ(CFArrayGetCount(reinterpret_cast<CFArrayRef>(top)), 5000);
    CFRelease(top);
  }
}

// Writers share repeated sub-trees: 100 references to one dictionary of 10 pairs (a file of
// about 400 bytes that plistlib reads) is 100 times that dictionary, not a refused file. An
// object reached below the nesting limit is cut there even when a shallower reference shares it.
TEST(Plist, SharedSubtreesReadOnceAndCompletely) {
  BplistBuilder b;
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < 10; ++i) pairs.emplace_back(b.ascii("k" + std::to_string(i)), b.integer(i));
  int dict = b.dict(pairs);
  std::string file = b.finish(b.array(std::vector<int>(100, dict)));
  EXPECT_LT(file.size(), 400u);
  std::string one =
      "{\"k0\":0,\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,\"k9\":9}";
  std::string all = "[";
  for (int i = 0; i < 100; ++i) all += (i ? "," : "") + one;
  EXPECT_EQ(parse(file), all + "]");

  // [leaf, chain of 32 arrays around leaf]: the leaf object [7] at depth 1 is whole; at the end
  // of the chain it would sit at depth 33, so there it reads as nothing.
  BplistBuilder c;
  int leaf = c.array({c.integer(7)});
  int chain = leaf;
  for (int i = 0; i < 31; ++i) chain = c.array({chain});
  EXPECT_EQ(parse(c.finish(c.array({leaf, chain}))),
            "[[7]," + std::string(31, '[') + "[]" + std::string(31, ']') + "]");
}

TEST(Plist, CountsFarBeyondTheFile) {
  auto withCount = [](uint8_t kind, std::string const& after) {
    BplistBuilder b;
    // A marker with count 15 and an 8-byte count integer of 2^60.
    std::string head = {static_cast<char>((kind << 4) | 0x0F), '\x13', '\x10', 0, 0, 0, 0, 0, 0, 0};
    int obj = b.raw(head + after);
    b.integer(3);
    return b.finish(obj);
  };
  // Strings are cut at the end of the file: what follows the contents is the offset table and
  // trailer, so only the length is checked.
  std::string s = parse(withCount(5, "abc"));
  EXPECT_EQ(s.substr(0, 4), "\"abc");
  EXPECT_LT(s.size(), 200u);
  std::string u = parse(withCount(6, std::string("\0A\0B", 4)));
  EXPECT_EQ(u.substr(0, 3), "\"AB");
  // Containers: the references that fit are read; index 1 is the integer 3.
  std::string a = parse(withCount(0xA, "\x01\x01"));
  EXPECT_EQ(a.substr(0, 6), "[3,3,3");
  std::string d = parse(withCount(0xD, "\x01\x01"));
  EXPECT_EQ(d.front(), '{');
  // A count integer that is no integer makes the object unreadable.
  BplistBuilder b;
  int bad = b.raw("\x5F\x22zzzz");
  EXPECT_EQ(parse(b.finish(b.array({bad, b.integer(4)}))), "[4]");
}

// Binary property lists written by another writer: Python's plistlib.
TEST(Plist, ReadsFilesOfAnotherWriter) {
  if (testsupport::runCommand("python3 -c 'import plistlib' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no python3";
  gamecopy::TempDir tmp;
  std::string script = tmp / "make.py";
  gamecopy::writeFile(script, R"PY(
import plistlib, sys, datetime
small = {
    "CFBundleVersion": "1.1.48",
    "Int8": 200, "Int16": 40000, "Int32": 3000000000, "Int64": 2**40, "Neg": -5, "Max": 2**64 - 1,
    "True": True, "False": False,
    "Uni": "\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600",
    "List": [1, "two", [3, []]],
    "Nested": {"a": {"b": {"c": "deep"}}},
    "Real": 1.5, "Data": b"xyz", "Date": datetime.datetime(2020, 1, 1),
}
big = {"strings": ["s%d" % i for i in range(300)], "ints": list(range(70000))}
top = ["a", 1, {"k": "v"}]
for name, obj in (("small", small), ("big", big), ("top", top)):
    with open(sys.argv[1] + "/" + name + ".plist", "wb") as f:
        plistlib.dump(obj, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
)PY");
  ASSERT_EQ(testsupport::runCommand(("python3 " + script + " " + tmp.path()).c_str()), 0);

  std::string small = parse(gamecopy::readFile(tmp / "small.plist"));
  EXPECT_EQ(small,
            "{\"CFBundleVersion\":\"1.1.48\",\"Int8\":200,\"Int16\":40000,\"Int32\":3000000000,"
            "\"Int64\":1099511627776,\"Neg\":-5,\"Max\":-1,\"True\":1,\"False\":0,"
            "\"Uni\":\"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x98\x80\","
            "\"List\":[1,\"two\",[3,[]]],\"Nested\":{\"a\":{\"b\":{\"c\":\"deep\"}}}}");
  EXPECT_EQ(parse(gamecopy::readFile(tmp / "top.plist")), "[\"a\",1,{\"k\":\"v\"}]");

  std::string bigBytes = gamecopy::readFile(tmp / "big.plist");
  CFTypeRef big = cf::readBinaryPlist(bytesOf(bigBytes));
  ASSERT_NE(big, nullptr);
  auto strings = reinterpret_cast<CFArrayRef>(cf::dictionaryValue(big, CFSTR("strings")));
  auto ints = reinterpret_cast<CFArrayRef>(cf::dictionaryValue(big, CFSTR("ints")));
  ASSERT_EQ(CFArrayGetCount(strings), 300);
  ASSERT_EQ(CFArrayGetCount(ints), 70000);
  EXPECT_EQ(cf::utf8(CFArrayGetValueAtIndex(strings, 299)), "s299");
  EXPECT_EQ(cf::numberValue(CFArrayGetValueAtIndex(ints, 69999)), 69999);
  EXPECT_EQ(cf::numberValue(CFArrayGetValueAtIndex(ints, 256)), 256);
  CFRelease(big);
}

// The fixture writer's own property lists, read back by plistlib: the reader above and the
// writer were made together, so an outside reader checks the writer.
TEST(Plist, FixtureWriterReadsBackInPlistlib) {
  if (testsupport::runCommand("python3 -c 'import plistlib' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no python3";
  using gamecopy::PlistValue;
  gamecopy::TempDir tmp;
  PlistValue top;
  top.set("CFBundleVersion", PlistValue::string("1.1.48"))
      .set("Name", PlistValue::string("\xd0\x98\xd0\xbc\xd1\x8f \xf0\x9f\x98\x80"))
      .set("Small", PlistValue::integer(7))
      .set("Wide", PlistValue::integer(40000))
      .set("Big", PlistValue::integer(int64_t{1} << 40))
      .set("Negative", PlistValue::integer(-3))
      .set("Yes", PlistValue::boolean(true))
      .set("No", PlistValue::boolean(false))
      .set("Long", PlistValue::string(std::string(300, 'x')))
      .set("List", PlistValue::array({PlistValue::string("en"), PlistValue::array(), PlistValue::dict()}));
  PlistValue many = PlistValue::array();
  for (int i = 0; i < 300; ++i) many.push(PlistValue::integer(i));
  top.set("Many", many);
  gamecopy::writeFile(tmp / "info.plist", gamecopy::writeBinaryPlist(top));
  gamecopy::writeFile(tmp / "read.py", R"PY(
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    d = plistlib.load(f)
assert list(d.keys())[:3] == ["CFBundleVersion", "Name", "Small"], list(d.keys())
assert d["CFBundleVersion"] == "1.1.48"
assert d["Name"] == "\u0418\u043c\u044f \U0001F600", repr(d["Name"])
assert (d["Small"], d["Wide"], d["Big"], d["Negative"]) == (7, 40000, 2**40, -3)
assert d["Yes"] is True and d["No"] is False
assert d["Long"] == "x" * 300
assert d["List"] == ["en", [], {}]
assert d["Many"] == list(range(300))
)PY");
  EXPECT_EQ(testsupport::runCommand(("python3 " + tmp / "read.py" + " " + tmp / "info.plist").c_str()), 0);
}
