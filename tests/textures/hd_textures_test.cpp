// own-main: started again by the job as "<this program> --dump-textures <copy>", it dumps as the
// program does.
//
// The high-resolution job against the stand-in upscaler: installing from an archive served by the
// real service, the dump it runs first, each texture's passes, failures, resuming and stopping.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "gfx/png/Png.h"
#include "online/Digest.h"
#include "platform/textures/HdSteps.h"
#include "platform/textures/HdTextures.h"
#include "platform/textures/TextureDump.h"
#include "platform/textures/TexturePack.h"
#include "support/files/Files.h"
#include "support/gamecopy/GameCopy.h"
#include "support/m3g/M3GWriter.h"
#include "support/service/ServiceProcess.h"
#include "support/upscaler/Upscaler.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

namespace hd = port::platform::hd;
using port::gfx::Image;

namespace {

Image picture(int w, int h, unsigned char alpha = 255) {
  Image im;
  im.width = w;
  im.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      im.pixels.insert(im.pixels.end(), {static_cast<unsigned char>(x * 16), static_cast<unsigned char>(y * 16), 90, alpha});
  return im;
}

Image readPicture(const std::string& path) {
  Image im;
  std::vector<uint8_t> bytes;
  if (!port::files::read(path, bytes) || !port::gfx::decodePNG(bytes.data(), bytes.size(), im, false)) return {};
  return im;
}

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string shell(const std::string& command) {
  std::string out;
  FILE* p = testsupport::openCommand(command.c_str());
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  testsupport::closeCommand(p);
  return out;
}

class HdJob : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"FAKE_UPSCALER_SCALE", "FAKE_UPSCALER_EXIT", "FAKE_UPSCALER_FAIL_RUN", "FAKE_UPSCALER_HOLD",
                          "FAKE_UPSCALER_ENV"})
      ::unsetenv(v);
    data_ = port::files::dataDir();
    shell("rm -rf '" + data_ + "/textures' '" + data_ + "/tools'");
    log_ = tmp_ / "runs.log";
    std::remove(log_.c_str());
    ::setenv("FAKE_UPSCALER_LOG", log_.c_str(), 1);
    game_ = gamecopy::GameCopy().writeApp(tmp_.path());
  }
  void TearDown() override {
    hd::stop(true);
    hd::setArchiveSource("", "");
  }

  std::string textures() const { return data_ + "/textures"; }
  void installFake() {
    ASSERT_TRUE(hd::makeDirs(hd::toolDir() + "/models"));
    ASSERT_EQ(::symlink(testsupport::fakeUpscalerPath().c_str(), (hd::toolDir() + "/realesrgan-ncnn-vulkan").c_str()), 0);
    testsupport::writeFile(hd::toolDir() + "/models/realesrgan-x4plus.bin", "weights");
  }
  void dumped(const std::string& name, const Image& im, bool complete = true) {
    ASSERT_TRUE(hd::makeDirs(port::gfx::dumpDir()));
    ASSERT_TRUE(port::gfx::writePNG(port::gfx::dumpDir() + "/" + name, im.width, im.height, im.pixels.data()));
    if (complete) testsupport::writeFile(port::gfx::dumpCompleteMarker(), "");
  }
  hd::Status runJob(bool russian = false) {
    hd::start(game_, russian);
    EXPECT_TRUE(testsupport::waitUntil([] { return !hd::status().running; }));
    hd::stop(true);
    return hd::status();
  }

  testsupport::TempDir tmp_;
  std::string data_, log_, game_;
};

TEST_F(HdJob, UpscalesEachTextureOnceOrTwiceWithAlphaAndStoresItFourTimesAsLarge) {
  installFake();
  dumped("aaaaaaaaaaaaaaaa.png", picture(8, 4));
  Image alpha = picture(4, 4);
  alpha.pixels[3] = 254;  // one pixel not opaque
  dumped("bbbbbbbbbbbbbbbb.png", alpha);
  const hd::Status s = runJob();
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.message, "Done: turn on “Custom textures”");
  EXPECT_EQ(s.done, 2);
  EXPECT_EQ(s.total, 2);
  // The opaque one once, the other twice (colours, then alpha); each padded by 16 on every side.
  EXPECT_EQ(lines(log_), (std::vector<std::string>{"40x36", "36x36", "36x36"}));
  const Image a = readPicture(textures() + "/aaaaaaaaaaaaaaaa.png");
  EXPECT_EQ(a.width, 32);
  EXPECT_EQ(a.height, 16);
  // Nearest neighbour: result pixel (x, y) is source pixel (x / 4, y / 4).
  EXPECT_EQ(a.pixels[(5 * 32 + 13) * 4], 3 * 16);
  EXPECT_EQ(a.pixels[(5 * 32 + 13) * 4 + 1], 1 * 16);
  const Image b = readPicture(textures() + "/bbbbbbbbbbbbbbbb.png");
  ASSERT_EQ(b.width, 16);
  EXPECT_EQ(b.pixels[3], 254) << "alpha from the second pass";
  EXPECT_EQ(b.pixels[(5 * 16 + 5) * 4 + 3], 255);
  EXPECT_FALSE(port::files::stat(textures() + "/.work").exists) << "the work folder goes";
}

TEST_F(HdJob, ResumesWithTheTexturesThatHaveNoResultAndEndsAtOnceWhenAllHave) {
  installFake();
  for (const char* n : {"a.png", "b.png", "c.png"}) dumped(n, picture(4, 4));
  testsupport::writeFile(textures() + "/b.png", "an earlier result");
  hd::Status s = runJob(true);
  EXPECT_EQ(s.done, 3);
  EXPECT_EQ(s.total, 3);
  EXPECT_EQ(lines(log_).size(), 2u);
  EXPECT_EQ(testsupport::readFile(textures() + "/b.png"), "an earlier result");
  EXPECT_EQ(s.message, "Готово: включите «Свои текстуры»");

  s = runJob();
  EXPECT_EQ(lines(log_).size(), 2u) << "nothing upscaled again";
  EXPECT_EQ(s.message, "Done: turn on “Custom textures”");
  EXPECT_EQ(s.done, 0);
  EXPECT_EQ(s.total, 0);
}

TEST_F(HdJob, LargeResultsAreHalvedToAtMost4096) {
  installFake();
  dumped("big.png", picture(1100, 1100));
  const hd::Status s = runJob();
  EXPECT_EQ(s.error, "");
  const Image big = readPicture(textures() + "/big.png");
  EXPECT_EQ(big.width, 2200);
  EXPECT_EQ(big.height, 2200);
}

TEST_F(HdJob, TextureFailuresGoOnToTheNextAndEndWithErrors) {
  struct Case {
    const char* env;
    const char* value;
    bool alpha;
    const char* error;
  } cases[] = {
      {"FAKE_UPSCALER_EXIT", "1", false, "t.png: Real-ESRGAN failed (a Vulkan GPU is needed)"},
      {"FAKE_UPSCALER_SCALE", "3", false, "t.png: Real-ESRGAN failed (a Vulkan GPU is needed)"},
      {"FAKE_UPSCALER_FAIL_RUN", "2", true, "t.png: alpha upscale failed"},
      {nullptr, nullptr, false, "t.png: cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    SetUp();
    installFake();
    if (c.env) {
      ::setenv(c.env, c.value, 1);
      dumped("t.png", picture(4, 4, c.alpha ? 100 : 255));
    } else {
      dumped("s.png", picture(4, 4));
      testsupport::writeFile(port::gfx::dumpDir() + "/t.png", "not a picture");
    }
    dumped("u.png", picture(4, 4));  // after it in order: still upscaled unless the tool fails
    const hd::Status s = runJob();
    // Only the last error stays: the texture after it fails the same way when the tool always does.
    const bool always = c.env && std::string(c.env) != "FAKE_UPSCALER_FAIL_RUN";
    std::string error = c.error;
    if (always) error.replace(0, 1, "u");
    EXPECT_EQ(s.error, error);
    EXPECT_EQ(s.message, "Done, with errors");
    EXPECT_FALSE(port::files::stat(textures() + "/t.png").exists);
    EXPECT_EQ(port::files::stat(textures() + "/u.png").exists, !always);
    EXPECT_EQ(s.done, s.total);
    if (c.env) ::unsetenv(c.env);
  }
}

TEST_F(HdJob, StopDuringASlowRunEndsTheUpscalerAndCountsNothing) {
  installFake();
  dumped("a.png", picture(4, 4));
  dumped("b.png", picture(4, 4));
  const std::string hold = tmp_ / "held";
  ::setenv("FAKE_UPSCALER_HOLD", hold.c_str(), 1);
  hd::start(game_, false);
  // The file is made before its line is written: wait for the whole line.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const std::string pid = testsupport::readFile(hold);
    return !pid.empty() && pid.back() == '\n';
  }));
  // A second start while it runs changes nothing.
  hd::start(game_, true);
  EXPECT_EQ(hd::status().message, "Upscaling a.png");
  const int held = std::atoi(testsupport::readFile(hold).c_str());
  ASSERT_GT(held, 0);
  hd::stop(false);
  ASSERT_TRUE(testsupport::waitUntil([] { return !hd::status().running; }));
  hd::stop(true);
  const hd::Status s = hd::status();
  EXPECT_EQ(s.message, "Stopped — will continue from the next texture");
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.done, 0);
  EXPECT_FALSE(port::files::stat(textures() + "/a.png").exists);
  EXPECT_NE(::kill(held, 0), 0) << "the upscaler was ended and reaped";
}

TEST_F(HdJob, AStopAskedBeforeAChildStartsEndsItAtOnce) {
  hd::stop(false);
  ::setenv("FAKE_UPSCALER_HOLD", (tmp_ / "held").c_str(), 1);
  // Without the stop this would hold for two minutes.
  EXPECT_FALSE(hd::run({testsupport::fakeUpscalerPath(), "-i", "a", "-o", "b", "-s", "4"}, {}));
}

TEST_F(HdJob, TheChildEnvironmentDropsAutomationAndOverriddenEntries) {
  // A job that fails at once (no tool, no address) and is not stopped leaves no stop asked.
  hd::start(game_, false);
  ASSERT_TRUE(testsupport::waitUntil([] { return !hd::status().running; }));
  const std::string envFile = tmp_ / "env";
  ::setenv("FAKE_UPSCALER_ENV", envFile.c_str(), 1);
  ::setenv("OSTREL_SCRIPT", "run.txt", 1);
  ::setenv("OSTREL_LAUNCHER_TAB", "display", 1);
  ::setenv("OSTREL_SKIN_PREVIEWS", "1", 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  EXPECT_TRUE(hd::run({testsupport::fakeUpscalerPath()}, {"SDL_VIDEODRIVER=offscreen"}));
  for (const char* v : {"OSTREL_SCRIPT", "OSTREL_LAUNCHER_TAB", "OSTREL_SKIN_PREVIEWS", "SDL_VIDEODRIVER"}) ::unsetenv(v);
  const std::vector<std::string> env = lines(envFile);
  auto count = [&](const std::string& prefix) {
    int n = 0;
    for (const auto& e : env) n += e.rfind(prefix, 0) == 0;
    return n;
  };
  EXPECT_EQ(count("SDL_VIDEODRIVER="), 1);
  EXPECT_EQ(count("SDL_VIDEODRIVER=offscreen"), 1);
  EXPECT_EQ(count("OSTREL_SCRIPT="), 0);
  EXPECT_EQ(count("OSTREL_LAUNCHER_TAB="), 0);
  EXPECT_EQ(count("OSTREL_SKIN_PREVIEWS="), 0);
  EXPECT_EQ(count("OSTREL_DATA="), 1) << "the player folder stays";
}

TEST_F(HdJob, AnUncreatableWorkFolderFailsTheJobBeforeAnyTexture) {
  installFake();
  dumped("a.png", picture(4, 4));
  testsupport::writeFile(textures() + "/.work", "a file in the way");
  const hd::Status s = runJob();
  EXPECT_EQ(s.error, "cannot create " + textures() + "/.work");
  EXPECT_TRUE(lines(log_).empty());
}

// Models for the dump the job runs: one with a 2 × 2 RGB picture.
std::string copyWithModel(const std::string& dir) {
  m3gtest::M3GWriter w;
  w.header();
  m3gtest::Fields f;
  f.object3D().u8(99).boolean(false).i32(2).i32(2).i32(0).i32(12).raw(std::vector<unsigned char>(12, 77));
  w.add(m3gtest::M3GWriter::kImage2D, f);
  const auto bytes = w.file();
  gamecopy::GameCopy copy;
  copy.addFile("res/model.m3g", std::string(bytes.begin(), bytes.end()));
  return copy.writeApp(dir);
}

TEST_F(HdJob, DumpsFirstWhenNoDumpRanToItsEndThenUpscalesIt) {
  installFake();
  game_ = copyWithModel(tmp_ / "copy");
  // Leftovers of an interrupted dump: pictures, but no completion marker.
  dumped("0000000000000000.png", picture(4, 4), false);
  testsupport::writeFile(port::gfx::dumpDir() + "/notes.txt", "");
  const hd::Status s = runJob();
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.total, 2);
  EXPECT_TRUE(port::files::stat(port::gfx::dumpCompleteMarker()).exists);
  const std::vector<unsigned char> pixels(12, 77);
  const std::string name = port::gfx::textureFileName(pixels.data(), 12, 2, 2, 99);
  EXPECT_EQ(readPicture(textures() + "/" + name).width, 8);
}

TEST_F(HdJob, AFailingDumpEndsTheJob) {
  installFake();
  game_ = copyWithModel(tmp_ / "copy");
  testsupport::writeFile(textures() + "/dump", "a file where the dump folder goes");
  const hd::Status s = runJob(true);
  EXPECT_EQ(s.error, "выгрузка текстур не удалась (ostrel --dump-textures)");
  EXPECT_FALSE(s.running);
}

// ---- installing from the service ----

class HdInstall : public HdJob {
 protected:
  // An Info-ZIP archive of the stand-in and its two model files.
  std::string archive() {
    const std::string dir = tmp_ / "pack";
    testsupport::writeFile(dir + "/models/realesrgan-x4plus.param", "param text");
    testsupport::writeFile(dir + "/models/realesrgan-x4plus.bin", std::string(5000, 'w'));
    shell("cp '" + testsupport::fakeUpscalerPath() + "' '" + dir + "/realesrgan-ncnn-vulkan'");
    shell("cd '" + dir + "' && zip -q -r ../pack.zip realesrgan-ncnn-vulkan models");
    return testsupport::readFile(tmp_ / "pack.zip");
  }
  void serve(const std::string& name, const std::string& bytes) {
    ASSERT_EQ(svc_.put("/test/files/" + name, bytes, "", "application/zip").status, 204);
  }
  testsupport::ServiceProcess svc_;
};

TEST_F(HdInstall, InstallsTheToolFromAVerifiedArchiveAndRunsIt) {
  const std::string zip = archive();
  ASSERT_FALSE(zip.empty());
  serve("pack.zip", zip);
  hd::setArchiveSource(svc_.baseUrl() + "/test/files/pack.zip", port::online::sha256Hex(zip));
  dumped("a.png", picture(4, 4));
  const hd::Status s = runJob();
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.done, 1);
  struct stat st {};
  ASSERT_EQ(::stat((hd::toolDir() + "/realesrgan-ncnn-vulkan").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((hd::toolDir() + "/models/realesrgan-x4plus.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(st.st_size, 5000);
  EXPECT_EQ(testsupport::readFile(hd::toolDir() + "/models/realesrgan-x4plus.param"), "param text");
  EXPECT_EQ(readPicture(textures() + "/a.png").width, 16);
}

TEST_F(HdInstall, ADigestMismatchOrAFailedDownloadUnpacksNothing) {
  const std::string zip = archive();
  std::string changed = zip;
  changed[changed.size() / 2] ^= 1;
  serve("changed.zip", changed);
  dumped("a.png", picture(4, 4));
  struct Case {
    std::string url, digest;
    bool russian;
    std::string error;
  } cases[] = {
      {svc_.baseUrl() + "/test/files/changed.zip", port::online::sha256Hex(zip), false,
       "downloaded Real-ESRGAN fails the SHA-256 check — not running it"},
      {svc_.baseUrl() + "/test/files/changed.zip", port::online::sha256Hex(zip), true,
       "скачанный Real-ESRGAN не сходится по SHA-256 — не запускаю"},
      // The release build's digest is not set yet: nothing downloaded passes.
      {svc_.baseUrl() + "/test/files/changed.zip", "", false,
       "downloaded Real-ESRGAN fails the SHA-256 check — not running it"},
      {svc_.baseUrl() + "/test/files/missing.zip", port::online::sha256Hex(zip), false, "cannot download Real-ESRGAN: 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    hd::setArchiveSource(c.url, c.digest);
    const hd::Status s = runJob(c.russian);
    EXPECT_EQ(s.error, c.error);
    EXPECT_EQ(s.done, 0);
    EXPECT_TRUE(port::files::list(hd::toolDir()).empty());
    EXPECT_TRUE(lines(log_).empty());
  }
}

TEST_F(HdInstall, AStopDuringTheDownloadEndsItWithoutWaitingForTheTransfer) {
  serve("slow.zip", std::string(1 << 20, 'z'));
  hd::setArchiveSource(svc_.baseUrl() + "/test/files/slow.zip?stall=600000", "");
  hd::start(game_, false);
  ASSERT_TRUE(testsupport::waitUntil([] { return hd::status().message == "Downloading Real-ESRGAN (47 MB)…"; }));
  auto stopped = std::async(std::launch::async, [] { hd::stop(true); });
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  stopped.wait();
  EXPECT_FALSE(hd::status().running);
  EXPECT_EQ(hd::status().error, "");
}

// ---- the pieces ----

TEST(HdSteps, UnzipReadsArchivesOfInfoZipAndPythonAndRefusesBrokenOnes) {
  testsupport::TempDir tmp;
  testsupport::writeFile(tmp / "in/models/m.bin", std::string(3000, 'm') + "end");
  testsupport::writeFile(tmp / "in/tool", "#!/bin/sh\n");
  shell("cd '" + tmp / "in" + "' && zip -q -r ../info.zip tool models && zip -q -0 ../stored.zip tool models/m.bin");
  shell("cd '" + tmp / "in" + "' && python3 -c \"import zipfile\n"
        "for name, m in (('../py.zip', zipfile.ZIP_DEFLATED), ('../pystored.zip', zipfile.ZIP_STORED)):\n"
        "  z = zipfile.ZipFile(name, 'w', m); z.write('tool'); z.write('models/m.bin'); z.comment = b'c'; z.close()\"");
  for (const char* archive : {"info.zip", "stored.zip", "py.zip", "pystored.zip"}) {
    SCOPED_TRACE(archive);
    const std::string zip = testsupport::readFile(tmp / archive);
    ASSERT_FALSE(zip.empty());
    std::string out;
    ASSERT_TRUE(hd::unzipFile(zip, "models/m.bin", &out));
    EXPECT_EQ(out, std::string(3000, 'm') + "end");
    ASSERT_TRUE(hd::unzipFile(zip, "tool", &out));
    EXPECT_EQ(out, "#!/bin/sh\n");
    EXPECT_FALSE(hd::unzipFile(zip, "m.bin", &out)) << "whole names only";
    EXPECT_FALSE(hd::unzipFile(zip, "model", &out));
    EXPECT_FALSE(hd::unzipFile(zip.substr(0, zip.size() - 30), "tool", &out)) << "cut short";
    EXPECT_FALSE(hd::unzipFile(zip.substr(zip.size() / 3), "tool", &out)) << "head missing";
  }
  const std::string zip = testsupport::readFile(tmp / "info.zip");
  // The deflated data damaged: the stream does not finish or gives another size.
  std::string damaged = zip;
  const size_t data = zip.find("models/m.bin") + 12 + 28;
  for (size_t i = data; i < data + 8; ++i) damaged[i] = static_cast<char>(0xFF);
  std::string out;
  EXPECT_FALSE(hd::unzipFile(damaged, "models/m.bin", &out));
  // A header claiming a size deflate cannot reach is refused before any memory is taken.
  std::string inflated = zip;
  const size_t central = zip.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  for (size_t at = central; (at = zip.find(std::string("PK\x01\x02", 4), at)) != std::string::npos; at += 4)
    for (int i = 0; i < 4; ++i) inflated[at + 24 + i] = static_cast<char>(0x7F);
  EXPECT_FALSE(hd::unzipFile(inflated, "models/m.bin", &out));
  // Bytes that do not give their CRC-32 are refused, as every archive reader of the program does.
  std::string wrongCrc = zip;
  for (size_t at = 0; (at = zip.find(std::string("PK\x01\x02", 4), at)) != std::string::npos; at += 4)
    wrongCrc[at + 16] = static_cast<char>(wrongCrc[at + 16] ^ 0x5a);
  EXPECT_FALSE(hd::unzipFile(wrongCrc, "models/m.bin", &out));
  EXPECT_FALSE(hd::unzipFile(wrongCrc, "tool", &out));
  for (std::string bad : {std::string(), std::string(21, '\0'), std::string(100, 'x'),
                          std::string("PK\x05\x06", 4) + std::string(18, '\0')})
    EXPECT_FALSE(hd::unzipFile(bad, "tool", &out));
}

TEST(HdSteps, Sha256FolderFileAndPictureSteps) {
  EXPECT_EQ(port::online::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(port::online::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  testsupport::TempDir tmp;
  EXPECT_TRUE(hd::makeDirs(tmp / "a/b/c"));
  EXPECT_TRUE(hd::makeDirs(tmp / "a/b/c"));
  EXPECT_TRUE(hd::makeDirs(""));
  testsupport::writeFile(tmp / "file", "x");
  EXPECT_FALSE(hd::makeDirs(tmp / "file/sub"));
  EXPECT_FALSE(hd::makeDirs(tmp / "file"));
  EXPECT_TRUE(hd::writeFile(tmp / "a/w", "bytes", 0600));
  EXPECT_EQ(testsupport::readFile(tmp / "a/w"), "bytes");
  EXPECT_FALSE(port::files::stat(tmp / "a/w.tmp").exists);
  EXPECT_FALSE(hd::writeFile(tmp / "missing/w", "bytes", 0600));

  // Padding wraps: the top-left output pixel is the source's bottom-right one (16 back each way).
  Image im = picture(3, 2, 40);
  const Image colour = hd::padded(im, hd::Channel::colour), alpha = hd::padded(im, hd::Channel::alpha);
  EXPECT_EQ(colour.width, 35);
  EXPECT_EQ(colour.height, 34);
  // (0 − 16) mod 3 = 2, (0 − 16) mod 2 = 0.
  EXPECT_EQ(std::vector<unsigned char>(colour.pixels.begin(), colour.pixels.begin() + 4),
            (std::vector<unsigned char>{32, 0, 90, 255}));
  EXPECT_EQ(std::vector<unsigned char>(alpha.pixels.begin(), alpha.pixels.begin() + 4),
            (std::vector<unsigned char>{40, 40, 40, 255}));

  Image h;
  h.width = 3;
  h.height = 2;
  h.pixels = {0, 10, 255, 1, 3, 10, 255, 2, 9, 9, 9, 9, 1, 1, 1, 1, 2, 1, 0, 0, 9, 9, 9, 9};
  const Image half = hd::halved(h);
  EXPECT_EQ(half.width, 1);
  EXPECT_EQ(half.pixels, (std::vector<unsigned char>{1, 5, 127, 1}));
}

TEST(HdSteps, BleedFillsTransparentPixelsFromKnownNeighboursWithin32Passes) {
  // A 40 × 1 strip: a known red pixel at 0, the rest transparent.
  Image strip;
  strip.width = 40;
  strip.height = 1;
  strip.pixels.assign(40 * 4, 0);
  strip.pixels[0] = 200;
  strip.pixels[3] = 9;
  strip.pixels[4 * 5 + 1] = 33;  // a transparent pixel's own colour
  strip.pixels[4 * 5 + 3] = 8;
  hd::bleed(strip);
  EXPECT_EQ(strip.pixels[4 * 5], 200);
  EXPECT_EQ(strip.pixels[4 * 5 + 1], 0);
  EXPECT_EQ(strip.pixels[4 * 5 + 3], 8) << "alpha untouched";
  EXPECT_EQ(strip.pixels[4 * 32], 200) << "32 passes reach 32 pixels";
  EXPECT_EQ(strip.pixels[4 * 33], 0) << "and no further";

  Image mix;
  mix.width = 3;
  mix.height = 1;
  mix.pixels = {10, 0, 0, 255, 0, 0, 0, 0, 21, 0, 0, 255};
  hd::bleed(mix);
  EXPECT_EQ(mix.pixels[4], 15);  // (10 + 21) / 2
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--dump-textures") {
    // Ended as the program ends a console task; what the process still holds is not under test.
    if (!port::files::openGame(argv[2], nullptr)) ::_exit(1);
    ::_exit(port::gfx::dumpTextures());
  }
  testing::InitGoogleTest(&argc, argv);
  // One player folder for the program and the dumps it starts.
  testsupport::TempDir data;
  ::setenv("OSTREL_DATA", (data.path() + "/data").c_str(), 1);
  return RUN_ALL_TESTS();
}
