#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/Object.h"
#include "runtime/core/ReferenceCountedPointer.h"

namespace {

int g_made = 0;

struct Node : midp::Object {
  explicit Node(int* deaths) : deaths(deaths) { ++g_made; }
  ~Node() override { ++*deaths; }
  int* deaths;
  midp::ReferenceCountedPointer<Node> child;
};

struct Leaf : Node {
  using Node::Node;
};

using Ptr = midp::ReferenceCountedPointer<Node>;
using SafePtr = midp::SafeReferenceCountedPointer<Node>;

TEST(CorePointer, ConstructAndDestroy) {
  int deaths = 0;
  {
    Ptr empty;
    EXPECT_TRUE(empty == nullptr);
    EXPECT_FALSE(empty != nullptr);
    EXPECT_FALSE(empty);
    SafePtr safeEmpty;
    EXPECT_TRUE(safeEmpty == nullptr);
  }
  Node* raw = new Node(&deaths);
  {
    Ptr p(raw);
    EXPECT_EQ(raw->getRefCount(), 1);
    EXPECT_TRUE(p == raw);
    EXPECT_EQ(&*p, raw);
    EXPECT_EQ(p->deaths, &deaths);
    Ptr q(p);
    EXPECT_EQ(raw->getRefCount(), 2);
    EXPECT_TRUE(p == q);
  }
  EXPECT_EQ(deaths, 1);

  {
    Ptr fromDerived(new Leaf(&deaths));
    EXPECT_EQ(fromDerived->getRefCount(), 1);
    fromDerived = new Leaf(&deaths);
    EXPECT_EQ(deaths, 2);
  }
  EXPECT_EQ(deaths, 3);
}

// Assignments that trip naive implementations, for both pointer kinds.
TEST(CorePointer, AssignmentEdgeCases) {
  struct Case {
    char const* name;
    void (*run)(int* deaths);
  };
  const Case cases[] = {
      {"self-assignment keeps the count",
       [](int* deaths) {
         Ptr p(new Node(deaths));
         Ptr& alias = p;
         p = alias;
         EXPECT_EQ(p->getRefCount(), 1);
         p = static_cast<Node*>(p);  // the raw pointer it already holds
         EXPECT_EQ(p->getRefCount(), 1);
         EXPECT_EQ(*deaths, 0);
       }},
      {"assigning an object that only the old one holds",
       [](int* deaths) {
         Ptr p(new Node(deaths));
         p->child = new Node(deaths);
         Node* b = p->child;
         p = b;  // A dies, and with it A's reference on B
         EXPECT_EQ(*deaths, 1);
         EXPECT_EQ(b->getRefCount(), 1);
         EXPECT_TRUE(p == b);
       }},
      {"safe pointer: assigning an object that only the old one holds",
       [](int* deaths) {
         SafePtr p(new Node(deaths));
         p->child = new Node(deaths);
         SafePtr b(static_cast<Node*>(p->child));
         EXPECT_EQ(b->getRefCount(), 2);
         p = b;
         EXPECT_EQ(*deaths, 1);
         EXPECT_EQ(b->getRefCount(), 2);
       }},
      {"safe pointer self-assignment",
       [](int* deaths) {
         SafePtr p(new Node(deaths));
         SafePtr& alias = p;
         p = alias;
         EXPECT_EQ(p->getRefCount(), 1);
         EXPECT_EQ(*deaths, 0);
       }},
      {"reset of the only holder deletes and leaves null",
       [](int* deaths) {
         SafePtr p(new Node(deaths));
         p.reset();
         EXPECT_EQ(*deaths, 1);
         EXPECT_TRUE(p == nullptr);
       }},
      {"reset to the object already held keeps it",
       [](int* deaths) {
         SafePtr p(new Node(deaths));
         p.reset(p.unsafeGetWrappedPointer());
         EXPECT_EQ(*deaths, 0);
         EXPECT_EQ(p->getRefCount(), 1);
         p.reset(new Node(deaths));
         EXPECT_EQ(*deaths, 1);
       }},
      {"swap changes no count",
       [](int* deaths) {
         SafePtr a(new Node(deaths)), b(new Node(deaths));
         SafePtr extra(b);
         Node* ra = a;
         Node* rb = b;
         a.swap(b);
         EXPECT_TRUE(a == rb);
         EXPECT_TRUE(b == ra);
         EXPECT_EQ(ra->getRefCount(), 1);
         EXPECT_EQ(rb->getRefCount(), 2);
       }},
      {"copies in a standard vector return the count when cleared",
       [](int* deaths) {
         Ptr p(new Node(deaths));
         std::vector<Ptr> many(50, p);
         many.push_back(p);
         EXPECT_EQ(p->getRefCount(), 52);
         many.clear();
         EXPECT_EQ(p->getRefCount(), 1);
         std::vector<SafePtr> safe(7, SafePtr(static_cast<Node*>(p)));
         EXPECT_EQ(p->getRefCount(), 8);
         safe.clear();
         EXPECT_EQ(p->getRefCount(), 1);
       }},
      {"a move copies",
       [](int* deaths) {
         Ptr p(new Node(deaths));
         Ptr q(std::move(p));
         EXPECT_EQ(q->getRefCount(), 2);
         EXPECT_TRUE(p == q);
       }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    int deaths = 0;
    g_made = 0;
    c.run(&deaths);
    EXPECT_EQ(deaths, g_made) << "every object is freed once its last holder goes";
  }
}

TEST(CorePointer, ObjectHeldByItsChildChainIsFreedOnce) {
  int deaths = 0;
  {
    Ptr head(new Node(&deaths));
    Node* n = head;
    for (int i = 0; i < 1000; ++i) {
      n->child = new Node(&deaths);
      n = n->child;
    }
  }
  EXPECT_EQ(deaths, 1001);
}

}  // namespace
