#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "apple/objc/Runtime.h"
#include "support/wait/WaitUntil.h"

namespace objc = port::objc;

namespace {

// A small class family: Base answers "describe" and "add:to:", Derived answers "name" and
// inherits the rest; Counter frees itself through its typed deleter.
void* baseDescribe(objc::Object*, objc::Message&) { return const_cast<char*>("base"); }
void* baseAdd(objc::Object*, objc::Message& m) {
  int const a = va_arg(m.args, int);
  int const b = va_arg(m.args, int);
  return reinterpret_cast<void*>(static_cast<intptr_t>(a + b));
}
void* derivedName(objc::Object*, objc::Message&) { return const_cast<char*>("derived"); }

struct Rect {
  double x, y, w, h;
};
void* derivedFrame(objc::Object*, objc::Message& m) {
  double const scale = va_arg(m.args, double);
  *static_cast<Rect*>(m.stret) = Rect{1 * scale, 2 * scale, 3 * scale, 4 * scale};
  return nullptr;
}

objc::Class const BaseClass{{"Base", &objc::destroyAs<objc::Object>, nullptr},
                            &objc::NSObjectClass,
                            {{"describe", &baseDescribe}, {"add:to:", &baseAdd}}};
objc::Class const DerivedClass{{"Derived", &objc::destroyAs<objc::Object>, nullptr},
                               &BaseClass,
                               {{"name", &derivedName}, {"frame:", &derivedFrame}}};

std::atomic<int> g_destroyed{0};
struct Counted : objc::Object {
  Counted() : objc::Object(&CountedClass) {}
  ~Counted() { ++g_destroyed; }
  static objc::Class const CountedClass;
};
objc::Class const Counted::CountedClass{
    {"Counted", &objc::destroyAs<Counted>, nullptr}, &objc::NSObjectClass, {}};

// A responder for receivers that are plain memory: it answers "poke" only.
int g_plain = 0;
bool pokeResponder(objc::Message& m, void** result) {
  if (std::string(m.selector) != "poke") return false;
  *result = m.receiver;
  return true;
}
struct RegisterResponder {
  RegisterResponder() { objc::addResponder(&pokeResponder); }
} const g_register;

int32_t countOf(void const* o) { return static_cast<objc::Object const*>(o)->retainCount.load(); }

}  // namespace

TEST(ObjcDispatch, MethodsFoundThroughTheSuperclassChain) {
  auto* obj = new objc::Object(&DerivedClass);
  EXPECT_STREQ(static_cast<char*>(objc_msgSend(obj, "name")), "derived");
  EXPECT_STREQ(static_cast<char*>(objc_msgSend(obj, "describe")), "base");
  EXPECT_EQ(reinterpret_cast<intptr_t>(objc_msgSend(obj, "add:to:", 40, 2)), 42);
  // Root methods: retain adds one, autorelease and init change nothing, release drops one.
  EXPECT_EQ(objc_msgSend(obj, "retain"), obj);
  EXPECT_EQ(countOf(obj), 2);
  EXPECT_EQ(objc_msgSend(obj, "autorelease"), obj);
  EXPECT_EQ(objc_msgSend(obj, "init"), obj);
  EXPECT_EQ(countOf(obj), 2);
  EXPECT_EQ(objc_msgSend(obj, "release"), nullptr);
  EXPECT_EQ(countOf(obj), 1);
  CFRelease(obj);
}

TEST(ObjcDispatch, StructReturnAndNullReceivers) {
  auto* obj = new objc::Object(&DerivedClass);
  Rect r{};
  objc_msgSend_stret(&r, obj, "frame:", 2.0);
  EXPECT_EQ(r.x, 2.0);
  EXPECT_EQ(r.h, 8.0);
  CFRelease(obj);

  // A null receiver answers null for any selector, answered or not, and touches no buffer.
  Rect untouched{7, 7, 7, 7};
  objc_msgSend_stret(&untouched, nullptr, "frame:", 2.0);
  EXPECT_EQ(untouched.x, 7.0);
  EXPECT_EQ(objc_msgSend(nullptr, "noSuchSelectorAnywhere"), nullptr);
  EXPECT_EQ(objc::send(nullptr, "retain"), nullptr);
}

TEST(ObjcDispatch, RegistryTracksLiveObjectsAndDeleterRunsOnce) {
  int before = g_destroyed;
  auto* obj = new Counted();
  EXPECT_TRUE(objc::isObject(obj));
  EXPECT_FALSE(objc::isObject(nullptr));
  EXPECT_FALSE(objc::isObject(&g_plain));
  CFRetain(obj);
  CFRelease(obj);
  EXPECT_EQ(g_destroyed, before);
  CFRelease(obj);
  EXPECT_EQ(g_destroyed, before + 1);
  EXPECT_FALSE(objc::isObject(obj));
}

TEST(ObjcDispatch, RespondersAnswerForPlainPointersAndUnknownSelectors) {
  EXPECT_EQ(objc_msgSend(&g_plain, "poke"), &g_plain);
  // A live object whose chain lacks the selector falls through to the responders as well.
  auto* obj = new objc::Object(&BaseClass);
  EXPECT_EQ(objc_msgSend(obj, "poke"), obj);
  CFRelease(obj);
}

TEST(ObjcDispatchDeathTest, UnansweredMessageEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto* obj = new objc::Object(&DerivedClass);
  EXPECT_DEATH(objc_msgSend(obj, "fly"), "^ostrel: не реализовано: -\\[Derived fly\\]\n$");
  EXPECT_DEATH(objc_msgSend(&g_plain, "fly:high:"), "^ostrel: не реализовано: -\\[\\? fly:high:\\]\n$");
  CFRelease(obj);
}

// The test body runs on the process's main thread, so it plays the main loop here.
TEST(ObjcMainThread, ItemsRunOnceInPostingOrderPerPosterOnTheQueueThread) {
  constexpr int kPosters = 6;
  constexpr int kItems = 300;
  ASSERT_TRUE(objc::isMainThread());
  std::mutex m;
  std::map<int, std::vector<int>> seen;  // poster -> items in the order they ran
  std::atomic<int> offMain{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      EXPECT_FALSE(objc::isMainThread());
      for (int i = 0; i < kItems; ++i) {
        // Every tenth item waits: it must have run by the time the call returns.
        bool const wait = i % 10 == 0;
        bool ran = false;
        bool* mark = wait ? &ran : nullptr;  // only a waiting poster's local outlives its item
        objc::onMainThread(
            [&, p, i, mark] {
              if (!objc::isMainThread()) ++offMain;
              std::lock_guard<std::mutex> lock(m);
              seen[p].push_back(i);
              if (mark) *mark = true;
            },
            wait);
        if (wait) {
          std::lock_guard<std::mutex> lock(m);
          EXPECT_TRUE(ran) << "poster " << p << " item " << i;
        }
      }
      ++finished;
    });
  }
  while (finished < kPosters) objc::runMainThreadQueue();
  for (auto& t : posters) t.join();
  objc::runMainThreadQueue();
  EXPECT_EQ(offMain, 0);
  ASSERT_EQ(seen.size(), size_t(kPosters));
  for (auto& [p, items] : seen) {
    ASSERT_EQ(items.size(), size_t(kItems)) << "poster " << p;
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(items[i], i) << "poster " << p;
  }
  EXPECT_FALSE(objc::runMainThreadQueue());
}

int g_wakes = 0;
void countWake() { ++g_wakes; }

TEST(ObjcMainThread, PostsFromTheMainThread) {
  objc::setMainThreadWaker(&countWake);
  std::vector<int> order;
  objc::onMainThread([&] { order.push_back(1); }, false);
  // A waiting post on the main thread runs at once, ahead of what is queued.
  objc::onMainThread([&] { order.push_back(2); }, true);
  EXPECT_EQ(order, std::vector<int>{2});
  // Work posted by a running item waits for the next pass.
  objc::onMainThread(
      [&] {
        objc::onMainThread([&] { order.push_back(4); }, false);
        order.push_back(3);
      },
      false);
  EXPECT_TRUE(objc::runMainThreadQueue());
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
  EXPECT_TRUE(objc::runMainThreadQueue());
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 4}));
  EXPECT_FALSE(objc::runMainThreadQueue());
  EXPECT_EQ(g_wakes, 3);  // one per queued post, none for the item run at once
  objc::setMainThreadWaker(nullptr);
}

TEST(ObjcMainThread, PerformKeepsTheReceiverAliveUntilItRan) {
  int before = g_destroyed;
  auto* obj = new Counted();
  static std::atomic<int> calls{0};
  static objc::Class const Pinged{{"Pinged", &objc::destroyAs<Counted>, nullptr},
                                  &Counted::CountedClass,
                                  {{"ping:", [](objc::Object*, objc::Message& m) -> void* {
                                      EXPECT_EQ(va_arg(m.args, void*), &g_plain);
                                      ++calls;
                                      return nullptr;
                                    }}}};
  obj->cls = &Pinged;
  objc_msgSend(obj, "performSelectorOnMainThread:withObject:waitUntilDone:", "ping:", &g_plain, 0);
  CFRelease(obj);  // the queued message still holds it
  EXPECT_EQ(g_destroyed, before);
  EXPECT_TRUE(objc::runMainThreadQueue());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(g_destroyed, before + 1);

  // Waiting from another thread returns only after the message ran on this one.
  auto* second = new Counted();
  second->cls = &Pinged;
  std::atomic<bool> returned{false};
  std::thread poster([&] {
    objc::perform(second, "ping:", &g_plain, true);
    returned = true;
  });
  // A wait that never returns ends the run (the joinable thread) instead of hanging it.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    objc::runMainThreadQueue();
    return returned.load();
  }));
  poster.join();
  EXPECT_EQ(calls, 2);
  CFRelease(second);
}
