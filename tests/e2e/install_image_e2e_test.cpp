// Installing from a disk image mapped as drive A:, as a player with a copy
// of the distribution disk would: every image format made by mkfs.fat and
// mtools, the game's files byte-identical, the readme's date kept, and the
// image's bytes the same afterwards; a damaged image ends in the error box.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fat/fat_volume.h"
#include "install_run.h"
#include "support/fat_images.h"

namespace glimo::e2e {
namespace {

using glimo::testing::FatImage;
using glimo::testing::ImageFormat;

const std::string kReadme = "GLIMO VGA -- read me first\r\n\x1a";

class ImageInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here keeps a host without the image tools from failing the tests in MakeImage's
    // Format and Copy asserts.
    if (!glimo::testing::ImageToolsPresent()) GTEST_SKIP() << "dosfstools or mtools missing";
  }
  // The demo game packed by kvf, with the readme, copied onto a new image.
  void MakeImage(const ImageFormat& format) {
    files_ = DemoGameFiles();
    ws_.MakeDisk(Archiver::kKvf, files_, kGameFiles, &kReadme);
    // SetNoon's returned time is kept so the installed readme's mtime can be compared with it
    // after the run.
    readmeTime_ = glimo::testing::SetNoon(ws_.Disk() / "GREADME.1ST", 1996, 10, 2);
    const FatImage image(image_, format);
    ASSERT_TRUE(image.Format());
    // Only the readme and the KVF archive go onto the image, so the installer must take every game
    // file out of ZUZURI.KVF.
    ASSERT_TRUE(image.Copy({ws_.Disk() / "GREADME.1ST", ws_.Disk() / "ZUZURI.KVF"}));
  }
  InstallRun InstallFromImage(const std::string& keys = "<Enter><Enter> <Enter>") const {
    // The third argument maps drive A: to the image file, not to a directory.
    return ws_.Install(keys, {}, {"A=" + image_.string()});
  }

  Workspace ws_;
  // This initialiser uses ws_, so it depends on ws_ being declared, and thus constructed, before
  // image_.
  fs::path image_ = ws_.Base() / "disk.img";
  std::map<std::string, std::string> files_;
  std::time_t readmeTime_ = 0;
};

class EachFormat : public ImageInstall, public ::testing::WithParamInterface<ImageFormat> {};

TEST_P(EachFormat, InstallsTheGameAndLeavesTheImageAsItWas) {
  MakeImage(GetParam());
  // The whole image is hashed before the install, so the comparison at the end shows the run never
  // wrote to it.
  const size_t before = std::hash<std::string>()(glimo::testing::ReadAll(image_));
  const InstallRun run = InstallFromImage();
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_EQ(run.out, "GlimoVGA is installed in " + (ws_.Target() / "GLIMO").string() + "\n");
  const fs::path installed = ws_.Target() / "GLIMO";
  for (const std::string& name : kGameFiles) {
    EXPECT_TRUE(ReadBytes(installed / name) == files_.at(name)) << name;
  }
  EXPECT_EQ(ReadBytes(installed / "GREADME.GDX"), kReadme);
  struct stat info;
  ASSERT_EQ(stat((installed / "GREADME.GDX").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, readmeTime_) << "the readme keeps the date of the disk's GREADME.1ST";
  EXPECT_EQ(std::hash<std::string>()(glimo::testing::ReadAll(image_)), before)
      << "the image was changed";
}

// Each entry from ImageFormats becomes its own test case, named by the format's name field.
INSTANTIATE_TEST_SUITE_P(Images, EachFormat, ::testing::ValuesIn(glimo::testing::ImageFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageInstall, ADamagedArchiveChainEndsInTheErrorBox) {
  MakeImage(glimo::testing::ImageFormats()[0]);
  // Cut ZUZURI.KVF's cluster chain in its middle: its link becomes free.
  std::string bytes = glimo::testing::ReadAll(image_);
  {
    const int fd = open(image_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::optional<fat::FatVolume> volume = fat::OpenFatVolume(fd);
    ASSERT_TRUE(volume);
    const auto root = fat::ListDirectory(*volume, nullptr);
    close(fd);
    ASSERT_TRUE(root);
    uint32_t first = 0;
    for (const fat::FatEntry& entry : *root) {
      if (entry.name == "ZUZURI.KVF") first = entry.firstCluster;
    }
    ASSERT_NE(first, 0u);
    // The file's clusters are assumed to be allocated in one run, so cluster first+40 lies inside
    // its chain. This needs the archive to span more than 40 clusters.
    const uint32_t cluster = first + 40;  // mtools writes a new file in one run
    ASSERT_EQ(volume->layout.fatBits, 12);
    // In FAT12 each entry takes 12 bits, so cluster n starts at byte n*3/2. For cluster 5, at =
    // fatStart+7: the entry is the high nibble of byte 7 plus all of byte 8. For cluster 4, at =
    // fatStart+6: the entry is all of byte 6 plus the low nibble of byte 7. In each case only the
    // neighbouring entry's nibble is kept.
    const size_t at = volume->layout.fatStart + cluster * 3 / 2;
    if ((cluster & 1) != 0) {
      bytes[at] = static_cast<char>(bytes[at] & 0x0F);
      bytes[at + 1] = 0;
    } else {
      bytes[at] = 0;
      bytes[at + 1] = static_cast<char>(bytes[at + 1] & 0xF0);
    }
  }
  WriteBytes(image_, bytes);
  // This sends one more <Enter> than the default key sequence. The error box is then looked for in
  // the last screen captured after a key.
  const InstallRun run = InstallFromImage("<Enter><Enter> <Enter><Enter>");
  EXPECT_EQ(run.exitCode, 1) << run.Describe();
  EXPECT_EQ(run.out, "") << run.Describe();
  EXPECT_NE(run.err, "");
  EXPECT_TRUE(run.LastKeyScreen().Text(11).find("Install Error") != std::string::npos)
      << run.Describe();
  EXPECT_TRUE(glimo::testing::ReadAll(image_) == bytes);
}

TEST_F(ImageInstall, TheDrivePickerListsAnImageDriveAndMarksItsArchive) {
  MakeImage(glimo::testing::ImageFormats()[0]);
  fs::create_directories(ws_.Base() / "empty");
  // A: maps to an empty directory and B: to the image, so the archive can only be found by picking
  // B: in the drive picker.
  const InstallRun run =
      ws_.Install("<F2>b<Enter><Enter> <Enter>", {},
                  {"A=" + (ws_.Base() / "empty").string(), "B=" + image_.string()});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  const Snapshot& menu = run.Screen(2);
  EXPECT_EQ(menu.Text(21, 39, 41), "B: ") << menu.Dump();
  EXPECT_NE(menu.Text(21, 42, 74).find("disk.img"), std::string::npos) << menu.Dump();
  // The check mark in the row's last columns is what marks drive B: as holding the archive.
  EXPECT_EQ(menu.Text(21, 75, 78), " √ ║") << "the image holds the archive";
  EXPECT_TRUE(ReadBytes(ws_.Target() / "GLIMO" / "TEMPLE.GLM") == files_.at("TEMPLE.GLM"));
}

}  // namespace
}  // namespace glimo::e2e
