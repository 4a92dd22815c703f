// Bone mapping: bone names of each naming convention to heroine bones, and whole skeletons
// (Mixamo, VRM 0.x and 1.0 read from files, an Armature root, missing spine and neck, broken
// parent chains) to one node per bone.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/skins/AutoRig.h"
#include "platform/skins/Gltf.h"
#include "support/gltf/GltfFiles.h"

namespace gltf = port::platform::gltf;
namespace autorig = port::platform::autorig;

namespace {

// A scene of named nodes with the given parents; joints, when given, make one skin over them
// and a mesh node that uses it.
gltf::Scene scene(const std::vector<std::pair<std::string, int>>& nodes, const std::vector<int32_t>& joints = {}) {
  gltf::Scene s;
  for (const auto& [name, parent] : nodes) {
    gltf::Node n;
    n.name = name;
    n.parent = parent;
    s.nodes.push_back(n);
  }
  if (!joints.empty()) {
    s.skins.push_back({joints, std::vector<float>(16 * joints.size(), 0.0f)});
    gltf::Node body;
    body.name = "Body";
    body.mesh = 0;
    body.skin = 0;
    s.nodes.push_back(body);
    s.meshes.emplace_back();
  }
  return s;
}

}  // namespace

TEST(BoneNames, EachConventionAndTheEdges) {
  const std::pair<const char*, int> cases[] = {
      // Examples of the whole path.
      {"mixamorig:LeftUpLeg", 2}, {"Bip01 R Clavicle", 17}, {"J_Bip_L_UpperArm", 14}, {"DEF-forearm.L", 15},
      {"CC_Base_Spine01", 6}, {"upperarm_twist_01_l", -1}, {"HeadTop_End", 12}, {"LeftHandIndex1", -1},
      {"Armature", -1}, {"LeftHips", -1},
      // Mixamo.
      {"mixamorig:Hips", 1}, {"mixamorig:Spine2", 6}, {"mixamorig:Neck", 8}, {"mixamorig:LeftShoulder", 13},
      {"mixamorig:RightArm", 18}, {"mixamorig:LeftForeArm", 15}, {"mixamorig:RightHand", 20},
      {"mixamorig:RightLeg", 22}, {"mixamorig:LeftFoot", 4}, {"mixamorig:LeftToeBase", 5},
      {"mixamorig:LeftToe_End", -1}, {"mixamorig:HeadTop_End", 12},
      // VRoid.
      {"J_Bip_C_Hips", 1}, {"J_Bip_C_Spine", 6}, {"J_Bip_C_Chest", 7}, {"J_Bip_C_UpperChest", 7},
      {"J_Bip_C_Neck", 8}, {"J_Bip_R_Shoulder", 17}, {"J_Bip_R_LowerArm", 19}, {"J_Bip_L_UpperLeg", 2},
      {"J_Bip_L_ToeBase", 5}, {"J_Adj_L_FaceEye", -1}, {"J_Sec_Hair1_01", -1},
      // Character Creator.
      {"CC_Base_Hip", 1}, {"CC_Base_Pelvis", 1}, {"CC_Base_Waist", 6}, {"CC_Base_NeckTwist01", -1},
      {"CC_Base_L_Clavicle", 13}, {"CC_Base_R_Upperarm", 18}, {"CC_Base_L_Forearm", 15}, {"CC_Base_R_Thigh", 21},
      {"CC_Base_L_Calf", 3}, {"CC_Base_R_ToeBase", 24}, {"CC_Base_L_Eye", 10}, {"CC_Base_JawRoot", -1},
      // Unreal.
      {"pelvis", 1}, {"spine_03", 6}, {"neck_01", 8}, {"head", 9}, {"clavicle_l", 13}, {"upperarm_r", 18},
      {"lowerarm_l", 15}, {"hand_r", 20}, {"thigh_l", 2}, {"calf_r", 22}, {"foot_l", 4}, {"ball_r", 24},
      {"ik_hand_root", -1}, {"root", -1},
      // Rigify.
      {"DEF-spine", 6}, {"DEF-spine.003", 6}, {"DEF-upper_arm.L", 14}, {"DEF-forearm.R", 19},
      {"DEF-shoulder.L", 13}, {"DEF-thigh.L", 2}, {"DEF-shin.R", 22}, {"DEF-foot.L", 4}, {"DEF-toe.R", 24},
      {"MCH-forearm_ik.L", -1}, {"ORG-hand.L", -1},
      // Blender's own names and 3ds Max's biped.
      {"Hips", 1}, {"Chest", 7}, {"UpperArm.L", 14}, {"Hand.R", 20}, {"Thigh.R", 21}, {"Shin.L", 3},
      {"Toe.L", 5}, {"Bone.001", -1}, {"Bip01 L Thigh", 2}, {"Bip01 Spine1", 6}, {"Bip01 R Forearm", 19},
      {"Bip01 Head", 9}, {"Bip01 HeadNub", -1},
      // Word splitting: lower to upper, digits, and an upper-case run before a word.
      {"leftArm", 14}, {"UEArm_R", 18}, {"LEFTUpperArm", 14}, {"rightLowerLeg", 22},
      // Sides: two are a conflict, a centre word takes none, a limb needs one.
      {"L_Hand_L", -1}, {"Left_Hand_R", -1}, {"LeftHip", -1}, {"Hand", -1}, {"Head_Top_L", -1}, {"Head_Top", 12},
      {"", -1}, {"\xc3\x84\xc3\x96\xe2\x80\x94", -1}, {"::", -1}, {"a:b:Neck", 8},
  };
  for (const auto& [name, role] : cases) EXPECT_EQ(autorig::classify(name), role) << name;
}

// A Mixamo skeleton: every bone but the root and the eyes, the three spine bones on the spine,
// the shoulders' common ancestor made the chest.
TEST(BoneMapping, MixamoSkeleton) {
  const gltf::Scene s = scene({{"Armature", -1},
                               {"mixamorig:Hips", 0},
                               {"mixamorig:Spine", 1},
                               {"mixamorig:Spine1", 2},
                               {"mixamorig:Spine2", 3},
                               {"mixamorig:Neck", 4},
                               {"mixamorig:Head", 5},
                               {"mixamorig:HeadTop_End", 6},
                               {"mixamorig:LeftShoulder", 4},
                               {"mixamorig:LeftArm", 8},
                               {"mixamorig:LeftForeArm", 9},
                               {"mixamorig:LeftHand", 10},
                               {"mixamorig:LeftHandIndex1", 11},
                               {"mixamorig:RightShoulder", 4},
                               {"mixamorig:RightArm", 13},
                               {"mixamorig:RightForeArm", 14},
                               {"mixamorig:RightHand", 15},
                               {"mixamorig:RightHandThumb1", 16},
                               {"mixamorig:LeftUpLeg", 1},
                               {"mixamorig:LeftLeg", 18},
                               {"mixamorig:LeftFoot", 19},
                               {"mixamorig:LeftToeBase", 20},
                               {"mixamorig:LeftToe_End", 21},
                               {"mixamorig:RightUpLeg", 1},
                               {"mixamorig:RightLeg", 23},
                               {"mixamorig:RightFoot", 24},
                               {"mixamorig:RightToeBase", 25}},
                              {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26});
  autorig::Mapping m;
  m.roleOfNode = {7, 7, 7};  // replaced
  autorig::mapBones(s, &m);
  ASSERT_EQ(m.roleOfNode.size(), s.nodes.size());
  const std::array<int32_t, 25> want = {-1, 1, 18, 19, 20, 21, 2, 4, 5, 6, -1, -1, 7, 8,
                                        9,  10, 11, 13, 14, 15, 16, 23, 24, 25, 26};
  EXPECT_EQ(m.nodeOfRole, want);
  EXPECT_EQ(m.roleOfNode[2], 6);
  EXPECT_EQ(m.roleOfNode[3], 6);
  EXPECT_EQ(m.roleOfNode[4], 7);
  for (int n : {0, 12, 17, 22, 27}) EXPECT_EQ(m.roleOfNode[size_t(n)], -1) << s.nodes[size_t(n)].name;
}

// VRM, both versions read from files: the humanoid table alone decides, whatever the names; with
// both chest entries the upper chest is the chest and the chest the spine; fingers stay unmapped.
TEST(BoneMapping, VrmHumanoidTable) {
  std::string nodes = "\"nodes\":[";
  // n0 hips; n1 spine; n2 chest; n3 upperChest; n4 neck; n5 head; n6 leftShoulder; n7
  // rightShoulder; n8 leftUpperLeg; n9 rightUpperLeg; n10 leftUpperArm; n11 leftThumbProximal;
  // n12 "Hips" named like a pelvis but in no table row; n13 an unnamed extra.
  const char* children[14] = {"[1,8,9,12]", "[2]", "[3]", "[4,6,7]", "[5]", "[]", "[10]", "[]", "[]", "[]", "[11]", "[]", "[]", "[]"};
  for (int i = 0; i < 14; ++i) {
    if (i) nodes += ",";
    nodes += "{\"name\":\"" + std::string(i == 12 ? "Hips" : "n" + std::to_string(i)) + "\",\"children\":" + children[i] + "}";
  }
  nodes += "]";
  const std::pair<const char*, int> bones[] = {
      {"hips", 0},      {"spine", 1},          {"chest", 2},        {"upperChest", 3},
      {"neck", 4},      {"head", 5},           {"leftShoulder", 6}, {"rightShoulder", 7},
      {"leftUpperLeg", 8}, {"rightUpperLeg", 9}, {"leftUpperArm", 10}, {"leftThumbProximal", 11}};
  std::string vrm0 = "\"extensions\":{\"VRM\":{\"humanoid\":{\"humanBones\":[";
  std::string vrm1 = "\"extensions\":{\"VRMC_vrm\":{\"specVersion\":\"1.0\",\"humanoid\":{\"humanBones\":{";
  for (size_t i = 0; i < std::size(bones); ++i) {
    if (i) vrm0 += ",", vrm1 += ",";
    vrm0 += "{\"bone\":\"" + std::string(bones[i].first) + "\",\"node\":" + std::to_string(bones[i].second) + "}";
    vrm1 += "\"" + std::string(bones[i].first) + "\":{\"node\":" + std::to_string(bones[i].second) + "}";
  }
  vrm0 += "]}}}";
  vrm1 += "}}}}";
  for (const std::string& ext : {vrm0, vrm1}) {
    SCOPED_TRACE(ext.substr(0, 30));
    gltf::Scene s;
    std::string error;
    ASSERT_TRUE(gltf::readSceneData(testsupport::gltf::document(nodes + "," + ext), "", &s, &error)) << error;
    ASSERT_EQ(s.humanBones.size(), std::size(bones));
    autorig::Mapping m;
    autorig::mapBones(s, &m);
    EXPECT_EQ(m.roleOfNode, (std::vector<int32_t>{1, 6, 6, 7, 8, 9, 13, 17, 2, 21, 14, -1, -1, -1}));
    EXPECT_EQ(m.nodeOfRole[6], 1);
    EXPECT_EQ(m.nodeOfRole[7], 3);
    EXPECT_EQ(m.nodeOfRole[1], 0);
    EXPECT_EQ(m.nodeOfRole[18], -1);
  }
}

// Thighs hanging directly under a root named Armature: the root becomes the pelvis. Without
// skins every node without a mesh is a candidate, and mesh nodes stay unmapped.
TEST(BoneMapping, ArmatureRootBecomesThePelvis) {
  gltf::Scene s = scene({{"Armature", -1},
                         {"Thigh.L", 0},
                         {"Shin.L", 1},
                         {"Thigh.R", 0},
                         {"Shin.R", 3},
                         {"Spine", 0},
                         {"Chest", 5},
                         {"Shoulder.L", 6},
                         {"Shoulder.R", 6},
                         {"Neck", 6},
                         {"Head", 9},
                         {"Hips", 0}});
  s.nodes[11].mesh = 0;  // a mesh node named like a bone
  s.meshes.emplace_back();
  autorig::Mapping m;
  autorig::mapBones(s, &m);
  EXPECT_EQ(m.nodeOfRole[1], 0);
  EXPECT_EQ(m.roleOfNode[0], 1);
  EXPECT_EQ(m.roleOfNode[11], -1);
  EXPECT_EQ(m.nodeOfRole[2], 1);
  EXPECT_EQ(m.nodeOfRole[21], 3);
  EXPECT_EQ(m.nodeOfRole[6], 5);
  EXPECT_EQ(m.nodeOfRole[7], 6);
  EXPECT_EQ(m.nodeOfRole[8], 9);
}

// A spine and a neck that no name gives are filled in from the chains between their neighbours;
// a named spine off the chest's line is replaced; of two heads at one depth the first represents.
TEST(BoneMapping, RepairsSpineAndNeck) {
  const gltf::Scene s = scene({{"Hips", -1},
                               {"Bone.003", 0},
                               {"Bone.004", 1},
                               {"Chest", 2},
                               {"Clavicle_L", 3},
                               {"Clavicle_R", 3},
                               {"Bone.010", 3},
                               {"Head", 6},
                               {"Thigh_L", 0},
                               {"Thigh_R", 0},
                               {"Spine", 8},
                               {"Head", 6}},
                              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  autorig::Mapping m;
  autorig::mapBones(s, &m);
  EXPECT_EQ(m.nodeOfRole[1], 0);
  EXPECT_EQ(m.nodeOfRole[7], 3);
  EXPECT_EQ(m.nodeOfRole[6], 1);   // the pelvis' child on the chest's line
  EXPECT_EQ(m.roleOfNode[10], 6);  // the old spine keeps its mark
  EXPECT_EQ(m.nodeOfRole[8], 6);
  EXPECT_EQ(m.roleOfNode[6], 8);
  EXPECT_EQ(m.nodeOfRole[9], 7);
  EXPECT_EQ(m.roleOfNode[11], 9);
}

// Broken parent chains end every walk: a cycle, a chain far deeper than the walks go, parents
// outside the list.
TEST(BoneMapping, BrokenTreesEndTheWalks) {
  gltf::Scene cycle = scene({{"LeftUpLeg", 1}, {"RightUpLeg", 0}, {"LeftShoulder", 3}, {"RightShoulder", 2},
                             {"Hips", 5}, {"Spine", 4}, {"Head", 7}, {"Chest", 6}});
  autorig::Mapping m;
  autorig::mapBones(cycle, &m);
  EXPECT_EQ(m.roleOfNode.size(), 8u);
  EXPECT_EQ(m.nodeOfRole[2], 0);
  EXPECT_EQ(m.nodeOfRole[21], 1);

  std::vector<std::pair<std::string, int>> deep;
  deep.emplace_back("Hips", -1);
  for (int i = 1; i < 3000; ++i) deep.emplace_back("Bone" + std::to_string(i), i - 1);
  deep.emplace_back("Chest", 2999);
  deep.emplace_back("LeftShoulder", 3000);
  deep.emplace_back("RightShoulder", 3000);
  deep.emplace_back("Head", 2999);
  deep.emplace_back("LeftUpLeg", 2999);
  deep.emplace_back("RightUpLeg", 0);
  deep.emplace_back("Stray", 99999);
  deep.emplace_back("Neck", -7);
  const gltf::Scene tall = scene(deep);
  autorig::mapBones(tall, &m);
  EXPECT_EQ(m.roleOfNode.size(), tall.nodes.size());
  EXPECT_EQ(m.nodeOfRole[7], 3000);
  // The thighs' common ancestor lies beyond the walk's reach: the pelvis stays the named one.
  EXPECT_EQ(m.nodeOfRole[1], 0);
  EXPECT_EQ(m.nodeOfRole[8], int(tall.nodes.size()) - 1);
}
