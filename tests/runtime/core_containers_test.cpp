#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "runtime/core/Array.h"
#include "runtime/core/HashtableSE.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/core/VectorSE.h"

namespace {

std::atomic<int> g_deaths{0};

struct Item : midp::Object {
  Item() = default;
  explicit Item(int tag) : tag(tag) {}
  ~Item() override { ++g_deaths; }
  int tag = 0;
};

// A key with value equality and a chosen hash, to force collisions and equal-but-distinct keys.
struct Key : midp::Object {
  Key(int id, int hash) : id(id), hash(hash) {}
  ~Key() override { ++g_deaths; }
  bool equals(midp::Object const* other) const override {
    auto const* k = dynamic_cast<Key const*>(other);
    return k && k->id == id;
  }
  int32_t hashCode() const override { return hash; }
  int id;
  int hash;
};

// Like the player classes: the count lives in a virtual base.
struct Listener : virtual midp::Object {};
struct PlayerLike : Listener, virtual midp::Object {
  ~PlayerLike() override { ++g_deaths; }
};

class Containers : public ::testing::Test {
 protected:
  void SetUp() override { g_deaths = 0; }
};

using StrPtr = midp::ReferenceCountedPointer<Item>;

// ---- arrays ----

TEST_F(Containers, ArrayLengthsAndWrapping) {
  struct Case {
    int n;
    int length;
  };
  for (Case c : {Case{0, 0}, Case{-5, 0}, Case{-1, 0}, Case{1, 1}, Case{3, 3}}) {
    SCOPED_TRACE(c.n);
    midp::array<int> a(c.n);
    EXPECT_EQ(a.length, c.length);
    EXPECT_EQ(a == nullptr, c.length == 0);
    for (int i = 0; i < a.length; ++i) EXPECT_EQ(a[i], 0);
  }

  int mem[4] = {1, 2, 3, 4};
  struct Wrap {
    int const* p;
    int n;
    int length;
  };
  for (Wrap w : {Wrap{nullptr, 5, 0}, Wrap{mem, 0, 0}, Wrap{mem, -2, 0}, Wrap{mem, 4, 4}}) {
    midp::array<int> a(w.p, w.n);
    EXPECT_EQ(a.length, w.length);
    EXPECT_EQ(a.data() == nullptr, w.length == 0);
  }
  {
    midp::array<int> a(mem, 4);
    midp::array<int> b = a;
    a[1] = 20;
    mem[2] = 30;
    EXPECT_EQ(b[1], 20);
    EXPECT_EQ(a[2], 30);
    EXPECT_TRUE(a == mem);
  }
  EXPECT_EQ(mem[1], 20) << "the caller's memory outlives the arrays";
  EXPECT_EQ(mem[3], 4);

  alignas(midp::array<int>) unsigned char raw[sizeof(midp::array<int>)];
  midp::array_c1_ptr(reinterpret_cast<midp::array<int>*>(raw), mem, 2);
  auto* placed = reinterpret_cast<midp::array<int>*>(raw);
  EXPECT_EQ(placed->length, 2);
  EXPECT_EQ((*placed)[1], 20);
  placed->~array();
}

TEST_F(Containers, ArraySharingAndAssignment) {
  midp::array<int> a(3);
  midp::array<int> b;
  b = a;
  b[0] = 7;
  EXPECT_EQ(a[0], 7) << "assignment shares storage";

  midp::array<int>& alias = a;
  a = alias;
  b = a;  // already shared
  EXPECT_EQ(a.length, 3);
  EXPECT_EQ(a[0], 7);

  midp::array<int> c(2);
  c = midp::array<int>();
  EXPECT_EQ(c.length, 0);
  EXPECT_TRUE(c == nullptr);

  // Each array held by value stays uncounted.
  EXPECT_EQ(a.getRefCount(), 0);
}

TEST_F(Containers, ArrayOfCountedPointersReleasesOnLastShare) {
  Item* x = new Item(1);
  Item* y = new Item(2);
  {
    midp::array<StrPtr> outer(2);
    EXPECT_TRUE(outer[0] == nullptr);
    EXPECT_TRUE(outer[1] == nullptr);
    outer[0] = x;
    outer[1] = y;
    {
      midp::array<StrPtr> share1 = outer;
      midp::array<StrPtr> share2;
      share2 = share1;
      EXPECT_EQ(x->getRefCount(), 1) << "sharing storage copies no element";
      outer = midp::array<StrPtr>();
    }
    EXPECT_EQ(g_deaths, 2) << "the last share went with the inner scope";
  }
  EXPECT_EQ(g_deaths, 2);
}

TEST_F(Containers, NestedArraysFreedExactlyOnce) {
  using Row = midp::array<StrPtr>;
  using Grid = midp::array<Row>;
  constexpr int kRows = 4, kCols = 5;
  {
    midp::array<Grid> keep;
    {
      midp::array<Grid> cube(2);
      for (int g = 0; g < 2; ++g) {
        cube[g] = Grid(kRows);
        for (int r = 0; r < kRows; ++r) {
          cube[g][r] = Row(kCols);
          for (int c = 0; c < kCols; ++c) cube[g][r][c] = new Item(c);
        }
      }
      // The same object in two slots, and one row shared by two grids.
      cube[1][0][0] = static_cast<Item*>(cube[0][0][0]);
      cube[1][1] = cube[0][1];
      keep = cube;
      EXPECT_EQ(g_deaths, 1 + kCols) << "only the overwritten element and row went";
    }
    EXPECT_EQ(g_deaths, 1 + kCols);
  }
  EXPECT_EQ(g_deaths, 2 * kRows * kCols);
}

TEST_F(Containers, ArraySharesDroppedOnTwoThreadsDestroyElementsOnce) {
  for (int round = 0; round < 100; ++round) {
    g_deaths = 0;
    std::thread t1, t2;
    {
      midp::array<StrPtr> a(16);
      for (int i = 0; i < 16; ++i) a[i] = new Item(i);
      auto work = [](midp::array<StrPtr> mine) {
        for (int i = 0; i < 100; ++i) {
          midp::array<StrPtr> copy = mine;
          mine = copy;
        }
      };
      t1 = std::thread(work, a);
      t2 = std::thread(work, a);
    }
    t1.join();
    t2.join();
    ASSERT_EQ(g_deaths, 16);
  }
}

TEST_F(Containers, Array2DRowsAreSeparate) {
  auto t = midp::array2D<int>(2, 3);
  ASSERT_EQ(t.length, 2);
  for (int r = 0; r < 2; ++r) {
    ASSERT_EQ(t[r].length, 3);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t[r][c], 0);
  }
  t[0][1] = 9;
  EXPECT_EQ(t[1][1], 0);
  EXPECT_NE(t[0].data(), t[1].data());
  EXPECT_EQ(midp::array2D<int>(0, 3).length, 0);
  EXPECT_EQ(midp::array2D<int>(2, 0)[1].length, 0);
}

TEST_F(Containers, ArrayOfRawPointersOwnsNothing) {
  Item a(1);
  {
    midp::array<Item*> raw(2);
    EXPECT_EQ(raw[0], nullptr);
    raw[0] = &a;
    EXPECT_EQ(a.getRefCount(), 0);
  }
  EXPECT_EQ(g_deaths, 0);
}

struct Tracked {
  Tracked() { ++made; }
  ~Tracked() { ++gone; }
  int value = 5;
  static inline int made = 0;
  static inline int gone = 0;
};

struct alignas(64) Wide {
  double v[8] = {};
};

TEST_F(Containers, ArrayOfStructuresConstructsAndDestroysOnce) {
  Tracked::made = Tracked::gone = 0;
  {
    midp::array<Tracked> a(4);
    EXPECT_EQ(Tracked::made, 4);
    EXPECT_EQ(a[3].value, 5);
    midp::array<Tracked> b = a;
    a = midp::array<Tracked>();
    EXPECT_EQ(Tracked::gone, 0);
  }
  EXPECT_EQ(Tracked::gone, 4);

  midp::array<Wide> w(3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w.data()) % 64, 0u);
}

// ---- vector ----

TEST_F(Containers, VectorGrowsByItsIncrement) {
  struct Case {
    int initial, increment;
    std::vector<int> capacityAfterAdd;  // capacity after the 1st, 2nd, ... append
  };
  auto linear = [](int first, int step, int count) {
    std::vector<int> out;
    for (int i = 1; i <= count; ++i) {
      int c = first;
      while (c < i) c += step;
      out.push_back(c);
    }
    return out;
  };
  const Case cases[] = {
      {10, 10, linear(10, 10, 31)},  // 10, then 20 at the 11th, 30 at the 21st
      {0, 10, linear(10, 10, 12)},   // no slots until the first append
      {30, 30, linear(30, 30, 61)}, {1, 3, linear(1, 3, 10)},
      {-4, 10, linear(10, 10, 5)},  // a negative size is no capacity at all
      {2, 0, linear(2, 1, 5)},      // an increment below 1 grows by one
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.initial << "/" << c.increment);
    util::VectorSE<Item> v(c.initial, c.increment);
    EXPECT_EQ(v.capacity(), c.initial < 0 ? 0 : c.initial);
    for (size_t i = 0; i < c.capacityAfterAdd.size(); ++i) {
      v.addElement(nullptr);
      ASSERT_EQ(v.capacity(), c.capacityAfterAdd[i]) << "after append " << i + 1;
    }
    EXPECT_EQ(v.size(), static_cast<int>(c.capacityAfterAdd.size()));
  }
  util::VectorSE<Item> d;
  EXPECT_EQ(d.capacity(), 10);
  EXPECT_EQ(d.size(), 0);
  util::VectorSE<Item> zero(0);
  EXPECT_EQ(zero.capacity(), 0);
  EXPECT_EQ(zero.begin(), zero.end());
  zero.addElement(nullptr);
  EXPECT_EQ(zero.capacity(), 10);
}

TEST_F(Containers, VectorCountsAndRemovals) {
  auto* a = new Item(1);
  auto* b = new Item(2);
  auto* c = new Item(3);
  util::VectorSE<Item> v;
  v.addElement(a);
  EXPECT_EQ(a->getRefCount(), 1);
  v.addElement(a);
  EXPECT_EQ(a->getRefCount(), 2);
  EXPECT_TRUE(v.removeElement(a));
  EXPECT_EQ(a->getRefCount(), 1);
  EXPECT_EQ(v.size(), 1);

  v.addElement(b);
  v.addElement(c);
  midp::INCREF(b);       // an outside holder
  v.removeElementAt(0);  // [a, b, c] -> [b, c]
  EXPECT_EQ(g_deaths, 1) << "the removed element was the vector's alone";
  ASSERT_EQ(v.size(), 2);
  EXPECT_EQ(v.elementAt(0), b);
  EXPECT_EQ(v.elementAt(1), c);
  EXPECT_EQ(v.lastElement(), c);
  EXPECT_EQ(b->getRefCount(), 2);
  EXPECT_EQ(c->getRefCount(), 1);
  EXPECT_EQ(v.begin()[2], nullptr) << "slots past the size are null";

  Item absent(9);
  EXPECT_FALSE(v.removeElement(&absent));
  EXPECT_FALSE(v.removeElement(nullptr));
  EXPECT_EQ(v.size(), 2);
  EXPECT_EQ(v.indexOf(c), 1);
  EXPECT_EQ(v.indexOf(c, 2), -1);
  EXPECT_EQ(v.indexOf(c, 50), -1);
  EXPECT_EQ(v.indexOf(b, 1), -1);
  EXPECT_TRUE(v.contains(b));
  EXPECT_FALSE(v.contains(&absent));

  int cap = v.capacity();
  v.removeAllElements();
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(v.capacity(), cap);
  EXPECT_EQ(g_deaths, 2);
  EXPECT_EQ(b->getRefCount(), 1);
  EXPECT_TRUE(midp::DECREF(b));
}

TEST_F(Containers, VectorSetElementKeepsObjectHeldOnlyByOldOne) {
  util::VectorSE<Item> v;
  auto* a = new Item(1);
  v.addElement(a);
  v.setElementAt(a, 0);
  EXPECT_EQ(a->getRefCount(), 1);
  EXPECT_EQ(g_deaths, 0);
  v.setElementAt(nullptr, 0);
  EXPECT_EQ(g_deaths, 1);
}

TEST_F(Containers, VectorSetSizeAndToArray) {
  util::VectorSE<Item> v(2, 2);
  v.setSize(5);
  EXPECT_EQ(v.size(), 5);
  for (Item* p : v) EXPECT_EQ(p, nullptr);
  v.setSize(2);
  EXPECT_EQ(v.size(), 5);

  util::VectorSE<Item> w;
  Item* items[4];
  for (int i = 0; i < 4; ++i) {
    items[i] = new Item(i);
    w.addElement(items[i]);
  }
  struct Case {
    int arrayLength, copied;
  };
  for (Case c : {Case{2, 2}, Case{4, 4}, Case{6, 4}, Case{0, 0}}) {
    midp::array<Item*> out(c.arrayLength);
    w.toArray(out);
    for (int i = 0; i < c.arrayLength; ++i) EXPECT_EQ(out[i], i < c.copied ? items[i] : nullptr);
  }
  EXPECT_EQ(items[0]->getRefCount(), 1) << "toArray takes no references";
}

TEST_F(Containers, VectorOfVirtualBaseObjectsAndDestruction) {
  auto* p = new PlayerLike();
  Listener* asListener = p;
  {
    util::VectorSE<PlayerLike> players;
    util::VectorSE<Listener> listeners;
    players.addElement(p);
    listeners.addElement(asListener);
    EXPECT_EQ(p->getRefCount(), 2);
  }
  EXPECT_EQ(g_deaths, 1);

  {
    util::VectorSE<Item> v;
    for (int i = 0; i < 25; ++i) v.addElement(new Item(i));
    auto* twice = new Item(99);
    v.addElement(twice);
    v.addElement(twice);
  }
  EXPECT_EQ(g_deaths, 1 + 26) << "destroying a vector releases each element once";

  util::VectorSE<Item> v;
  midp::Class* rec = v.getClass();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->newInstance(), nullptr);
  midp::Class* other = v.getClass();
  EXPECT_NE(rec, other);
  delete rec;
  delete other;
}

// ---- hash table ----

TEST_F(Containers, HashtableGrowsAtThreeQuartersToTwicePlusOne) {
  util::HashtableSE<Key, Item> t(11);
  EXPECT_EQ(t.capacity(), 11);
  EXPECT_EQ(t.size(), 0);
  std::vector<Key*> keys;
  // Capacity expected after each put: growth happens before the insertion that finds
  // size * 100 / capacity >= 75.
  std::vector<int> expected;
  int cap = 11;
  for (int i = 0; i < 200; ++i) {
    if (i * 100 / cap >= 75) cap = 2 * cap + 1;
    expected.push_back(cap);
  }
  ASSERT_EQ(expected[7], 11);  // the 8th put
  ASSERT_EQ(expected[8], 11);  // the 9th: 8 * 100 / 11 = 72
  ASSERT_EQ(expected[9], 23);  // the 10th: 9 * 100 / 11 = 81
  for (int i = 0; i < 200; ++i) {
    auto* k = new Key(i, i * 7919);
    keys.push_back(k);
    auto* value = new Item(i);
    EXPECT_EQ(t.put(k, value), value);
    EXPECT_EQ(t.get(k), value);
    ASSERT_EQ(t.capacity(), expected[i]) << "after put " << i + 1;
    ASSERT_EQ(t.size(), i + 1);
  }
  EXPECT_EQ(t.capacity(), 383);  // 11, 23, 47, 95, 191, 383
  // Every key is found after all the rehashes, also through an equal but distinct key.
  for (int i = 0; i < 200; ++i) {
    ASSERT_NE(t.get(keys[i]), nullptr);
    EXPECT_EQ(t.get(keys[i])->tag, i);
    Key probe(i, i * 7919);
    midp::INCREF(&probe);
    EXPECT_TRUE(t.containsKey(&probe));
    EXPECT_EQ(t.get(&probe)->tag, i);
    midp::DECREF_NO_DELETE(&probe);
  }
}

TEST_F(Containers, HashtableCollisionsReplacementAndAbsentKeys) {
  util::HashtableSE<Key, Item> t(11);
  Key absent(1000, 5);
  midp::INCREF(&absent);
  EXPECT_EQ(t.get(&absent), nullptr);
  EXPECT_FALSE(t.containsKey(&absent));

  // Hashes 5, 16 and -6 (sign bit dropped: 0x7FFFFFFA % 11 = 5) all start at slot 5; 10 wraps.
  auto* k1 = new Key(1, 5);
  auto* k2 = new Key(2, 16);
  auto* k3 = new Key(3, static_cast<int>(0xFFFFFFFAu));
  auto* k4 = new Key(4, 10);
  auto* k5 = new Key(5, 21);  // slot 10, then wraps to slot 0
  Key* ks[] = {k1, k2, k3, k4, k5};
  for (Key* k : ks) t.put(k, new Item(k->id));
  for (Key* k : ks) {
    ASSERT_NE(t.get(k), nullptr);
    EXPECT_EQ(t.get(k)->tag, k->id);
  }
  EXPECT_EQ(t.get(&absent), nullptr) << "same start slot, different key";

  auto* first = t.get(k2);
  EXPECT_EQ(first->getRefCount(), 1);
  auto* second = new Item(22);
  auto* sameKey = new Key(2, 16);  // equal, not identical
  midp::INCREF(sameKey);
  t.put(sameKey, second);
  EXPECT_EQ(t.size(), 5);
  EXPECT_EQ(t.get(k2), second);
  EXPECT_EQ(g_deaths, 1) << "the replaced value is released";
  EXPECT_EQ(k2->getRefCount(), 1) << "the stored key stays";
  EXPECT_EQ(sameKey->getRefCount(), 1);
  midp::DECREF(sameKey);

  // Replacing a value by itself keeps it.
  t.put(k2, second);
  EXPECT_EQ(second->getRefCount(), 1);
  midp::DECREF_NO_DELETE(&absent);
}

TEST_F(Containers, HashtableHoldsLookupKeyAndReleasesEverything) {
  {
    util::HashtableSE<Key, Item> t(11);
    for (int i = 0; i < 30; ++i) t.put(new Key(i, i), new Item(i));
    EXPECT_EQ(g_deaths, 0);
    // A look-up key nobody holds is freed by the look-up.
    EXPECT_EQ(t.get(new Key(3, 3))->tag, 3);
    EXPECT_EQ(g_deaths, 1);
    EXPECT_EQ(t.get(new Key(99, 99)), nullptr);
    EXPECT_EQ(g_deaths, 2);
    EXPECT_EQ(t.get(nullptr), nullptr);
    EXPECT_FALSE(t.containsKey(nullptr));
  }
  EXPECT_EQ(g_deaths, 2 + 60);

  // A table made without slots still works.
  for (int n : {0, -3, 1}) {
    SCOPED_TRACE(n);
    g_deaths = 0;
    {
      util::HashtableSE<Key, Item> t(n);
      auto* k = new Key(1, 1);
      midp::INCREF(k);
      EXPECT_EQ(t.get(k), nullptr);
      t.put(k, new Item(1));
      t.put(new Key(2, 2), new Item(2));
      EXPECT_EQ(t.get(k)->tag, 1);
      EXPECT_EQ(t.size(), 2);
      EXPECT_GE(t.capacity(), 3);
      midp::DECREF(k);
    }
    EXPECT_EQ(g_deaths, 4);
  }
}

TEST_F(Containers, HashtableOfObjectKeysUsesIdentity) {
  util::HashtableSE<midp::Object, midp::array<int>> t(11);
  auto* k1 = new Item(1);
  auto* k2 = new Item(1);
  auto* arr = new midp::array<int>(4);
  t.put(k1, arr);
  midp::INCREF(k2);
  EXPECT_EQ(t.get(k1), arr);
  EXPECT_EQ(t.get(k2), nullptr) << "plain objects are keys by identity";
  midp::DECREF(k2);
  midp::Class* rec = t.getClass();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->newInstance(), nullptr);
  delete rec;
}

}  // namespace
