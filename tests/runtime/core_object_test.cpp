#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "runtime/core/Array.h"
#include "runtime/core/Class.h"
#include "runtime/core/JRandom.h"
#include "runtime/core/Object.h"
#include "runtime/core/HashtableSE.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/core/VectorSE.h"
#include "runtime/lang/String.h"

namespace {

// Counts its own destruction, and may hold one child the way game objects hold parts.
struct Probe : midp::Object {
  explicit Probe(int* deaths) : deaths(deaths) {}
  ~Probe() override { ++*deaths; }
  int* deaths;
  midp::ReferenceCountedPointer<Probe> child;
};

// The shape of the runtime's interfaces: several bases sharing one virtual Object.
struct Runnable : virtual midp::Object {
  virtual void run() = 0;
};
struct Listener : virtual midp::Object {};
struct Worker : Runnable, Listener {
  explicit Worker(int* deaths) : deaths(deaths) {}
  ~Worker() override { ++*deaths; }
  void run() override {}
  int* deaths;
};

// A record that lives in static storage and switches counting off.
struct StaticRecord : midp::Class {
  bool _decRef() override { return false; }
  void _incRef() override {}
  midp::String* getName() const override { return nullptr; }
  midp::Object* newInstance() const override { return nullptr; }
};

enum class Op { Inc, Dec, DecNoDelete };

struct Step {
  Op op;
  bool answer;  // DECREF's answer; ignored for the others
  int count;    // count afterwards, unless deleted
  bool deleted;
};

TEST(CoreObject, CountSequences) {
  struct Case {
    char const* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"first holder then last release", {{Op::Inc, false, 1, false}, {Op::Dec, true, 0, true}}},
      {"release with two holders keeps the object",
       {{Op::Inc, false, 1, false},
        {Op::Inc, false, 2, false},
        {Op::Dec, false, 1, false},
        {Op::Dec, true, 0, true}}},
      {"hand-over to count 0 keeps the object",
       {{Op::Inc, false, 1, false},
        {Op::DecNoDelete, false, 0, false},
        {Op::Inc, false, 1, false},
        {Op::Dec, true, 0, true}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    int deaths = 0;
    auto* p = new Probe(&deaths);
    EXPECT_EQ(p->getRefCount(), 0);
    for (auto const& s : c.steps) {
      switch (s.op) {
        case Op::Inc:
          midp::INCREF(p);
          break;
        case Op::Dec:
          EXPECT_EQ(midp::DECREF(p), s.answer);
          break;
        case Op::DecNoDelete:
          midp::DECREF_NO_DELETE(p);
          break;
      }
      ASSERT_EQ(deaths, s.deleted ? 1 : 0);
      if (s.deleted) break;
      EXPECT_EQ(p->getRefCount(), s.count);
    }
  }
}

TEST(CoreObject, NullAndUncountedObjects) {
  midp::INCREF(nullptr);
  midp::DECREF_NO_DELETE(nullptr);
  EXPECT_FALSE(midp::DECREF(nullptr));

  // A record that switches counting off is never deleted by counting.
  static StaticRecord record;
  midp::INCREF(&record);
  EXPECT_FALSE(midp::DECREF(&record));
  EXPECT_FALSE(midp::DECREF(&record));
  EXPECT_EQ(record.getRefCount(), 0);

  // A copy is a new, unheld object, and assignment leaves each count alone.
  int deaths = 0;
  Probe a(&deaths);
  midp::INCREF(&a);
  Probe b(a);
  EXPECT_EQ(b.getRefCount(), 0);
  b = a;
  EXPECT_EQ(b.getRefCount(), 0);
  EXPECT_EQ(a.getRefCount(), 1);
  midp::DECREF_NO_DELETE(&a);
}

// A callee that guards its argument for the call, as look-ups and drawing calls do.
static int guardedCall(midp::Object* arg) {
  midp::ReferenceCountedHardReference hold(arg);
  return arg->getRefCount();
}

TEST(CoreObject, ScopeGuards) {
  int deaths = 0;
  auto* temp = new Probe(&deaths);
  EXPECT_EQ(guardedCall(temp), 1);
  EXPECT_EQ(deaths, 1) << "an argument nobody held is freed when the guarded call returns";

  auto* held = new Probe(&deaths);
  midp::INCREF(held);
  EXPECT_EQ(guardedCall(held), 2);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(held->getRefCount(), 1);

  auto* loose = new Probe(&deaths);
  {
    midp::ReferenceCountedSoftReference soft(static_cast<midp::Object const*>(loose));
    EXPECT_EQ(loose->getRefCount(), 1);
  }
  EXPECT_EQ(deaths, 1) << "a soft reference never deletes";
  EXPECT_EQ(loose->getRefCount(), 0);

  EXPECT_TRUE(midp::DECREF(held));
  delete loose;
  EXPECT_EQ(deaths, 3);

  { midp::ReferenceCountedHardReference none(nullptr); }
  { midp::ReferenceCountedSoftReference none(nullptr); }
}

TEST(CoreObject, ConcurrentTakeAndRelease) {
  int deaths = 0;
  auto* p = new Probe(&deaths);
  midp::INCREF(p);  // the test's own reference: the count starts at 1
  constexpr int kRounds = 1000000;
  std::atomic<bool> early{false};
  auto work = [&] {
    for (int i = 0; i < kRounds; ++i) {
      midp::INCREF(p);
      if (midp::DECREF(p)) early = true;
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_FALSE(early.load());
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(p->getRefCount(), 1);
  EXPECT_TRUE(midp::DECREF(p));
  EXPECT_EQ(deaths, 1);
}

TEST(CoreObject, ConcurrentLastReleaseDeletesOnce) {
  // Many holders released from two threads at once: exactly one release sees 1 -> 0.
  for (int round = 0; round < 200; ++round) {
    int deaths = 0;
    auto* p = new Probe(&deaths);
    constexpr int kHolders = 1000;
    for (int i = 0; i < 2 * kHolders; ++i) midp::INCREF(p);
    std::atomic<int> lastReleases{0};
    auto work = [&] {
      for (int i = 0; i < kHolders; ++i) {
        if (midp::DECREF(p)) ++lastReleases;
      }
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    ASSERT_EQ(lastReleases.load(), 1);
    ASSERT_EQ(deaths, 1);
  }
}

TEST(CoreObject, IdentityEqualityAndAddressHash) {
  int deaths = 0;
  Probe a(&deaths), b(&deaths);
  EXPECT_TRUE(a.equals(&a));
  EXPECT_FALSE(a.equals(&b)) << "equal content, distinct objects";
  EXPECT_FALSE(a.equals(nullptr));
  EXPECT_EQ(a.hashCode(), static_cast<int32_t>(reinterpret_cast<uintptr_t>(&a) & 0xFFFFFFFFu));
}

TEST(CoreObject, VirtualBaseHasOneCount) {
  int deaths = 0;
  auto* w = new Worker(&deaths);
  Runnable* asRunnable = w;
  Listener* asListener = w;
  EXPECT_EQ(midp::refCounted(asRunnable), midp::refCounted(w));
  EXPECT_EQ(midp::refCounted(asListener), midp::refCounted(w));
  EXPECT_EQ(midp::refCounted(static_cast<Worker*>(nullptr)), nullptr);

  midp::ReferenceCountedPointer<Worker> pw(w);
  midp::ReferenceCountedPointer<Runnable> pr(asRunnable);
  midp::ReferenceCountedPointer<Listener> pl(asListener);
  EXPECT_EQ(asRunnable->getRefCount(), 3);
  EXPECT_EQ(w->getRefCount(), 3);
  pw = nullptr;
  pr = nullptr;
  EXPECT_EQ(deaths, 0);
  pl = nullptr;
  EXPECT_EQ(deaths, 1);
}

TEST(CoreObject, ClassRecords) {
  util::JRandom rng;
  midp::Class* r1 = rng.getClass();
  midp::Class* r2 = rng.getClass();
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  EXPECT_NE(r1, r2) << "every call makes a new record";
  EXPECT_EQ(r1->getRefCount(), 0);
  EXPECT_EQ(r1->getClass(), r1) << "a record is its own class";

  midp::Object* made = r1->newInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getRefCount(), 0);
  EXPECT_NE(dynamic_cast<util::JRandom*>(made), nullptr);
  delete made;

  midp::INCREF(r1);
  EXPECT_TRUE(midp::DECREF(r1));
  delete r2;

  midp::array<int> arr(3);
  midp::Class* ac = arr.getClass();
  ASSERT_NE(ac, nullptr);
  EXPECT_EQ(ac->newInstance(), nullptr);
  EXPECT_EQ(ac->getClass(), ac);
  delete ac;
}

TEST(CoreObject, ClassNames) {
  util::JRandom rng;
  midp::array<int> arr(1);
  util::VectorSE<midp::Object> vec;
  util::HashtableSE<midp::Object, midp::Object> table(11);
  struct Case {
    midp::Object const* object;
    midp::Class* (*record)(midp::Object const*);
    char const* name;
  };
  const Case cases[] = {
      {&rng, [](midp::Object const* o) { return static_cast<util::JRandom const*>(o)->getClass(); },
       "java.util.Random"},
      {&arr, [](midp::Object const* o) { return static_cast<midp::array<int> const*>(o)->getClass(); }, "["},
      {&vec,
       [](midp::Object const* o) { return static_cast<util::VectorSE<midp::Object> const*>(o)->getClass(); },
       "java.util.Vector"},
      {&table,
       [](midp::Object const* o) {
         return static_cast<util::HashtableSE<midp::Object, midp::Object> const*>(o)->getClass();
       },
       "java.util.Hashtable"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    midp::ReferenceCountedPointer<midp::Class> a(c.record(c.object));
    midp::ReferenceCountedPointer<midp::Class> b(c.record(c.object));
    EXPECT_NE(a, b);
    midp::ReferenceCountedPointer<midp::String> na(a->getName());
    midp::ReferenceCountedPointer<midp::String> nb(b->getName());
    ASSERT_NE(na, nullptr);
    EXPECT_EQ(na->getRefCount(), 1) << "the name is new and only this holder has it";
    EXPECT_NE(na, nb) << "every getName makes a new string";
    EXPECT_TRUE(na->equals(c.name));
    EXPECT_TRUE(na->equals(static_cast<midp::String*>(nb)));
  }
}

}  // namespace
