// The skin store over a temporary player folder: the list with its built-in and custom choices,
// the natural order, the name and model files, the looks, the chosen key, the preview names and
// stamp, and the texture lookups.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apple/files/Files.h"
#include "platform/settings/Settings.h"
#include "platform/skins/SkinStore.h"
#include "scene3d/Appearance.h"
#include "scene3d/Cast.h"
#include "scene3d/Image2D.h"
#include "scene3d/Mesh.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Texture2D.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/heroine/HeroineFixtures.h"
#include "support/wait/Fifos.h"

namespace skins = port::platform::skins;
namespace settings = port::platform::settings;
namespace fs = std::filesystem;

testing::Environment* const kPlayerFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

namespace {

// A clean skins folder before and after every test, and no choice stored.
class SkinStore : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    std::error_code ec;
    fs::remove_all(skins::folder(), ec);
    fs::create_directories(skins::folder(), ec);
    settings::erase("skin");
    skins::rescan();
  }
  static std::string dir(const std::string& id) { return skins::folder() + "/" + id; }
  static void skin(const std::string& id, const std::string& name = "", const std::string& model = "") {
    fs::create_directories(dir(id));
    if (!name.empty()) testsupport::writeFile(dir(id) + "/name", name);
    if (!model.empty()) testsupport::writeFile(dir(id) + "/model", model);
  }
  static std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const skins::Choice& c : skins::list()) out.push_back(c.key);
    return out;
  }
  static std::vector<std::string> customKeys() {
    std::vector<std::string> out;
    for (const skins::Choice& c : skins::list())
      if (c.custom) out.push_back(c.key);
    return out;
  }
};

const std::vector<std::string> kBuiltIn = {"game:vessa-day",   "game:vessa-dusk",        "game:vessa-night",
                                           "game:vessa-interior", "game:vessa-jail",      "game:vessa-underground",
                                           "game:ghost",       "game:runner",            "game:boss"};

}  // namespace

TEST_F(SkinStore, ListsTheDefaultTheBuiltInsAndEachSkinFolder) {
  std::vector<skins::Choice> list = skins::list();
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0].key, "");
  EXPECT_EQ(list[0].nameRu, "Как в уровне");
  EXPECT_EQ(list[0].nameEn, "Level default");
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(list[i + 1].key, kBuiltIn[i]);
    EXPECT_FALSE(list[i + 1].custom);
  }
  EXPECT_EQ(list[7].nameRu, "Призрак");
  EXPECT_EQ(list[9].nameEn, "Boss runner");

  // Folders are skins; dot folders and plain files are not. The list is read again on rescan only.
  skin("skin-b");
  skin("skin-a", "Alpha\n");
  skin(".hidden");
  testsupport::writeFile(skins::folder() + "/vessa-template.glb", "glb");
  testsupport::writeFile(skins::folder() + "/.local", "");
  EXPECT_EQ(skins::list().size(), 10u);
  skins::rescan();
  list = skins::list();
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list[10].key, "skin-a");
  EXPECT_EQ(list[10].nameRu, "Alpha");
  EXPECT_EQ(list[10].nameEn, "Alpha");
  EXPECT_TRUE(list[10].custom);
  // An empty folder: its id as name, no base, no files.
  EXPECT_EQ(list[11].nameEn, "skin-b");
  const skins::Look look = skins::lookOf("skin-b");
  EXPECT_EQ(look.figure, -1);
  EXPECT_EQ(look.body, 102);
  EXPECT_EQ(look.texturePath, "");
  EXPECT_EQ(look.modelPath, "");
  EXPECT_EQ(skins::baseKeyOf("skin-b"), "");
}

// A skin an import was building when it was killed (a hidden ".<id>.part" folder) is removed when
// the store is read again, its own files and folders only: a link in it or under that name is
// never followed, a folder of another name stays, and so does one an import still holds.
TEST_F(SkinStore, LeftoversOfAKilledImportAreRemoved) {
  const std::string root = skins::folder();
  testsupport::TempDir outside;
  ASSERT_TRUE(testsupport::writeFile(outside / "keep/file", "mine"));
  const std::string left = root + "/.skin-20260101120000-abc.part";
  ASSERT_TRUE(testsupport::writeFile(left + "/name", "Half\n"));
  ASSERT_TRUE(testsupport::writeFile(left + "/textures/deep/texture.png", "png"));
  ASSERT_EQ(::symlink((outside / "keep").c_str(), (left + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "keep").c_str(), (root + "/.skin-linked.part").c_str()), 0);
  for (const char* other : {"/.other.part", "/.skin-1", "/skin-2.part", "/.skin-.part"})
    ASSERT_TRUE(testsupport::writeFile(root + other + "/name", "x\n"));
  const std::string live = root + "/.skin-20260101120001-def.part";
  ASSERT_TRUE(testsupport::writeFile(live + "/name", "Building\n"));
  const int held = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  skins::rescan();
  const std::vector<skins::Choice> choices = skins::list();
  EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
  EXPECT_EQ(testsupport::readFile(outside / "keep/file"), "mine");
  EXPECT_TRUE(fs::is_symlink(root + "/.skin-linked.part"));
  for (const char* other : {"/.other.part", "/.skin-1", "/skin-2.part", "/.skin-.part"})
    EXPECT_TRUE(fs::exists(root + other + "/name")) << other;
  EXPECT_TRUE(fs::exists(live + "/name"));
  // Only the visible folder is a skin.
  size_t custom = 0;
  for (const skins::Choice& c : choices) custom += c.custom ? 1 : 0;
  EXPECT_EQ(custom, 1u);
  // Once its import is gone, the next read removes it too.
  ::close(held);
  skins::rescan();
  skins::list();
  EXPECT_FALSE(fs::exists(live));
}

TEST_F(SkinStore, WithoutAReadableSkinsFolderOnlyTheBuiltIns) {
  fs::remove_all(skins::folder());
  skins::rescan();
  EXPECT_EQ(skins::list().size(), 10u);
  // A plain file where the folder should be.
  testsupport::writeFile(skins::folder(), "not a folder");
  skins::rescan();
  EXPECT_EQ(keys().size(), 10u);
  EXPECT_EQ(skins::lookOf("game:boss").body, 104);
  EXPECT_EQ(skins::selected(), "");
  fs::remove(skins::folder());
}

TEST(SkinNaturalOrder, DigitRunsCompareByValue) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"skin2", "skin10", true},
      {"skin10", "skin2", false},
      {"a", "a0", true},
      {"a0", "a", false},
      {"a", "a", false},
      {"", "a", true},
      {"a", "", false},
      {"a01", "a1", false},  // equal but for leading zeros
      {"a1", "a01", false},
      {"a00", "a", false},
      {"a007b", "a7c", true},
      {"skin-20260101120000-zzz", "skin-20260101120001-aaa", true},
      {"skin-20251231235959-abc", "skin-20260101000000-abc", true},
      {"skin-20260101120000-abc", "skin-20260101120000-abd", true},
      {"B", "a", true},  // bytes, not letters
      {"\xc3\xa9", "a", true},  // a non-ASCII byte is negative
      {"9", "a", true},
      {"x99", "x100", true},
  };
  for (const Case& c : cases) EXPECT_EQ(skins::naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST_F(SkinStore, SortsCustomSkinsNaturally) {
  for (const char* id : {"skin10", "skin2", "a0", "a", "skin-20260101120001-aaa", "skin-20260101120000-zzz"}) skin(id);
  EXPECT_EQ(customKeys(), (std::vector<std::string>{"a", "a0", "skin-20260101120000-zzz", "skin-20260101120001-aaa",
                                                    "skin2", "skin10"}));
}

TEST_F(SkinStore, NameAndModelFiles) {
  struct Case {
    const char* id;
    const char* name;
    const char* model;
    const char* shownName;
    const char* base;
    bool logs;
  } cases[] = {
      {"s01", "  My skin \r\nsecond line\n", "game:boss\n", "My skin", "game:boss", false},
      {"s02", "\t\tTabbed\t", "16", "Tabbed", "game:boss", false},
      {"s03", "", "15\n", "s03", "game:runner", false},
      {"s04", " \r\n", "-1\n", "s04", "game:runner", false},
      {"s05", "Five", "14\n", "Five", "", true},
      {"s06", "Six", "7x\n", "Six", "", false},
      {"s07", "Seven", "7", "Seven", "game:vessa-day", false},
      {"s08", "Eight", "+13", "Eight", "game:ghost", false},
      {"s09", "Nine", "  game:vessa-night \r\n", "Nine", "game:vessa-night", false},
      {"s10", "Ten", "game:nothing", "Ten", "", false},
      {"s11", "Eleven", "-", "Eleven", "", false},
      {"s12", "Twelve", "99999999999999999999999", "Twelve", "", true},
      {"s13", "Thirteen", "\n12", "Thirteen", "", false},
  };
  for (const Case& c : cases) skin(c.id, c.name, c.model);
  testsupport::StderrCapture log;
  const std::vector<skins::Choice> list = skins::list();
  ASSERT_EQ(list.size(), 10u + std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.id);
    EXPECT_EQ(list[10 + i].key, c.id);
    EXPECT_EQ(list[10 + i].nameEn, c.shownName);
    EXPECT_EQ(skins::baseKeyOf(c.id), c.base);
  }
  // Each unusable number is said once, by the scan, however often the store is asked.
  for (int i = 0; i < 3; ++i) (void)skins::lookOf("s05"), (void)skins::list();
  const std::string text = log.text();
  const std::string line = "ostrel: скин: модель 14 не годится для героини — как в уровне\n";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line), text.rfind(line)) << text;
  EXPECT_EQ(text.find("модель 7 "), std::string::npos) << text;
  size_t lines = 0;
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 2u) << text;
}

// A FIFO or a device where a skin's files should be is no file of the skin: the scan neither waits
// on it nor reads it, and the skin shows as it would without that file.
TEST_F(SkinStore, WhatIsNoFileInASkinIsPassedOverAtOnce) {
  const char* const names[] = {"name", "model", "texture.png", "model.glb"};
  for (const char* name : names) {
    const std::string id = std::string("fifo-") + name;
    skin(id);
    ASSERT_EQ(::mkfifo((dir(id) + "/" + name).c_str(), 0600), 0);
    skin(std::string("zero-") + name);
    ASSERT_EQ(::symlink("/dev/zero", (dir(std::string("zero-") + name) + "/" + name).c_str()), 0);
  }
  skins::rescan();
  std::vector<skins::Choice> list;
  std::vector<std::string> fifos;
  for (const char* name : names) fifos.push_back(dir(std::string("fifo-") + name) + "/" + name);
  ASSERT_TRUE(testsupport::returnsBesideFifos([&] { list = skins::list(); }, fifos)) << "the scan waited on a FIFO";
  ASSERT_EQ(list.size(), 10u + 2 * std::size(names));
  for (size_t i = 10; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].key);
    EXPECT_EQ(list[i].nameEn, list[i].key);
    const skins::Look look = skins::lookOf(list[i].key);
    EXPECT_TRUE(look.texturePath.empty());
    EXPECT_TRUE(look.modelPath.empty());
  }
}

TEST_F(SkinStore, LooksOfEveryKind) {
  struct Case {
    std::string key;
    int figure, body, textureModel;
    bool plain;
  } cases[] = {
      {"", -1, 102, -1, true},
      {"game:vessa-day", 7, 102, -1, true},
      {"game:vessa-dusk", 8, 102, -1, true},
      {"game:vessa-night", 9, 102, -1, true},
      {"game:vessa-interior", 10, 102, -1, true},
      {"game:vessa-jail", 11, 102, -1, true},
      {"game:vessa-underground", 12, 102, -1, true},
      {"game:ghost", 13, 102, -1, false},
      {"game:runner", -1, 103, 15, false},
      {"game:boss", -1, 104, 16, false},
      {"no-such-skin", -1, 102, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const skins::Look look = skins::lookOf(c.key);
    EXPECT_EQ(look.figure, c.figure);
    EXPECT_EQ(look.body, c.body);
    EXPECT_EQ(look.textureModel, c.textureModel);
    EXPECT_TRUE(look.texturePath.empty() && look.modelPath.empty());
    EXPECT_EQ(skins::plainVessa(look), c.plain);
    EXPECT_EQ(skins::baseKeyOf(c.key), c.key.starts_with("game:") ? c.key : "");
  }

  // A night skin with only a texture; a model file beside a .gltf wins; a folder named like a
  // texture is no texture.
  skin("night", "Night", "game:vessa-night");
  testsupport::writeFile(dir("night") + "/texture.png", "png");
  skin("both", "Both", "16");
  testsupport::writeFile(dir("both") + "/model.gltf", "{}");
  testsupport::writeFile(dir("both") + "/model.glb", "glb");
  skin("gltf");
  testsupport::writeFile(dir("gltf") + "/model.gltf", "{}");
  fs::create_directories(dir("gltf") + "/texture.png");
  skins::rescan();

  skins::Look look = skins::lookOf("night");
  EXPECT_EQ(look.figure, 9);
  EXPECT_EQ(look.body, 102);
  EXPECT_EQ(look.textureModel, -1);
  EXPECT_EQ(look.texturePath, dir("night") + "/texture.png");
  EXPECT_EQ(look.modelPath, "");
  EXPECT_FALSE(skins::plainVessa(look));
  EXPECT_EQ(skins::baseKeyOf("night"), "game:vessa-night");

  look = skins::lookOf("both");
  EXPECT_EQ(look.body, 104);
  EXPECT_EQ(look.textureModel, 16);
  EXPECT_EQ(look.modelPath, dir("both") + "/model.glb");
  EXPECT_FALSE(skins::plainVessa(look));

  look = skins::lookOf("gltf");
  EXPECT_EQ(look.modelPath, dir("gltf") + "/model.gltf");
  EXPECT_EQ(look.texturePath, "");
  EXPECT_EQ(look.figure, -1);
  EXPECT_EQ(look.body, 102);
}

TEST_F(SkinStore, TheChosenKey) {
  skin("mine");
  EXPECT_EQ(skins::selected(), "");
  for (const std::string key : {"game:runner", "mine", ""}) {
    skins::select(key);
    EXPECT_EQ(skins::selected(), key);
    EXPECT_EQ(settings::get("skin", "unset"), key);
    // Saved at once.
    EXPECT_NE(testsupport::readFile(settings::path()).find("\"skin\""), std::string::npos);
  }
  // A setting naming a deleted skin keeps its value but reads as the default.
  skins::select("mine");
  fs::remove_all(dir("mine"));
  skins::rescan();
  EXPECT_EQ(skins::selected(), "");
  EXPECT_EQ(settings::get("skin", ""), "mine");
  const skins::Look look = skins::lookOf(settings::get("skin", ""));
  EXPECT_EQ(look.figure, -1);
  EXPECT_EQ(look.body, 102);
  EXPECT_TRUE(skins::plainVessa(look));
  // Unknown keys that look like built-in ones are no built-ins.
  settings::set("skin", "game:nobody");
  EXPECT_EQ(skins::selected(), "");
}

TEST_F(SkinStore, ASaveThatFailsIsLogged) {
  // The settings file's place taken by a folder that is not empty: the replace cannot land.
  const std::string path = settings::path();
  const std::string kept = testsupport::readFile(path);
  std::error_code ec;
  fs::remove(path, ec);
  fs::create_directories(path + "/blocker");
  {
    testsupport::StderrCapture log;
    skins::select("game:ghost");
    EXPECT_NE(log.text().find("ostrel: не записать " + path + "\n"), std::string::npos) << log.text();
  }
  EXPECT_EQ(skins::selected(), "game:ghost");  // kept in memory
  fs::remove_all(path);
  if (!kept.empty()) testsupport::writeFile(path, kept);
}

TEST(SkinPreviewFile, NamesByKey) {
  struct Case {
    skins::Choice choice;
    const char* file;
  } cases[] = {
      {{"", "", "", false}, "level.png"},
      {{"game:vessa-day", "", "", false}, "game-vessa-day.png"},
      {{"game:boss", "", "", false}, "game-boss.png"},
      {{"skin-20260101120000-abc", "", "", true}, "skin-skin-20260101120000-abc.png"},
      {{"my skin", "", "", true}, "skin-my-skin.png"},
      {{"\xd1\x91lka_1", "", "", true}, "skin---lka_1.png"},
      {{"../x", "", "", true}, "skin----x.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(skins::previewFile(c.choice), c.file) << c.choice.key;
}

TEST_F(SkinStore, PreviewStamp) {
  std::string want = "/games/Skyrend.ipa\n\n";
  for (const std::string& key : kBuiltIn) want += key + "\n";
  EXPECT_EQ(skins::previewStamp("/games/Skyrend.ipa"), want);

  // A custom skin adds its key and, with a texture, the texture's time.
  skin("b-textured");
  testsupport::writeFile(dir("b-textured") + "/texture.png", "png");
  const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir("b-textured") + "/texture.png").c_str(), times, 0), 0);
  skin("a-plain");
  testsupport::writeFile(dir("a-plain") + "/model.glb", "glb");
  skins::rescan();
  EXPECT_EQ(skins::previewStamp("/games/Skyrend.ipa"), want + "a-plain\nb-textured 1700000000\n");
  const timespec before[2] = {{-5, 0}, {-5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir("b-textured") + "/texture.png").c_str(), before, 0), 0);
  EXPECT_EQ(skins::previewStamp("x"), "x\n\n" + want.substr(want.find('\n') + 2) + "a-plain\nb-textured -5\n");
}

TEST(SkinTextures, FirstTextureImageAndModelTexture) {
  auto figure = heroinefixture::heroineFigure();
  m3g::Node* body = m3g::m3g_cast<m3g::Node>(figure->find(102));
  m3g::Image2D* image = skins::firstTextureImage(body);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->getWidth(), 8);
  EXPECT_EQ(skins::firstTextureImage(figure), image);
  EXPECT_EQ(skins::firstTextureImage(nullptr), nullptr);
  // The skeleton is not searched, and an empty group has none.
  EXPECT_EQ(skins::firstTextureImage(m3g::m3g_cast<m3g::Node>(figure->find(105))), nullptr);

  // A mesh whose first submesh is untextured gives its second's image.
  midp::ReferenceCountedPointer<m3g::Mesh> mesh(new m3g::Mesh(2, 0));
  midp::ReferenceCountedPointer<m3g::Appearance> bare(new m3g::Appearance());
  mesh->setAppearance(0, bare);
  m3g::SkinnedMesh* skinned = m3g::m3g_cast<m3g::SkinnedMesh>(figure->find(1020));
  ASSERT_NE(skinned, nullptr);
  mesh->setAppearance(1, skinned->getAppearance(0));
  EXPECT_EQ(skins::firstTextureImage(mesh), image);
  // No game running: no catalogue to take a model's texture from.
  EXPECT_EQ(skins::modelTexture(15), nullptr);
  EXPECT_EQ(skins::modelTexture(-1), nullptr);
}
