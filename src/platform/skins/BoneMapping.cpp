// Which node of an imported skeleton stands for which heroine bone: the VRM humanoid table when
// the file has one, else the words of the bone names; then the torso is made consistent from the
// tree. Fingers, twist bones, hair and the like map to nothing on purpose: rigging moves their
// weights onto the nearest mapped ancestor.
#include <cctype>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/skins/AutoRig.h"

namespace port::platform::autorig {

namespace {

// Every walk up the tree is bounded, so a broken parent chain cannot loop for ever.
constexpr int kWalkSteps = 1000;
constexpr int kRepairSteps = 999;

struct Tables {
  std::unordered_map<std::string, int> vrm;
  std::unordered_map<std::string, int> central;
  std::unordered_map<std::string, int> limbs;
  std::unordered_set<std::string> skip;
  std::unordered_set<std::string> noise;
};

const Tables& tables() {
  static const Tables* t = [] {
    auto* t = new Tables;
    t->vrm = {{"hips", 1},          {"spine", 6},          {"chest", 7},          {"upperChest", 7},
              {"neck", 8},          {"head", 9},           {"leftEye", 10},       {"rightEye", 11},
              {"leftShoulder", 13}, {"rightShoulder", 17}, {"leftUpperArm", 14},  {"rightUpperArm", 18},
              {"leftLowerArm", 15}, {"rightLowerArm", 19}, {"leftHand", 16},      {"rightHand", 20},
              {"leftUpperLeg", 2},  {"rightUpperLeg", 21}, {"leftLowerLeg", 3},   {"rightLowerLeg", 22},
              {"leftFoot", 4},      {"rightFoot", 23},     {"leftToes", 5},       {"rightToes", 24}};
    const std::pair<int, std::vector<const char*>> central[] = {
        {1, {"hips", "hip", "pelvis"}},
        {6, {"spine", "abdomen", "belly", "waist", "lowerspine", "spinelower", "torso", "lowerback", "stomach"}},
        {7, {"chest", "upperchest", "ribcage", "thorax", "upperspine", "spineupper"}},
        {8, {"neck", "upperneck", "lowerneck"}},
        {9, {"head"}}};
    for (const auto& [role, words] : central)
      for (const char* w : words) t->central.emplace(w, role);
    const std::pair<int, std::vector<const char*>> limbs[] = {
        {10, {"eye"}},
        {13, {"shoulder", "clavicle", "collar", "collarbone", "clav"}},
        {14, {"upperarm", "uparm", "arm", "bicep", "humerus", "armupper"}},
        {15, {"forearm", "lowerarm", "elbow", "lowarm", "armlower"}},
        {16, {"hand", "wrist"}},
        {2, {"upleg", "upperleg", "thigh", "thig", "legupper", "femur"}},
        {3, {"leg", "lowerleg", "calf", "shin", "knee", "lowleg", "leglower"}},
        {4, {"foot", "ankle"}},
        {5, {"toe", "toes", "toebase", "ball"}}};
    for (const auto& [role, words] : limbs)
      for (const char* w : words) t->limbs.emplace(w, role);
    t->skip = {"thumb",  "index",   "middle",   "ring",     "pinky",  "pinkie",     "little",  "finger",
               "fingers", "digit",  "twist",    "roll",     "aim",    "sec",        "bust",    "breast",
               "boob",   "hair",    "skirt",    "cloth",    "end",    "nub",        "pole",    "ik",
               "fk",     "target",  "helper",   "adj",      "jaw",    "tongue",     "teeth",   "tooth",
               "eyelid", "lid",     "brow",     "eyebrow",  "lip",    "lips",       "cheek",   "nose",
               "ear",    "mch",     "org",      "tail",     "wing",   "weapon",     "prop",    "ctrl",
               "control", "ponytail", "tip",    "tops",     "cape",   "coat",       "hood",    "bag",
               "attach", "socket",  "dummy",    "null",     "slot",   "corrective", "fix",     "metacarpal",
               "carpal", "pupil",   "iris",     "look",     "lookat", "camera",     "light",   "share",
               "bend",   "upperlid", "lowerlid", "mouth",   "face",   "spring"};
    t->noise = {"mixamorig", "j",    "bip",   "c",        "def",  "cc",    "base",   "b",    "bn",
                "jnt",       "joint", "bone", "skeleton", "sk",   "valve", "biped",  "rig",  "armature",
                "deform",    "m",    "ue",    "ch",       "char", "character", "bind"};
    return t;
  }();
  return *t;
}

int rightOf(int left) {
  switch (left) {
    case 2: return 21;
    case 3: return 22;
    case 4: return 23;
    case 5: return 24;
    case 10: return 11;
    case 13: return 17;
    case 14: return 18;
    case 15: return 19;
    case 16: return 20;
    default: return -1;
  }
}

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return upper(c) || lower(c) || digit(c); }

std::vector<std::string> words(std::string_view name) {
  std::vector<std::string> out;
  std::string word;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!alnum(c)) {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
      continue;
    }
    if (!word.empty()) {
      const char before = name[i - 1];
      const bool split = (upper(c) && lower(before)) || (digit(c) != digit(before)) ||
                         (upper(c) && upper(before) && i + 1 < name.size() && lower(name[i + 1]));
      if (split) {
        out.push_back(std::move(word));
        word.clear();
      }
    }
    word.push_back(upper(c) ? char(c - 'A' + 'a') : c);
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// The tree as the scene gives it; a parent index outside the list leaves the tree.
struct Tree {
  const gltf::Scene& scene;
  int parent(int node) const {
    if (node < 0 || size_t(node) >= scene.nodes.size()) return -1;
    const int p = scene.nodes[size_t(node)].parent;
    return p >= 0 && size_t(p) < scene.nodes.size() ? p : -1;
  }
  int depth(int node) const {
    int d = 0;
    for (int p = parent(node); p >= 0 && d < kWalkSteps; p = parent(p)) ++d;
    return d;
  }
  // Whether a is a proper ancestor of node, within the repair's step limit.
  bool isAncestor(int a, int node) const {
    int steps = 0;
    for (int p = parent(node); p >= 0 && steps < kRepairSteps; p = parent(p), ++steps)
      if (p == a) return true;
    return false;
  }
  // The first of a and its ancestors that is b or one of b's ancestors (b itself counting when
  // bCounts); -1 when the walk meets b where it must not, leaves the tree or runs out of steps.
  int commonAncestor(int a, int b, bool bCounts) const {
    std::unordered_set<int> above;
    int steps = 0;
    if (bCounts) above.insert(b);
    for (int p = parent(b); p >= 0 && steps < kRepairSteps; p = parent(p), ++steps) above.insert(p);
    steps = 0;
    for (int n = a; n >= 0 && steps < kRepairSteps; n = parent(n), ++steps) {
      if (!bCounts && n == b) return -1;
      if (above.count(n)) return n;
    }
    return -1;
  }
};

void setRole(Mapping* out, int node, int role) {
  if (node >= 0 && size_t(node) < out->roleOfNode.size()) out->roleOfNode[size_t(node)] = role;
}

int roleAt(const Mapping& m, int node) {
  return node >= 0 && size_t(node) < m.roleOfNode.size() ? m.roleOfNode[size_t(node)] : -1;
}

}  // namespace

int32_t classify(const std::string& name) {
  const Tables& t = tables();
  const size_t colon = name.rfind(':');
  const std::vector<std::string> list = words(colon == std::string::npos ? std::string_view(name)
                                                                        : std::string_view(name).substr(colon + 1));
  bool top = false, head = false;
  for (const std::string& w : list) {
    top = top || w == "top";
    head = head || w == "head";
  }
  enum Side { kNone, kLeft, kRight, kConflict } side = kNone;
  std::string key;
  for (const std::string& w : list) {
    if (w == "left" || w == "l") {
      side = side == kNone ? kLeft : kConflict;
      continue;
    }
    if (w == "right" || w == "r") {
      side = side == kNone ? kRight : kConflict;
      continue;
    }
    if (top && head) continue;
    if (w == "root" || t.skip.count(w)) return -1;
    if (t.noise.count(w) || digit(w[0])) continue;
    key += w;
  }
  if (side == kConflict) return -1;
  if (top && head) return side == kNone ? 12 : -1;
  if (auto it = t.central.find(key); it != t.central.end()) return side == kNone ? it->second : -1;
  if (auto it = t.limbs.find(key); it != t.limbs.end() && side != kNone)
    return side == kLeft ? it->second : rightOf(it->second);
  return -1;
}

void mapBones(const gltf::Scene& scene, Mapping* out) {
  const Tables& t = tables();
  const Tree tree{scene};
  const int count = int(scene.nodes.size());
  out->roleOfNode.assign(scene.nodes.size(), -1);
  out->nodeOfRole.fill(-1);

  if (!scene.humanBones.empty()) {
    for (const auto& [name, node] : scene.humanBones)
      if (auto it = t.vrm.find(name); it != t.vrm.end()) setRole(out, node, it->second);
    auto upperChest = scene.humanBones.find("upperChest");
    auto chest = scene.humanBones.find("chest");
    if (upperChest != scene.humanBones.end() && chest != scene.humanBones.end()) setRole(out, chest->second, 6);
  } else {
    std::set<int> candidates;
    for (const gltf::Skin& skin : scene.skins)
      for (int32_t joint : skin.joints)
        if (joint >= 0 && joint < count) candidates.insert(joint);
    if (scene.skins.empty())
      for (int n = 0; n < count; ++n)
        if (scene.nodes[size_t(n)].mesh == -1) candidates.insert(n);
    for (int n : candidates) out->roleOfNode[size_t(n)] = classify(scene.nodes[size_t(n)].name);
  }

  std::array<int, kRoles> bestDepth{};
  for (int n = 0; n < count; ++n) {
    const int r = out->roleOfNode[size_t(n)];
    if (r < 0 || r >= kRoles) continue;
    const int d = tree.depth(n);
    if (out->nodeOfRole[size_t(r)] < 0 || d < bestDepth[size_t(r)]) {
      out->nodeOfRole[size_t(r)] = n;
      bestDepth[size_t(r)] = d;
    }
  }
  auto& role = out->nodeOfRole;

  // Pelvis: the thighs' common ancestor.
  if (role[2] >= 0 && role[21] >= 0) {
    const int common = tree.commonAncestor(role[2], role[21], false);
    if (common >= 0 && common != role[2]) {
      if (role[1] >= 0 && role[1] != common) setRole(out, role[1], -1);
      role[1] = common;
      setRole(out, common, 1);
    }
  }

  // Chest: the shoulders' common ancestor, above the pelvis.
  const int leftShoulder = role[13] >= 0 ? role[13] : role[14];
  const int rightShoulder = role[17] >= 0 ? role[17] : role[18];
  if (leftShoulder >= 0 && rightShoulder >= 0 && role[1] >= 0) {
    const int common = tree.commonAncestor(leftShoulder, rightShoulder, true);
    if (common >= 0 && common != role[1] && common != role[8] && common != role[9] && tree.isAncestor(role[1], common)) {
      if (role[7] >= 0 && role[7] != common && roleAt(*out, role[7]) == 7) setRole(out, role[7], 6);
      role[7] = common;
      setRole(out, common, 7);
    }
  }

  // Spine: the child of the pelvis on the chest's line.
  if (role[7] >= 0 && role[1] >= 0 &&
      (role[6] < 0 || role[6] == role[7] || !tree.isAncestor(role[6], role[7]))) {
    const int start = tree.parent(role[7]);
    if (start >= 0 && start != role[1]) {
      int passed = -1, steps = 0, n = start;
      bool met = false;
      for (; n >= 0 && steps < kRepairSteps; n = tree.parent(n), ++steps) {
        if (n == role[1]) {
          met = true;
          break;
        }
        passed = n;
      }
      // Out of steps: a cycle, and no node above to choose.
      if ((met || n < 0) && passed >= 0) {
        role[6] = passed;
        setRole(out, passed, 6);
      }
    }
  }

  // Neck: the child of the chest on the head's line.
  if (role[8] < 0 && role[9] >= 0 && role[7] >= 0 && (role[9] == role[7] || tree.isAncestor(role[7], role[9]))) {
    const int start = tree.parent(role[9]);
    if (start >= 0 && start != role[7]) {
      int passed = -1, steps = 0;
      for (int n = start; n >= 0 && steps < kRepairSteps; n = tree.parent(n), ++steps) {
        if (n == role[7]) {
          if (passed >= 0) {
            role[8] = passed;
            setRole(out, passed, 8);
          }
          break;
        }
        passed = n;
      }
    }
  }
}

}  // namespace port::platform::autorig
