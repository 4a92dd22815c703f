#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "apple/cf/CFString.h"
#include "apple/foundation/Foundation.h"
#include "apple/objc/Runtime.h"

namespace objc = port::objc;

namespace {

// Objects that note the order in which they are destroyed.
std::vector<int>* g_log = nullptr;
struct Noted : objc::Object {
  explicit Noted(int id) : objc::Object(&NotedClass), id(id) {}
  ~Noted() {
    if (g_log) g_log->push_back(id);
  }
  int id;
  static objc::Class const NotedClass;
};
objc::Class const Noted::NotedClass{{"Noted", &objc::destroyAs<Noted>, nullptr}, &objc::NSObjectClass, {}};

struct LogScope {
  std::vector<int> log;
  LogScope() { g_log = &log; }
  ~LogScope() { g_log = nullptr; }
};

NSString* ns(char const* utf8) {
  return reinterpret_cast<NSString*>(const_cast<__CFString*>(
      static_cast<__CFString const*>(foundationAutorelease(port::cf::makeString(std::string(utf8))))));
}
std::string str(NSString* s) { return port::cf::utf8(s); }

}  // namespace

TEST(FoundationPools, NestedPoolsDrainInnerFirstAndReleaseEachObjectOnce) {
  LogScope scope;
  NSAutoreleasePool* outer = NSAutoreleasePool::alloc()->init();
  foundationAutorelease(new Noted(1));
  auto* kept = new Noted(2);
  CFRetain(kept);  // someone else holds it: the drain drops only the pool's reference
  foundationAutorelease(kept);
  NSAutoreleasePool* inner = NSAutoreleasePool::alloc()->init();
  foundationAutorelease(new Noted(3));
  foundationAutorelease(new Noted(4));
  foundationAutorelease(nullptr);  // ignored
  EXPECT_TRUE(scope.log.empty());
  outer->release();  // also drains and frees the inner pool
  EXPECT_EQ(scope.log, (std::vector<int>{3, 4, 1}));
  EXPECT_EQ(kept->retainCount.load(), 1);
  CFRelease(kept);
  EXPECT_EQ(scope.log, (std::vector<int>{3, 4, 1, 2}));
  (void)inner;
}

TEST(FoundationPools, InnerReleaseLeavesTheOuterPoolAlone) {
  LogScope scope;
  NSAutoreleasePool* outer = NSAutoreleasePool::alloc()->init();
  foundationAutorelease(new Noted(1));
  NSAutoreleasePool* inner = NSAutoreleasePool::alloc()->init();
  foundationAutorelease(new Noted(2));
  inner->release();
  EXPECT_EQ(scope.log, std::vector<int>{2});
  foundationAutorelease(new Noted(3));  // goes to the outer pool again
  outer->release();
  EXPECT_EQ(scope.log, (std::vector<int>{2, 1, 3}));
}

TEST(FoundationPools, AThreadWithoutAPoolGetsAnImplicitOne) {
  LogScope scope;
  std::thread([&] {
    foundationAutorelease(new Noted(1));  // no pool yet: one is made
    NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
    foundationAutorelease(new Noted(2));
    pool->release();
    EXPECT_EQ(scope.log, std::vector<int>{2});  // the implicit pool keeps its object
    // A pool that was never pushed drains the whole stack when released.
    NSAutoreleasePool::alloc()->release();
    EXPECT_EQ(scope.log, (std::vector<int>{2, 1}));
  }).join();
  // Pools are per thread: the main thread's stack was never touched.
  NSAutoreleasePool* mine = NSAutoreleasePool::alloc()->init();
  mine->release();
  EXPECT_EQ(scope.log, (std::vector<int>{2, 1}));
}

TEST(FoundationStrings, SubstringPrefixSuffixCompare) {
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  struct Sub {
    char const* text;
    int from;
    char const* want;
  } const subs[] = {{"hello", 0, "hello"}, {"hello", 2, "llo"}, {"hello", 5, ""},
                    {"hello", 9, ""},      {"", 0, ""},         {"жёлтый", 2, "лтый"}};
  for (auto const& c : subs)
    EXPECT_EQ(str(ns(c.text)->substringFromIndex(c.from)), c.want) << c.text << " " << c.from;

  struct Affix {
    char const* text;
    char const* affix;
    bool prefix, suffix;
  } const affixes[] = {
      {"skyrend.app", "sky", true, false},
      {"skyrend.app", ".app", false, true},
      {"abc", "abc", true, true},
      {"abc", "", false, false},
      {"", "", false, false},
      {"ab", "abc", false, false},
      {"Abc", "abc", false, false},
  };
  for (auto const& c : affixes) {
    EXPECT_EQ(ns(c.text)->hasPrefix(ns(c.affix)), c.prefix) << c.text << " / " << c.affix;
    EXPECT_EQ(ns(c.text)->hasSuffix(ns(c.affix)), c.suffix) << c.text << " / " << c.affix;
  }
  EXPECT_EQ(ns("a")->compare(ns("b")), -1);
  EXPECT_EQ(ns("b")->compare(ns("a")), 1);
  EXPECT_EQ(ns("same")->compare(ns("same")), 0);
  EXPECT_EQ(NSString::defaultCStringEncoding(), 4u);
  char const* c = ns("naïve")->cStringUsingEncoding(1);  // any encoding: UTF-8
  EXPECT_STREQ(c, "naïve");
  pool->release();
}

TEST(FoundationStrings, TrimmingWhitespaceButNotLineBreaks) {
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  NSCharacterSet* ws = NSCharacterSet::whitespaceCharacterSet();
  EXPECT_EQ(ws, NSCharacterSet::whitespaceCharacterSet());
  struct Case {
    char const* text;
    char const* want;
  } const cases[] = {
      {"\t\u00a0x\u3000", "x"},
      {"\nx\n", "\nx\n"},
      {"  a b  ", "a b"},
      {"\u2000\u200a\u202f\u205f\u1680", ""},
      {"", ""},
      {"\u200bx", "\u200bx"},  // zero width: not a space
  };
  for (auto const& c : cases)
    EXPECT_EQ(str(ns(c.text)->stringByTrimmingCharactersInSet(ws)), c.want) << c.text;
  // Any other set leaves the text as it was.
  EXPECT_EQ(str(ns("  a  ")->stringByTrimmingCharactersInSet(reinterpret_cast<NSCharacterSet*>(ns(" ")))),
            "  a  ");
  pool->release();
}

TEST(FoundationStubs, SelectorsAreInternedAcrossThreads) {
  objc_selector* a = sel_registerName("play");
  EXPECT_EQ(a, sel_registerName(std::string("play").c_str()));
  EXPECT_STREQ(reinterpret_cast<char const*>(a), "play");
  EXPECT_NE(a, sel_registerName("pause"));
  EXPECT_STREQ(reinterpret_cast<char const*>(sel_registerName(nullptr)), "");
  std::vector<std::thread> threads;
  std::vector<objc_selector*> got(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) sel_registerName(("sel" + std::to_string(i) + ":").c_str());
      got[t] = sel_registerName("sel7:");
    });
  for (auto& t : threads) t.join();
  for (auto* p : got) EXPECT_EQ(p, got[0]);
}

TEST(FoundationStubs, SmallCEntryPoints) {
  EXPECT_EQ(NSClassFromString(CFSTR("UIScreen")), nullptr);
  errno = 0;
  size_t len = 4;
  int buf = 7;
  EXPECT_EQ(sysctl(nullptr, 0, &buf, &len, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_EQ(buf, 7);
  int32_t volatile v = 1;
  EXPECT_EQ(OSAtomicAdd32(5, &v), 6);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(OSAtomicAdd32(-7, &v), -1);
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("ab", f);
  std::rewind(f);
  EXPECT_EQ(__srget(f), 'a');
  EXPECT_EQ(__srget(f), 'b');
  EXPECT_EQ(__srget(f), EOF);
  std::fclose(f);
  __Unwind_SjLj_Register(nullptr);
  __Unwind_SjLj_Unregister(nullptr);
}

TEST(FoundationStubs, AtomicAddFromManyThreads) {
  int32_t volatile v = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100000; ++i) OSAtomicAdd32(1, &v);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(v, 400000);
}

TEST(FoundationStubs, NSLogWritesTheFormattedLine) {
  testing::internal::CaptureStderr();
  NSLog(CFSTR("%d apples, %s"), 3, "ок");
  // Conversions outside the table and an unfinished one take no argument and stay as text.
  NSLog(CFSTR("%d%% %k %n %"), 5);
  NSLog(CFSTR("%@ and %@"), CFSTR("cf"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "3 apples, ок\n5% %k %n %\ncf and (null)\n");
}

TEST(FoundationStubsDeathTest, UnsupportedSituationsEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(objc_enumerationMutation(nullptr), "^ostrel: коллекция изменена во время перебора\n$");
  EXPECT_DEATH(__Unwind_SjLj_Resume(nullptr),
               "^ostrel: исключение при раскрутке SjLj — на PC не поддерживается\n$");
}

TEST(FoundationLocks, TryLockAcrossThreadsAndRecursiveLocking) {
  NSLock* lock = NSLock::alloc()->init();
  EXPECT_TRUE(lock->tryLock());
  bool other = true;
  std::thread([&] { other = lock->tryLock(); }).join();
  EXPECT_FALSE(other);
  lock->unlock();
  std::thread([&] {
    other = lock->tryLock();
    if (other) lock->unlock();
  }).join();
  EXPECT_TRUE(other);
  lock->release();

  NSRecursiveLock* rec = NSRecursiveLock::alloc()->init();
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        rec->lock();
        rec->lock();  // the same thread may take it again
        ++counter;
        rec->unlock();
        rec->unlock();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4000);
  rec->release();
}

TEST(FoundationObject, RetainAndReleaseAreTheCFCounts) {
  LogScope scope;
  auto* obj = new Noted(9);
  auto* nsobj = reinterpret_cast<NSObject*>(obj);
  EXPECT_EQ(nsobj->retain(), nsobj);
  EXPECT_EQ(obj->retainCount.load(), 2);
  nsobj->release();
  nsobj->release();
  EXPECT_EQ(scope.log, std::vector<int>{9});
}

TEST(FoundationObject, PerformSelectorOnMainThreadSendsTheMessage) {
  static int calls = 0;
  static objc::Class const Target{{"Target", &objc::destroyAs<objc::Object>, nullptr},
                                  &objc::NSObjectClass,
                                  {{"hit:", [](objc::Object*, objc::Message& m) -> void* {
                                      calls += *static_cast<int*>(va_arg(m.args, void*));
                                      return nullptr;
                                    }}}};
  auto* target = new objc::Object(&Target);
  int amount = 5;
  auto* nsobj = reinterpret_cast<NSObject*>(target);
  // Waiting on the main thread runs it at once; without waiting it runs with the queue.
  nsobj->performSelectorOnMainThread_withObject_waitUntilDone(sel_registerName("hit:"), &amount, true);
  EXPECT_EQ(calls, 5);
  nsobj->performSelectorOnMainThread_withObject_waitUntilDone(sel_registerName("hit:"), &amount, false);
  EXPECT_EQ(calls, 5);
  EXPECT_TRUE(objc::runMainThreadQueue());
  EXPECT_EQ(calls, 10);
  nsobj->release();
}
