// Saved pictures in a temporary home folder: where they go, their names, their pixels, the
// completion on the main thread, the toast, and that a save never leaves or replaces a file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apple/cf/CFString.h"
#include "apple/coregraphics/Images.h"
#include "apple/objc/MainThread.h"
#include "apple/uikittext/SavedPictures.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/png/PngReference.h"
#include "support/child/Start.h"

namespace {

std::vector<std::string> listFolder(std::string const& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string stampIn(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "photo-%Y%m%d-%H%M%S", &local);
  return buf;
}

// A 2 x 1 image of premultiplied pixels.
CGImageRef image2(std::vector<unsigned char> px) { return port::gfx::makeImage(2, 1, std::move(px)); }

// The UIKit image holds the only reference.
UIImage* wrap(CGImageRef cg) {
  UIImage* image = UIImage::imageWithCGImage(cg);
  CGImageRelease(cg);
  return image;
}

struct Toasts {
  static inline std::vector<std::string> titles, texts;
  static inline bool ru = false;
  static void notify(std::string const& title, std::string const& text, std::string const& icon,
                     float seconds) {
    EXPECT_TRUE(icon.empty());
    EXPECT_EQ(seconds, 5.0f);
    titles.push_back(title);
    texts.push_back(text);
  }
  static bool russian() { return ru; }
};
port::uikit::PictureToast const kToast{&Toasts::russian, &Toasts::notify};

// The completion target: records every call and the thread it ran on.
struct Done {
  UIImage* image;
  void const* error;
  void* context;
  bool onMain;
};
std::vector<Done> g_done;

void* didFinish(port::objc::Object*, port::objc::Message& m) {
  Done d{};
  d.image = static_cast<UIImage*>(va_arg(m.args, void*));
  d.error = va_arg(m.args, void*);
  d.context = va_arg(m.args, void*);
  d.onMain = port::objc::isMainThread();
  g_done.push_back(d);
  return nullptr;
}
port::objc::Class const kTarget{{"SaveTarget", nullptr, nullptr},
                                &port::objc::NSObjectClass,
                                {{"image:didFinishSavingWithError:contextInfo:", &didFinish}}};
char const* const kSelector = "image:didFinishSavingWithError:contextInfo:";

class SavedPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    port::uikit::setPictureToast(&kToast);
    Toasts::titles.clear();
    Toasts::texts.clear();
    Toasts::ru = false;
    g_done.clear();
  }
  void TearDown() override { port::uikit::setPictureToast(nullptr); }

  // Saves from another thread, as the game thread does; the completion waits for the main queue.
  static void saveOnWorker(UIImage* image, void* target, char const* selector, void* context) {
    std::thread worker([&] { UIImageWriteToSavedPhotosAlbum(image, target, selector, context); });
    worker.join();
  }

  testsupport::TempDir home_;
};

TEST_F(SavedPictures, GoesToThePicturesFolderWhenThereIsOne) {
  EXPECT_EQ(port::uikit::picturesFolder(), home_ / "Corvanta");
  testsupport::makeDirs(home_ / "Pictures");
  EXPECT_EQ(port::uikit::picturesFolder(), home_ / "Pictures/Corvanta");
  // The XDG folder of user-dirs.dirs wins once it exists; the variable wins over the file.
  testsupport::makeDirs(home_ / ".config");
  {
    FILE* f = std::fopen((home_ / ".config/user-dirs.dirs").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", f);
    std::fclose(f);
  }
  setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  EXPECT_EQ(port::uikit::picturesFolder(), home_ / "Pictures/Corvanta") << "not there yet";
  testsupport::makeDirs(home_ / "Bilder");
  EXPECT_EQ(port::uikit::picturesFolder(), home_ / "Bilder/Corvanta");
  testsupport::makeDirs(home_ / "Fotos");
  setenv("XDG_PICTURES_DIR", (home_ / "Fotos").c_str(), 1);
  EXPECT_EQ(port::uikit::picturesFolder(), home_ / "Fotos/Corvanta");
  unsetenv("XDG_PICTURES_DIR");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(port::uikit::picturesFolder(), "./Corvanta");
}

TEST_F(SavedPictures, WritesAnRgbaPngWithColoursUnpremultiplied) {
  struct Case {
    unsigned char in[4], out[4];
  } const cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}},           {{128, 128, 128, 128}, {255, 255, 255, 128}},
      {{255, 10, 0, 255}, {255, 10, 0, 255}}, {{64, 32, 1, 128}, {128, 64, 2, 128}},
      {{1, 0, 0, 2}, {128, 0, 0, 2}},         {{9, 9, 9, 0}, {0, 0, 0, 0}},
  };
  for (auto const& c : cases) {
    std::vector<unsigned char> px = {c.in[0], c.in[1], c.in[2], c.in[3], 0, 0, 0, 255};
    auto const png = port::uikit::encodePng(px.data(), 2, 1);
    int w = 0, h = 0;
    std::vector<unsigned char> back;
    ASSERT_TRUE(testsupport::libpngDecode(png.data(), png.size(), &w, &h, &back));
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 1);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(back[k], c.out[k]) << int(c.in[0]) << "," << int(c.in[3]) << " byte " << k;
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 6);  // RGBA
  }

  // The saved file is that PNG, checked by an outside checker as well.
  UIImage* image = wrap(image2({128, 128, 128, 128, 0, 0, 0, 0}));
  testsupport::StderrCapture err;
  UIImageWriteToSavedPhotosAlbum(image, nullptr, nullptr, nullptr);
  std::string const log = err.stop();
  auto const files = listFolder(home_ / "Corvanta");
  ASSERT_EQ(files.size(), 1u);
  std::string const path = home_ / ("Corvanta/" + files[0]);
  EXPECT_NE(log.find("ostrel: фото сохранено: " + path + "\n"), std::string::npos) << log;
  EXPECT_EQ(testsupport::runCommand(("pngcheck -q '" + path + "' >/dev/null").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(Toasts::titles.size(), 1u);
  EXPECT_EQ(Toasts::titles[0], "Wallpaper saved");
  EXPECT_EQ(Toasts::texts[0], path);
  CFRelease(image);
}

TEST_F(SavedPictures, NamesWithinOneSecondCountOnAndNeverReplaceAFile) {
  testsupport::makeDirs(home_ / "Corvanta");
  // Someone else's files under the names of this second and the next few: kept as they are.
  std::time_t const now = std::time(nullptr);
  for (int s = 0; s < 4; ++s)
    testsupport::writeFile(home_ / ("Corvanta/" + stampIn(now + s) + ".png"), "mine");
  UIImage* image = wrap(image2({10, 20, 30, 255, 1, 2, 3, 255}));
  std::set<std::string> stamps;
  for (int i = 0; i < 3; ++i) UIImageWriteToSavedPhotosAlbum(image, nullptr, nullptr, nullptr);
  auto const files = listFolder(home_ / "Corvanta");
  // Nothing else is left beside them: no temporary files.
  ASSERT_EQ(files.size(), 7u);
  for (int s = 0; s < 4; ++s)
    EXPECT_EQ(testsupport::readFile(home_ / ("Corvanta/" + stampIn(now + s) + ".png")), "mine");
  // The three saves took -2, -3 ... of one stamp; a new second starts again at -2 of its own stamp.
  std::vector<std::string> ours;
  for (auto const& f : files)
    if (testsupport::readFile(home_ / ("Corvanta/" + f)) != "mine") ours.push_back(f);
  ASSERT_EQ(ours.size(), 3u);
  if (ours[0].substr(0, 21) == ours[2].substr(0, 21)) {
    EXPECT_EQ(ours[0], ours[0].substr(0, 21) + "-2.png");
    EXPECT_EQ(ours[1], ours[0].substr(0, 21) + "-3.png");
    EXPECT_EQ(ours[2], ours[0].substr(0, 21) + "-4.png");
  }
  for (auto const& f : ours) EXPECT_NE(f.find("-"), std::string::npos);
  CFRelease(image);
}

TEST_F(SavedPictures, ThreeSavesInASecondAreStampDashTwoAndDashThree) {
  UIImage* image = wrap(image2({10, 20, 30, 255, 1, 2, 3, 255}));
  // Seconds may tick over between saves; a few tries give one that stays within a second.
  bool seen = false;
  for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
    testsupport::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    for (int i = 0; i < 3; ++i) UIImageWriteToSavedPhotosAlbum(image, nullptr, nullptr, nullptr);
    auto const files = listFolder(home / "Corvanta");
    ASSERT_EQ(files.size(), 3u);
    std::string const base = files[2].substr(0, files[2].size() - 4);  // "-" sorts before "."
    if (files[0] != base + "-2.png" || files[1] != base + "-3.png") continue;
    seen = true;
    EXPECT_EQ(base.size(), 21u);
  }
  EXPECT_TRUE(seen);
  CFRelease(image);
}

TEST_F(SavedPictures, NullOrEmptyImagesAnswerNotSavedOnTheMainThread) {
  CGImageRef empty = port::gfx::makeImage(0, 0);
  UIImage* emptyImage = UIImage::imageWithCGImage(empty);
  CGImageRelease(empty);
  UIImage* noImage = UIImage::alloc();
  port::objc::Object target(&kTarget);
  int context = 0;
  for (UIImage* image : {static_cast<UIImage*>(nullptr), noImage, emptyImage}) {
    g_done.clear();
    Toasts::titles.clear();
    testsupport::StderrCapture err;
    saveOnWorker(image, &target, kSelector, &context);
    std::string const log = err.stop();
    EXPECT_NE(log.find("ostrel: фото не сохранено: " + home_.path() + "/Corvanta/photo-"), std::string::npos)
        << log;
    EXPECT_TRUE(g_done.empty());  // not before the main thread runs its queue
    port::objc::runMainThreadQueue();
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].image, image);
    EXPECT_EQ(g_done[0].error, static_cast<void const*>(port::uikit::notSavedError()));
    EXPECT_EQ(port::cf::utf8(g_done[0].error), "не сохранено");
    EXPECT_EQ(g_done[0].context, &context);
    EXPECT_TRUE(g_done[0].onMain);
    ASSERT_EQ(Toasts::titles.size(), 1u);
    EXPECT_EQ(Toasts::titles[0], "Wallpaper not saved");
  }
  EXPECT_TRUE(listFolder(home_ / "Corvanta").empty());
  CFRelease(noImage);
  CFRelease(emptyImage);
}

TEST_F(SavedPictures, ASavedPictureCompletesWithNoErrorAndKeepsTheImageUntilThen) {
  UIImage* image = wrap(image2({1, 2, 3, 255, 4, 5, 6, 255}));
  port::objc::Object target(&kTarget);
  saveOnWorker(image, &target, kSelector, nullptr);
  EXPECT_EQ(image->retainCount.load(), 2);  // held for the completion
  port::objc::runMainThreadQueue();
  ASSERT_EQ(g_done.size(), 1u);
  EXPECT_EQ(g_done[0].error, nullptr);
  EXPECT_TRUE(g_done[0].onMain);
  EXPECT_EQ(image->retainCount.load(), 1);

  // Without a target or a selector nothing is queued and the image is not held.
  g_done.clear();
  saveOnWorker(image, nullptr, kSelector, nullptr);
  saveOnWorker(image, &target, nullptr, nullptr);
  EXPECT_EQ(image->retainCount.load(), 1);
  EXPECT_FALSE(port::objc::runMainThreadQueue());
  EXPECT_TRUE(g_done.empty());
  CFRelease(image);
}

TEST_F(SavedPictures, ToastTitlesInBothLanguages) {
  UIImage* image = wrap(image2({1, 2, 3, 255, 4, 5, 6, 255}));
  struct Case {
    bool russian, saved;
    char const* title;
  } const cases[] = {{false, true, "Wallpaper saved"},
                     {false, false, "Wallpaper not saved"},
                     {true, true, "Обои сохранены"},
                     {true, false, "Обои не сохранены"}};
  for (auto const& c : cases) {
    Toasts::titles.clear();
    Toasts::ru = c.russian;
    UIImageWriteToSavedPhotosAlbum(c.saved ? image : nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Toasts::titles.size(), 1u);
    EXPECT_EQ(Toasts::titles[0], c.title);
  }
  CFRelease(image);
}

TEST_F(SavedPictures, AFailedWriteLeavesNothingBehind) {
  // The pictures folder cannot be made: a file stands in its place.
  testsupport::writeFile(home_ / "Corvanta", "not a folder");
  UIImage* image = wrap(image2({1, 2, 3, 255, 4, 5, 6, 255}));
  testsupport::StderrCapture err;
  UIImageWriteToSavedPhotosAlbum(image, nullptr, nullptr, nullptr);
  EXPECT_NE(err.stop().find("ostrel: фото не сохранено: "), std::string::npos);
  EXPECT_EQ(testsupport::readFile(home_ / "Corvanta"), "not a folder");
  EXPECT_EQ(listFolder(home_.path()), std::vector<std::string>{"Corvanta"});
  CFRelease(image);
}

TEST_F(SavedPictures, ImagesFromDataAreNotSupported) {
  testsupport::StderrCapture err;
  EXPECT_EQ(UIImage::alloc()->initWithData(nullptr), nullptr);
  EXPECT_EQ(err.stop().find("NSData"), std::string::npos);  // no data: no message
  UIImage* image = UIImage::alloc();
  EXPECT_EQ(image->autorelease(), image);
  EXPECT_EQ(image->CGImage(), nullptr);
  CFRelease(image);
}

}  // namespace
