#pragma once
// Ordered child nodes, and the world at the root of a scene with its camera and background.
#include <cstdint>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/core/VectorSE.h"
#include "scene3d/Node.h"

namespace m3g {

class Background;
class Camera;

class Group : public Node {
 public:
  Group() = default;
  ~Group() override;

  midp::Class* getClass() const override;
  int getM3GUniqueClassID() const override { return kGroupID; }

  // Makes this group the node's parent and lists it (again, if it is already listed). Null, this
  // group itself and any of its ancestors are refused: they would make the tree walks endless.
  void addChild(Node* child);
  // Clears the node's parent even when this group does not list it.
  void removeChild(Node* child);
  int getChildCount() const { return m_childCount; }
  Node* getChild(int index) const;

  void animateReferences(int worldTime) const override;
  void findReferences(Object3DFinder& finder) const override;
  int getReferences(midp::array<Object3D*>& references) const override;
  // Children whose class has no record that makes instances (cameras) are left out of the copy.
  void duplicateTo(Object3D* target) override;

 private:
  util::VectorSE<Node>* m_children = nullptr;
  int32_t m_childCount = 0;
};

// The one record shared by groups and worlds; it lives in static storage and is never counted.
class GroupClass : public midp::Class {
 public:
  bool _decRef() override { return false; }
  void _incRef() override {}
  midp::String* getName() const override { return newName("javax.microedition.m3g.Group"); }
  midp::Object* newInstance() const override { return new Group(); }

  static GroupClass* instance();
};

class World : public Group {
 public:
  World() = default;
  ~World() override;

  int getM3GUniqueClassID() const override { return kWorldID; }

  void setActiveCamera(Camera* camera);
  Camera* getActiveCamera() const { return m_camera; }
  void setBackground(Background* background);
  Background* getBackground() const { return m_background; }

 private:
  Background* m_background = nullptr;
  Camera* m_camera = nullptr;
};

}  // namespace m3g
