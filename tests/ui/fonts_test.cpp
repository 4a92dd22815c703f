#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files/Files.h"
#include "platform/branding/Branding.h"
#include "support/imgui/HeadlessGui.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"

namespace {

namespace fs = std::filesystem;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::string kLato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
const std::string kLatoMedium = "/usr/share/fonts/truetype/lato/Lato-Medium.ttf";

std::string sourceName(const ImFont* font, int i = 0) {
  return font && font->Sources.Size > i ? font->Sources[i]->Name : "";
}

TEST(LoadFonts, FallbackTable) {
  testsupport::TempDir tmp;
  const std::string garbage = tmp.file("not-a-font.ttf");
  ASSERT_TRUE(testsupport::writeFile(garbage, std::string(400, 'x')));
  const std::string tiny = tmp.file("tiny.ttf");
  ASSERT_TRUE(testsupport::writeFile(tiny, "\0\1\0\0"));
  const std::string folder = tmp.path();
  const std::string missing = tmp.file("missing.ttf");

  enum Face { Default, Regular, Medium, Fallback };
  struct Case {
    const char* name;
    qmui::FontFiles files;
    bool hasRegularFile;
    Face regular, medium, bold;  // which record each face is
    const char* regularSource;   // the file the regular face came from
  };
  const std::vector<Case> cases = {
      {"no files", {}, false, Default, Default, Default, ""},
      {"missing files", {missing, missing, missing, {{missing, 0}}}, false, Default, Default, Default, ""},
      {"regular only", {kDejaVu, "", "", {}}, true, Regular, Regular, Regular, "DejaVuSans.ttf"},
      {"regular and medium", {kDejaVu, kDejaVuBold, "", {}}, true, Regular, Medium, Medium, "DejaVuSans.ttf"},
      {"all three",
       {kLato, kLatoMedium, kDejaVuBold, {}},
       true,
       Regular,
       Medium,
       Fallback,
       "Lato-Regular.ttf"},
      // Without their own files medium and bold load the fallback as a face of their own.
      {"missing regular, fallback loads",
       {missing, "", "", {{kDejaVu, 0}}},
       false,
       Regular,
       Medium,
       Fallback,
       "DejaVuSans.ttf"},
      {"regular that is no font",
       {garbage, garbage, garbage, {{kLato, 0}}},
       false,
       Regular,
       Medium,
       Fallback,
       "Lato-Regular.ttf"},
      {"tiny file and a folder",
       {tiny, folder, tiny, {{tiny, 0}, {folder, 0}}},
       false,
       Default,
       Default,
       Default,
       ""},
      {"face index past a plain file", {"", "", "", {{kDejaVu, 3}}}, false, Default, Default, Default, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testui::HeadlessGui gui;
    const qmui::Fonts& f = qmui::LoadFonts(c.files);
    ASSERT_NE(f.regular, nullptr);
    ASSERT_NE(f.medium, nullptr);
    ASSERT_NE(f.bold, nullptr);
    EXPECT_EQ(&f, &qmui::GetFonts());
    EXPECT_EQ(f.hasRegularFile, c.hasRegularFile);
    EXPECT_EQ(ImGui::GetIO().FontDefault, f.regular);
    const bool builtIn = sourceName(f.regular).find("ProggyClean") != std::string::npos;
    EXPECT_EQ(builtIn, c.regular == Default) << sourceName(f.regular);
    if (c.regular != Default) {
      EXPECT_EQ(sourceName(f.regular), c.regularSource);
    }
    EXPECT_EQ(f.medium == f.regular, c.medium != Medium);
    EXPECT_EQ(f.bold == f.medium, c.bold != Fallback);
  }
}

TEST(LoadFonts, FallbacksFillMissingGlyphsOfEveryFace) {
  // Lato has no U+2318; DejaVu has it and is merged behind each face, after the face's own file.
  testui::HeadlessGui gui;
  const qmui::Fonts& f = qmui::LoadFonts({kLato, kLatoMedium, "", {{kDejaVu, 0}}});
  for (ImFont* face : {f.regular, f.medium}) {
    ASSERT_EQ(face->Sources.Size, 2);
    EXPECT_EQ(sourceName(face, 1), "DejaVuSans.ttf");
    EXPECT_TRUE(face->IsGlyphInFont(0x2318));
    EXPECT_TRUE(face->IsGlyphInFont(0x0416));  // Cyrillic from the face itself
  }
  EXPECT_NE(sourceName(f.regular), sourceName(f.medium));
}

// Fontconfig reads only the fixture folder through FONTCONFIG_FILE.
class FontconfigFixture : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.file("fonts"));
    const std::string conf =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<dir>" +
        tmp_.file("fonts") + "</dir>\n<cachedir>" + tmp_.file("cache") + "</cachedir>\n</fontconfig>\n";
    ASSERT_TRUE(testsupport::writeFile(tmp_.file("fonts.conf"), conf));
    FcFini();
    setenv("FONTCONFIG_FILE", tmp_.file("fonts.conf").c_str(), 1);
  }
  void TearDown() override {
    FcFini();
    unsetenv("FONTCONFIG_FILE");
  }
  void install(const std::string& from, const std::string& name) {
    fs::copy_file(from, tmp_.file("fonts/" + name), fs::copy_options::overwrite_existing);
  }
  testsupport::TempDir tmp_;
};

TEST_F(FontconfigFixture, SystemFaceMustBeAnOutlineFormat) {
  struct Case {
    const char* file;
    bool accepted;
  };
  // Fontconfig reads the face by its content; only the file name decides whether the GUI gets it.
  const Case cases[] = {{"Sans.ttf", true}, {"Sans.TTF", true},  {"Sans.otf", true},
                        {"Sans.ttc", true}, {"Sans.pfb", false}, {"Sans", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (const auto& e : fs::directory_iterator(tmp_.file("fonts"))) fs::remove(e.path());
    install(kDejaVu, c.file);
    FcFini();
    const std::string got = port::platform::launcherFont();
    EXPECT_EQ(got, c.accepted ? tmp_.file(std::string("fonts/") + c.file) : "");
  }
}

TEST_F(FontconfigFixture, NoSystemFaceAndNoTypefaceGivesFalseAndEnglish) {
  testui::HeadlessGui gui;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(port::platform::launcherFonts());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ostrel: лаунчер: шрифта Quillmere нет в " + port::platform::brandingDir() + "fonts"),
            std::string::npos)
      << err;
  EXPECT_FALSE(port::platform::launcherArrowGlyph());
  EXPECT_FALSE(qmui::GetFonts().hasRegularFile);
  EXPECT_EQ(port::platform::launcherFont(), "");
}

TEST_F(FontconfigFixture, SystemFaceWithTheArrowIsMergedOnce) {
  install(kDejaVu, "DejaVuSans.ttf");
  testui::HeadlessGui gui;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(port::platform::launcherFonts());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("шрифта Quillmere нет"), std::string::npos);
  EXPECT_TRUE(port::platform::launcherArrowGlyph());
  const qmui::Fonts& f = qmui::GetFonts();
  // The system face serves both as the Russian face and as the arrow face: one source, not two.
  ASSERT_EQ(f.regular->Sources.Size, 1);
  EXPECT_EQ(sourceName(f.regular), "DejaVuSans.ttf");
  EXPECT_TRUE(f.regular->IsGlyphInFont(0x2192));
}

TEST_F(FontconfigFixture, ArrowFaceBesideTheRussianFaceIsAddedAsSecondFallback) {
  install(kLato, "Lato-Regular.ttf");
  install(kDejaVu, "DejaVuSans.ttf");
  testui::HeadlessGui gui;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(port::platform::launcherFonts());
  testing::internal::GetCapturedStderr();
  const std::string sys = port::platform::launcherFont();
  ASSERT_FALSE(sys.empty());
  const qmui::Fonts& f = qmui::GetFonts();
  EXPECT_TRUE(port::platform::launcherArrowGlyph());
  EXPECT_TRUE(f.regular->IsGlyphInFont(0x2192));
  EXPECT_GE(f.regular->Sources.Size, 1);
  EXPECT_LE(f.regular->Sources.Size, 2);
}

}  // namespace
