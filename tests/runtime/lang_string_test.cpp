#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>
#include <cstring>
#include <string>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"
#include "runtime/lang/System.h"

using midp::array;
using midp::ReferenceCountedPointer;
using midp::String;
using midp::StringBuffer;

namespace {

using Str = ReferenceCountedPointer<String>;

array<signed char> bytesOf(char const* data, size_t n) {
  array<signed char> a(static_cast<int>(n));
  if (n) std::memcpy(a.data(), data, n);
  return a;
}

Str utf8(std::string const& s) { return Str(new String(bytesOf(s.data(), s.size()), "UTF-8")); }

std::string textOf(String* s) { return port::cf::utf8(s ? s->getCFString() : nullptr); }

std::string bytesText(array<signed char> const& a) {
  return a.length ? std::string(static_cast<char const*>(a.data()), static_cast<size_t>(a.length))
                  : std::string();
}

struct JavaHash {
  char const* bytes;
  int byteCount;
  int utf16Length;
  int hash;
};
JavaHash const kJavaHashes[] = {
#include "runtime/data/java_string_hash.inc"
};

}  // namespace

TEST(LangString, HashCodeMatchesJavaForUtf8Texts) {
  for (auto const& row : kJavaHashes) {
    Str s = utf8(std::string(row.bytes, static_cast<size_t>(row.byteCount)));
    EXPECT_EQ(s->length(), row.utf16Length) << textOf(s);
    EXPECT_EQ(s->hashCode(), row.hash) << textOf(s);
    EXPECT_EQ(s->hashCode(), row.hash) << "cached " << textOf(s);
  }
  EXPECT_EQ(Str(new String())->hashCode(), 0);
  EXPECT_EQ(Str(new String("abc"))->hashCode(), 96354);

  // Once computed the hash is kept: a change behind the String's back does not reach it.
  CFMutableStringRef text = port::cf::makeString(std::string("abc"));
  Str adopted = new String(static_cast<CFStringRef>(text));
  EXPECT_EQ(adopted->hashCode(), 96354);
  CFStringAppendCString(text, "d", kCFStringEncodingASCII);
  EXPECT_EQ(adopted->length(), 4);
  EXPECT_EQ(adopted->hashCode(), 96354);
}

TEST(LangString, HashFromManyThreadsAtOnce) {
  Str s = utf8("polygenelubricants");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      if (s->hashCode() != INT_MIN) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(LangString, ConstructorsAndEmptyForms) {
  EXPECT_EQ(Str(new String())->getCFString(), nullptr);
  EXPECT_EQ(Str(new String(static_cast<char const*>(nullptr)))->length(), 0);
  EXPECT_EQ(Str(new String(array<signed char>(), "UTF-8"))->length(), 0);
  // Bytes in anything but exactly "UTF-8" are ASCII, which still reads well-formed UTF-8.
  std::string const e = "\xc3\xa9";
  EXPECT_EQ(Str(new String(bytesOf(e.data(), 2), "utf-8"))->length(), 1);
  std::string const latin =
      "\xe9"
      "A";
  EXPECT_EQ(Str(new String(bytesOf(latin.data(), 2), nullptr))->charAt(0), 0xE9);

  Str a = new String("shared");
  Str b = new String(a.operator->());
  EXPECT_EQ(b->getCFString(), a->getCFString());
  CFMutableStringRef m = port::cf::makeString(std::string("copy me"));
  Str c = new String(m);  // an immutable copy: later changes of the source do not show
  CFStringAppendCString(m, "!", kCFStringEncodingASCII);
  EXPECT_EQ(textOf(c), "copy me");
  CFRelease(m);
  Str d = new String(CFStringCreateWithCString(nullptr, "adopted", kCFStringEncodingASCII));
  EXPECT_EQ(textOf(d), "adopted");
}

TEST(LangString, Equality) {
  Str abc = new String("abc");
  Str abc2 = utf8("abc");
  Str empty1 = new String();
  Str empty2 = new String("");
  EXPECT_TRUE(abc->equals(abc2.operator->()));
  EXPECT_TRUE(abc->equals(static_cast<midp::Object const*>(abc2.operator->())));
  EXPECT_TRUE(abc->equals("abc"));
  EXPECT_FALSE(abc->equals("abd"));
  EXPECT_FALSE(abc->equals("ab"));
  EXPECT_FALSE(abc->equals(static_cast<char const*>(nullptr)));
  EXPECT_FALSE(abc->equals(static_cast<String*>(nullptr)));
  EXPECT_TRUE(empty1->equals(empty2.operator->()));
  EXPECT_TRUE(empty2->equals(empty1->getCFString()));
  EXPECT_FALSE(abc->equals(empty1.operator->()));
  EXPECT_FALSE(Str(new String("ABC"))->equals("abc"));
  // A held argument that nobody else owns is released by the call.
  EXPECT_TRUE(abc->equals(new String("abc")));
}

TEST(LangString, StartsWithSubstringAndSearch) {
  struct Starts {
    char const* text;
    char const* prefix;
    int offset;
    bool want;
  } const starts[] = {
      {"", "", 0, false},      {"abc", "", 0, true},     {"abc", "ab", 0, true},  {"abc", "abc", 0, true},
      {"ab", "abc", 0, false}, {"abc", "bc", 1, true},   {"abc", "c", 2, true},   {"abc", "c", 3, false},
      {"abc", "b", 0, false},  {"abc", "bcd", 1, false}, {"abc", "a", -1, false},
  };
  for (auto const& c : starts)
    EXPECT_EQ(Str(new String(c.text))->startsWith(new String(c.prefix), c.offset), c.want)
        << c.text << " " << c.prefix << " " << c.offset;
  EXPECT_TRUE(Str(new String("abc"))->startsWith(new String("a")));

  struct Sub {
    int begin, end;
    char const* want;
  } const subs[] = {{0, 5, "hello"}, {1, 99, "ello"}, {5, 9, ""}, {2, 2, ""},
                    {3, 1, ""},      {-2, 2, "he"},   {4, 5, "o"}};
  Str hello = new String("hello");
  for (auto const& c : subs) {
    Str part = hello->substring(c.begin, c.end);
    EXPECT_EQ(textOf(part), c.want) << c.begin << ".." << c.end;
  }

  Str path = new String("a/b");
  EXPECT_EQ(path->lastIndexOf('/', 100), 1);
  EXPECT_EQ(path->lastIndexOf('/'), 1);
  EXPECT_EQ(path->lastIndexOf('/', 0), -1);
  EXPECT_EQ(path->lastIndexOf('x'), -1);
  EXPECT_EQ(Str(new String())->lastIndexOf('x'), -1);
  Str text = new String("level.bin.bin");
  EXPECT_EQ(text->indexOf(new String(".bin"), 7), 5);  // always searched from the start
  EXPECT_EQ(text->indexOf(new String("zip"), 0), -1);
  EXPECT_EQ(text->indexOf(new String(""), 0), -1);
}

TEST(LangString, NumbersBothWays) {
  struct Case {
    int value;
    char const* text;
  } const cases[] = {{0, "0"}, {-5, "-5"}, {42, "42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (auto const& c : cases) {
    Str s = String::valueOf(c.value);
    EXPECT_EQ(textOf(s), c.text);
    EXPECT_EQ(midp::Integer::parseInt(s), c.value);
  }
  struct Parse {
    char const* text;
    int want;
  } const parses[] = {{" -42x", -42}, {"+7", 7}, {"abc", 0}, {"", 0}, {"12.9", 12}, {"0x1F", 0}, {"\t8", 8}};
  for (auto const& c : parses) EXPECT_EQ(midp::Integer::parseInt(Str(new String(c.text))), c.want) << c.text;
  EXPECT_EQ(midp::Integer::parseInt(nullptr), 0);
}

TEST(LangString, UpperCase) {
  Str up = utf8("abc ёжz_9ÿ")->toUpperCase();
  EXPECT_EQ(textOf(up), "ABC ЁЖZ_9Ÿ");
  EXPECT_EQ(Str(Str(new String())->toUpperCase())->length(), 0);
}

TEST(LangString, GetBytesLimits) {
  struct Case {
    std::string text;
    char const* encoding;
    int wantBytes;
  } const cases[] = {
      {std::string(600, 'x'), "UTF-8", 512},
      {std::string(512, 'x'), "UTF-8", 512},
      {[] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "ж";
         return s;
       }(),
       "UTF-8", 512},
      {[] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "日";
         return s;
       }(),
       "UTF-8", 510},
      {[] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "😀";
         return s;
       }(),
       "UTF-8", 512},
      {"x" +
           [] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += "😀";
             return s;
           }(),
       "UTF-8", 509},
      {"abc", nullptr, 3},
      {"abé", "ASCII", 2},  // ASCII stops at the first character it cannot hold
      {"", "UTF-8", 0},
  };
  for (auto const& c : cases) {
    array<signed char> b = utf8(c.text)->getBytes(c.encoding);
    EXPECT_EQ(b.length, c.wantBytes) << c.text.substr(0, 20);
    EXPECT_EQ(bytesText(b), c.text.substr(0, static_cast<size_t>(c.wantBytes)));
  }
}

TEST(LangStringBuffer, AppendsAndGrowth) {
  ReferenceCountedPointer<StringBuffer> sb = new StringBuffer(4);
  sb->append(-5)->append(7u)->append('x');
  EXPECT_EQ(sb->length(), 4);
  EXPECT_EQ(textOf(Str(sb->toString())), "-57x");
  sb->setLength(10);  // never extends
  EXPECT_EQ(sb->length(), 4);
  sb->append(static_cast<unsigned short>(0x0416))->append("ab")->append(new String("ёж"));
  sb->append(static_cast<String*>(nullptr))->append(static_cast<char const*>(nullptr));
  EXPECT_EQ(textOf(Str(sb->toString())), "-57xЖabёж");
  sb->append(UINT_MAX)->append(INT_MIN);
  EXPECT_EQ(textOf(Str(sb->toString())), "-57xЖabёж4294967295-2147483648");
  sb->setLength(4);
  EXPECT_EQ(textOf(Str(sb->toString())), "-57x");
  sb->setLength(0);
  Str empty = sb->toString();
  EXPECT_EQ(empty->length(), 0);
  EXPECT_NE(empty->getCFString(), nullptr);  // built from ""

  // Growth far past the capacity hint keeps every unit in order.
  std::string expect;
  for (int i = 0; i < 5000; ++i) {
    sb->append(i % 10)->append(',');
    expect += std::to_string(i % 10) + ",";
  }
  EXPECT_EQ(sb->length(), 10000);
  EXPECT_EQ(textOf(Str(sb->toString())), expect);

  char small[4];
  sb->copyCString(small, sizeof small);  // too small: an empty C string
  EXPECT_STREQ(small, "");
  ReferenceCountedPointer<StringBuffer> word = new StringBuffer();
  word->append(new String("ёж"));
  char fits[8];
  word->copyCString(fits, sizeof fits);
  EXPECT_STREQ(fits, "ёж");
  EXPECT_EQ(word->getClass(), nullptr);
}

TEST(LangString, ClassRecords) {
  Str s = new String("x");
  midp::Class* record = s->getClass();
  midp::INCREF(record);
  EXPECT_EQ(textOf(Str(record->getName())), "java.lang.String");
  Str made = static_cast<String*>(record->newInstance());
  EXPECT_EQ(made->length(), 0);
  midp::Class* other = s->getClass();
  EXPECT_NE(other, record);
  delete other;
  midp::DECREF(record);
  ReferenceCountedPointer<midp::Long> boxed = new midp::Long(1LL << 40);
  EXPECT_EQ(boxed->longValue(), 1LL << 40);
  midp::Class* longRecord = boxed->getClass();
  EXPECT_EQ(textOf(Str(longRecord->getName())), "java.lang.Long");
  EXPECT_EQ(longRecord->newInstance(), nullptr);
  delete longRecord;
}
