#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"
#include "scene3d/AnimationController.h"
#include "scene3d/AnimationTrack.h"
#include "scene3d/Appearance.h"
#include "scene3d/Background.h"
#include "scene3d/Camera.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/KeyframeSequence.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/Texture2D.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

// The state types nothing in the engine makes; a loaded file may still point at such objects.
struct TestMaterial : Material {
  int getM3GUniqueClassID() const override { return 13; }
};
struct TestFog : Fog {
  int getM3GUniqueClassID() const override { return 7; }
};
struct TestPointSprite : PointSpriteMode {
  int getM3GUniqueClassID() const override { return 99; }
};

std::string recordName(midp::Object const* record) {
  auto* c = static_cast<midp::Class const*>(record);
  ReferenceCountedPointer<midp::String> name(c->getName());
  char text[128];
  midp::StringBuffer buffer;
  buffer.append(name.operator->());
  buffer.copyCString(text, sizeof text);
  return text;
}

AnimationTrack* newTrack(int userID) {
  auto* t = new AnimationTrack();
  t->setUserID(userID);
  return t;
}

TEST(Object3D, ClassIdentifiersAndRecords) {
  struct Case {
    std::function<Object3D*()> make;
    int id;
    char const* record;
    int madeID;  // class of what the record makes, 0 for nothing
  } cases[] = {
      {[] { return new AnimationController(); }, 1, "javax.microedition.m3g.Object3D", 0},
      {[] { return new AnimationTrack(); }, 2, "javax.microedition.m3g.AnimationTrack", 2},
      {[] { return new Appearance(); }, 3, "javax.microedition.m3g.Appearance", 3},
      {[] { return new Background(); }, 4, "javax.microedition.m3g.Object3D", 0},
      {[] { return new Camera(); }, 5, "javax.microedition.m3g.Object3D", 0},
      {[] { return new CompositingMode(); }, 6, "javax.microedition.m3g.CompositingMode", 6},
      {[] { return new PolygonMode(); }, 8, "javax.microedition.m3g.PolygonMode", 8},
      {[] { return new Group(); }, 9, "javax.microedition.m3g.Group", 9},
      {[] { return new Texture2D(); }, 17, "javax.microedition.m3g.Texture2D", 17},
      {[] { return new KeyframeSequence(); }, 19, "javax.microedition.m3g.Object3D", 0},
      {[] { return new World(); }, 22, "javax.microedition.m3g.Group", 9},
  };
  for (Case const& c : cases) {
    ReferenceCountedPointer<Object3D> object(c.make());
    EXPECT_EQ(object->getM3GUniqueClassID(), c.id);
    ReferenceCountedPointer<midp::Class> record(object->getClass());
    EXPECT_EQ(recordName(record), c.record) << "class " << c.id;
    ReferenceCountedPointer<midp::Object> made(record->newInstance());
    if (c.madeID == 0) {
      EXPECT_EQ(made, nullptr) << "class " << c.id;
    } else {
      ASSERT_NE(made, nullptr) << "class " << c.id;
      EXPECT_EQ(static_cast<Object3D*>(made.operator->())->getM3GUniqueClassID(), c.madeID);
    }
  }

  // Each call makes a new record, except the one static record of groups, which counts nothing.
  ReferenceCountedPointer<Group> group(new Group());
  ReferenceCountedPointer<World> world(new World());
  midp::Class* a = group->getClass();
  EXPECT_EQ(a, world->getClass());
  EXPECT_EQ(a, group->getClass());
  int before = a->getRefCount();
  EXPECT_FALSE(midp::DECREF(a));
  midp::INCREF(a);
  EXPECT_EQ(a->getRefCount(), before);

  ReferenceCountedPointer<CompositingMode> mode(new CompositingMode());
  ReferenceCountedPointer<midp::Class> r1(mode->getClass());
  ReferenceCountedPointer<midp::Class> r2(mode->getClass());
  EXPECT_NE(r1, r2);

  Transform t;
  ReferenceCountedPointer<midp::Class> tr(t.getClass());
  EXPECT_EQ(recordName(tr), "javax.microedition.m3g.Transform");
  ReferenceCountedPointer<midp::Object> made(tr->newInstance());
  auto* identity = static_cast<Transform*>(made.operator->());
  for (int k = 0; k < 16; ++k) EXPECT_EQ(identity->data()[k], k % 5 == 0 ? 1.0f : 0.0f);
}

TEST(Object3D, TrackList) {
  ReferenceCountedPointer<Background> object(new Background());
  ReferenceCountedPointer<AnimationTrack> track(new AnimationTrack());
  object->removeAnimationTrack(track);  // no list yet
  object->addAnimationTrack(nullptr);
  EXPECT_EQ(object->getAnimationTrackCount(), 0);
  object->addAnimationTrack(track);
  object->addAnimationTrack(track);
  EXPECT_EQ(object->getAnimationTrackCount(), 2);
  EXPECT_EQ(track->getRefCount(), 3);
  object->removeAnimationTrack(track);
  EXPECT_EQ(object->getAnimationTrackCount(), 1);
  EXPECT_EQ(object->getAnimationTrack(0), track);
  EXPECT_EQ(object->getAnimationTrack(1), nullptr);
  object->removeAnimationTrack(track);
  object->removeAnimationTrack(track);
  EXPECT_EQ(object->getAnimationTrackCount(), 0);
  EXPECT_EQ(track->getRefCount(), 1);
}

TEST(Object3D, FindSearchesDepthFirstInEachClassOrder) {
  // A group: its own ID first, then its tracks from the last, then its children from the last.
  ReferenceCountedPointer<Group> root(new Group());
  ReferenceCountedPointer<Group> first(new Group());
  ReferenceCountedPointer<Group> last(new Group());
  ReferenceCountedPointer<Group> deep(new Group());
  root->addChild(first);
  root->addChild(last);
  last->addChild(deep);
  first->setUserID(5);
  deep->setUserID(5);
  EXPECT_EQ(root->find(5), deep) << "the last child's subtree is searched first";
  last->setUserID(5);
  EXPECT_EQ(root->find(5), last) << "a node before its own children";
  ReferenceCountedPointer<AnimationTrack> t1(newTrack(5));
  ReferenceCountedPointer<AnimationTrack> t2(newTrack(5));
  root->addAnimationTrack(t1);
  root->addAnimationTrack(t2);
  EXPECT_EQ(root->find(5), t2) << "tracks before children, the last track first";
  root->setUserID(5);
  EXPECT_EQ(root->find(5), root);
  EXPECT_EQ(root->find(6), nullptr);

  // A track: its tracks, its sequence, its controller.
  ReferenceCountedPointer<AnimationTrack> track(new AnimationTrack());
  ReferenceCountedPointer<KeyframeSequence> sequence(new KeyframeSequence(1, 1, 176));
  ReferenceCountedPointer<AnimationController> controller(new AnimationController());
  track->setKeyframeSequence(sequence);
  track->setController(controller);
  controller->setUserID(4);
  EXPECT_EQ(track->find(4), controller);
  sequence->setUserID(4);
  EXPECT_EQ(track->find(4), sequence);

  // An appearance: point sprites, material, fog, textures 0 and 1; never the base's modes.
  ReferenceCountedPointer<Appearance> look(new Appearance());
  ReferenceCountedPointer<CompositingMode> compositing(new CompositingMode());
  ReferenceCountedPointer<PolygonMode> polygon(new PolygonMode());
  ReferenceCountedPointer<Texture2D> tex0(new Texture2D());
  ReferenceCountedPointer<Texture2D> tex1(new Texture2D());
  ReferenceCountedPointer<TestFog> fog(new TestFog());
  ReferenceCountedPointer<TestMaterial> material(new TestMaterial());
  ReferenceCountedPointer<TestPointSprite> sprite(new TestPointSprite());
  look->setCompositingMode(compositing);
  look->setPolygonMode(polygon);
  look->setTexture(0, tex0);
  look->setTexture(1, tex1);
  look->setFog(fog);
  look->setMaterial(material);
  look->setPointSpriteMode(sprite);
  compositing->setUserID(8);
  polygon->setUserID(8);
  EXPECT_EQ(look->find(8), nullptr);
  std::vector<Object3D*> order = {tex1, tex0, fog, material, sprite};
  for (Object3D* o : order) {
    o->setUserID(8);
    EXPECT_EQ(look->find(8), o);
  }
}

TEST(Object3D, ReferencesInEachClassOrder) {
  ReferenceCountedPointer<AnimationTrack> track(new AnimationTrack());
  ReferenceCountedPointer<Appearance> look(new Appearance());
  ReferenceCountedPointer<CompositingMode> compositing(new CompositingMode());
  ReferenceCountedPointer<PolygonMode> polygon(new PolygonMode());
  ReferenceCountedPointer<Texture2D> tex1(new Texture2D());
  ReferenceCountedPointer<TestMaterial> material(new TestMaterial());

  midp::array<Object3D*> none;
  look->setTexture(1, tex1);
  look->setCompositingMode(compositing);
  EXPECT_EQ(look->getReferences(none), 2);
  look->addAnimationTrack(track);
  look->setMaterial(material);
  look->setPolygonMode(polygon);
  int n = look->getReferences(none);
  ASSERT_EQ(n, 5);
  midp::array<Object3D*> refs(n);
  EXPECT_EQ(look->getReferences(refs), n);
  std::vector<Object3D*> expected = {track, compositing, polygon, material, tex1};
  for (int i = 0; i < n; ++i) EXPECT_EQ(refs[i], expected[i]) << "entry " << i;

  // A shorter array receives what fits and the count stays the full one.
  midp::array<Object3D*> two(2);
  EXPECT_EQ(look->getReferences(two), 5);
  EXPECT_EQ(two[1], compositing);

  ReferenceCountedPointer<Group> group(new Group());
  ReferenceCountedPointer<Group> a(new Group());
  ReferenceCountedPointer<Camera> b(new Camera());
  group->addChild(a);
  group->addChild(b);
  group->addAnimationTrack(track);
  midp::array<Object3D*> g(3);
  EXPECT_EQ(group->getReferences(g), 3);
  EXPECT_EQ(g[0], track);
  EXPECT_EQ(g[1], a);
  EXPECT_EQ(g[2], b);

  ReferenceCountedPointer<KeyframeSequence> sequence(new KeyframeSequence(1, 3, 176));
  ReferenceCountedPointer<AnimationController> controller(new AnimationController());
  ReferenceCountedPointer<AnimationTrack> outer(new AnimationTrack());
  outer->setController(controller);
  EXPECT_EQ(outer->getReferences(none), 1);
  outer->setKeyframeSequence(sequence);
  outer->addAnimationTrack(track);
  midp::array<Object3D*> t(3);
  EXPECT_EQ(outer->getReferences(t), 3);
  EXPECT_EQ(t[0], track);
  EXPECT_EQ(t[1], sequence);
  EXPECT_EQ(t[2], controller);
}

TEST(Object3D, DuplicateCopiesWhatEachClassOwns) {
  ReferenceCountedPointer<AnimationTrack> track(new AnimationTrack());
  ReferenceCountedPointer<World> world(new World());
  ReferenceCountedPointer<Camera> camera(new Camera());
  ReferenceCountedPointer<Background> background(new Background());
  ReferenceCountedPointer<Group> child(new Group());
  ReferenceCountedPointer<Group> grandchild(new Group());
  world->setActiveCamera(camera);
  world->setBackground(background);
  world->addChild(child);
  world->addChild(camera);  // a camera's record makes nothing: left out of the copy
  child->addChild(grandchild);
  world->setUserID(11);
  world->addAnimationTrack(track);
  child->setTranslation(1, 2, 3);
  child->setScale(4, 5, 6);
  child->setOrientation(90, 0, 1, 0);
  child->setAlphaFactor(0.25f);
  child->setRenderingEnable(false);
  child->setScope(6);
  Transform generic;
  generic.postTranslate(7, 8, 9);
  child->setTransform(&generic);
  grandchild->setUserID(3);

  ReferenceCountedPointer<Object3D> copy(world->duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getM3GUniqueClassID(), kGroupID) << "a world is copied as a plain group";
  auto* group = static_cast<Group*>(copy.operator->());
  EXPECT_EQ(group->getUserID(), 11);
  ASSERT_EQ(group->getAnimationTrackCount(), 1);
  EXPECT_EQ(group->getAnimationTrack(0), track) << "tracks are shared";
  ASSERT_EQ(group->getChildCount(), 1);
  auto* c = static_cast<Group*>(group->getChild(0));
  EXPECT_NE(c, child);
  EXPECT_EQ(c->getParent(), group);
  float v[3];
  c->getTranslation(v);
  EXPECT_EQ(v[2], 3.0f);
  c->getScale(v);
  EXPECT_EQ(v[1], 5.0f);
  int q[4], qc[4];
  c->getOrientationQuatx(q);
  child->getOrientationQuatx(qc);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], qc[i]);
  EXPECT_EQ(c->getAlphaFactorx(), 16384);
  EXPECT_TRUE(c->isRenderingEnabled()) << "rendering enable keeps its default";
  EXPECT_EQ(c->getScope(), -1);
  Transform a, b;
  c->getCompositeTransform(a);
  child->getCompositeTransform(b);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(a.data()[k], b.data()[k]);
  ASSERT_EQ(c->getChildCount(), 1);
  EXPECT_EQ(c->getChild(0)->getUserID(), 3);
  EXPECT_NE(c->getChild(0), grandchild);

  // Objects whose record makes nothing are not duplicated at all.
  EXPECT_EQ(camera->duplicate(), nullptr);
  ReferenceCountedPointer<AnimationController> controller(new AnimationController());
  EXPECT_EQ(static_cast<Object3D*>(controller)->duplicate(), nullptr);
}

TEST(Object3D, DuplicateOfStateObjects) {
  ReferenceCountedPointer<CompositingMode> cm(new CompositingMode());
  cm->setBlending(64);
  cm->setAlphaThreshold(0.5f);
  cm->setDepthOffset(1.5f, -2);
  cm->setColorWriteEnable(false);
  cm->setDepthWriteEnable(false);
  cm->setDepthTestEnable(false);
  cm->setAlphaWriteEnable(false);
  ReferenceCountedPointer<Object3D> cmCopy(cm->duplicate());
  auto* cc = static_cast<CompositingMode*>(cmCopy.operator->());
  EXPECT_EQ(cc->getBlending(), 64);
  EXPECT_EQ(cc->getAlphaThresholdx(), 32768);
  EXPECT_EQ(cc->getDepthOffsetFactorx(), 98304);
  EXPECT_EQ(cc->getDepthOffsetUnitsx(), -131072);
  EXPECT_FALSE(cc->isColorWriteEnabled());
  EXPECT_FALSE(cc->isDepthWriteEnabled());
  EXPECT_FALSE(cc->isDepthTestEnabled());
  EXPECT_TRUE(cc->isAlphaWriteEnabled()) << "alpha write is not copied";

  ReferenceCountedPointer<PolygonMode> pm(new PolygonMode());
  pm->setCulling(162);
  pm->setWinding(169);
  pm->setShading(164);
  pm->setTwoSidedLightingEnable(true);
  pm->setLocalCameraLightingEnable(true);
  pm->setPerspectiveCorrectionEnable(true);
  ReferenceCountedPointer<Object3D> pmCopy(pm->duplicate());
  auto* pc = static_cast<PolygonMode*>(pmCopy.operator->());
  EXPECT_EQ(pc->getCulling(), 162);
  EXPECT_EQ(pc->getWinding(), 169);
  EXPECT_EQ(pc->getShading(), 164);
  EXPECT_TRUE(pc->isTwoSidedLightingEnabled() && pc->isLocalCameraLightingEnabled() &&
              pc->isPerspectiveCorrectionEnabled());

  ReferenceCountedPointer<Appearance> look(new Appearance());
  ReferenceCountedPointer<Texture2D> tex(new Texture2D());
  ReferenceCountedPointer<TestFog> fog(new TestFog());
  look->setLayer(-3);
  look->setCompositingMode(cm);
  look->setPolygonMode(pm);
  look->setTexture(1, tex);
  look->setFog(fog);
  ReferenceCountedPointer<Object3D> lookCopy(look->duplicate());
  auto* lc = static_cast<Appearance*>(lookCopy.operator->());
  EXPECT_EQ(lc->getLayer(), -3);
  EXPECT_EQ(lc->getCompositingMode(), cm);
  EXPECT_EQ(lc->getPolygonMode(), pm);
  EXPECT_EQ(lc->getTexture(0), nullptr);
  EXPECT_EQ(lc->getTexture(1), tex);
  EXPECT_EQ(lc->getFog(), fog);

  ReferenceCountedPointer<AnimationTrack> track(new AnimationTrack());
  ReferenceCountedPointer<KeyframeSequence> sequence(new KeyframeSequence(2, 3, 176));
  ReferenceCountedPointer<AnimationController> controller(new AnimationController());
  track->setKeyframeSequence(sequence);
  track->setController(controller);
  track->setProperty(275);
  ReferenceCountedPointer<Object3D> trackCopy(track->duplicate());
  auto* tc = static_cast<AnimationTrack*>(trackCopy.operator->());
  EXPECT_EQ(tc->getTargetProperty(), 275);
  EXPECT_EQ(tc->getKeyframeSequence(), sequence);
  EXPECT_EQ(tc->getController(), controller);

  controller->setActiveInterval(10, 20);
  controller->setWeight(0.25f);
  controller->setSpeed(2.0f, 0);
  controller->setPosition(5.0f, 100);
  controller->setUserID(9);
  ReferenceCountedPointer<AnimationTrack> controllerTrack(new AnimationTrack());
  controller->addAnimationTrack(controllerTrack);
  ReferenceCountedPointer<AnimationController> cc2(controller->duplicate());
  EXPECT_EQ(cc2->getActiveIntervalStart(), 10);
  EXPECT_EQ(cc2->getActiveIntervalEnd(), 20);
  EXPECT_EQ(cc2->getWeight(), 0.25f);
  EXPECT_EQ(cc2->getSpeed(), 2.0f);
  EXPECT_EQ(cc2->getPosition(110), 25.0f);
  EXPECT_EQ(cc2->getUserID(), 9);
  EXPECT_EQ(cc2->getAnimationTrack(0), controllerTrack);
}

// Counts the passes that reach postAnimate.
struct CountingGroup : Group {
  void postAnimate(int worldTime) override {
    ++posts;
    Group::postAnimate(worldTime);
  }
  int posts = 0;
};

TEST(Object3D, AnimateWalksReferencesAndAppliesOnlyWithTracks) {
  ReferenceCountedPointer<CountingGroup> root(new CountingGroup());
  ReferenceCountedPointer<CountingGroup> child(new CountingGroup());
  root->addChild(child);
  ReferenceCountedPointer<KeyframeSequence> sequence(new KeyframeSequence(1, 3, 176));
  float v[3] = {1, 2, 3};
  sequence->setKeyframe(0, 0, v);
  ReferenceCountedPointer<AnimationTrack> track(new AnimationTrack());
  track->setKeyframeSequence(sequence);
  track->setController(new AnimationController());
  track->setProperty(275);
  child->addAnimationTrack(track);

  EXPECT_EQ(root->animate(0), 0);
  EXPECT_EQ(root->posts, 0) << "no tracks: no postAnimate";
  EXPECT_EQ(child->posts, 1);
  float t[3];
  child->getTranslation(t);
  EXPECT_EQ(t[2], 3.0f);

  root->setRenderingEnable(false);
  root->animate(0);
  EXPECT_EQ(child->posts, 1) << "a hidden group animates nothing below it";
}

}  // namespace
