// The --drive option, the default drives and their description.
#include "dos/drive_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "dos/dos_files.h"
#include "support/fat_images.h"

namespace glimo::host {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the length of a scope.
class ScopedEnv {
 public:
  // The old value is saved before it is overwritten, so the destructor can restore it; a null
  // value unsets the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the saved value, or unsets a variable that did not exist before, so nested scopes
  // unwind in reverse order.
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals satisfy this.
  const char* name_;
  std::optional<std::string> saved_;
};

class DriveOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glimo-opt-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    // file.txt is a path that exists but is not a folder, used by the "is not a folder" case.
    std::ofstream(base_ / "file.txt") << "x";
  }
  void TearDown() override {
    // Drive mappings are global state, so they are cleared after every test.
    dos::ResetDrives();
    fs::remove_all(base_);
  }
  fs::path base_;
};

TEST_F(DriveOptionsTest, ParsesLetterAndExistingFolder) {
  DriveMapping mapping;
  // An empty message means the option was accepted; the lower-case letter comes back upper-cased.
  EXPECT_EQ(ParseDriveOption("c=" + base_.string(), mapping), "");
  EXPECT_EQ(mapping.letter, 'C');
  EXPECT_EQ(mapping.folder, base_);
  EXPECT_FALSE(mapping.createWhenNeeded);
  // A trailing "/./" is normalised away, so the folder compares equal to base_.
  EXPECT_EQ(ParseDriveOption("Z=" + base_.string() + "/./", mapping), "");
  EXPECT_EQ(mapping.letter, 'Z');
  EXPECT_EQ(mapping.folder, base_) << "shown without the dot and the trailing separator";
  EXPECT_EQ(ParseDriveOption("a=.", mapping), "");
  EXPECT_EQ(mapping.folder, fs::current_path()) << "a relative folder is made absolute";
}

TEST_F(DriveOptionsTest, AFolderThatDoesNotExistYetIsMadeWhenFirstUsed) {
  const fs::path folder = base_ / "new" / "deeper";
  DriveMapping mapping;
  EXPECT_EQ(ParseDriveOption("D=" + folder.string(), mapping), "");
  EXPECT_EQ(mapping.folder, folder);
  EXPECT_TRUE(mapping.createWhenNeeded);
  // Both missing levels, new and new/deeper, are made only later, by the first DOS service that
  // needs the drive.
  EXPECT_FALSE(fs::exists(base_ / "new")) << "nothing is made by reading the options";
  ApplyDriveMappings(DriveMappings({mapping}));
  EXPECT_TRUE(dos::CreateDirectory("D:\\GLIMO"));
  EXPECT_TRUE(fs::is_directory(folder / "GLIMO"));
}

TEST_F(DriveOptionsTest, RefusesWithAClearMessage) {
  struct Case {
    std::string value;
    std::string messagePart;
  };
  // Each case pairs a refused value with a piece its message must contain; an empty value or an
  // empty folder both get the LETTER=FOLDER hint.
  const Case cases[] = {
      {"A=" + base_.string() + "/nothere.img", "no such file " + base_.string() + "/nothere.img"},
      {"A=" + base_.string() + "/DISK.IMA", "no such file"},
      {"A=/dev/no-such-floppy", "no such file /dev/no-such-floppy"},
      {"C=" + (base_ / "file.txt").string(), "is not a folder"},
      {"1=" + base_.string(), "\"1\" is not a drive letter (A to Z)"},
      {"C:" + base_.string(), "expects LETTER=FOLDER"},
      {"C=", "expects LETTER=FOLDER"},
      {"", "expects LETTER=FOLDER"},
  };
  for (const Case& c : cases) {
    DriveMapping mapping;
    const std::string message = ParseDriveOption(c.value, mapping);
    EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.value << " -> " << message;
    // Both entry points must give the same message, so the check alone reports exactly what
    // parsing would.
    EXPECT_EQ(CheckDriveOption(c.value), message);
  }
}

TEST_F(DriveOptionsTest, DefaultTargetFollowsXdg) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
    // An absolute XDG_DATA_HOME is used as is, with glimo-install/C appended.
    EXPECT_EQ(DefaultTargetFolder(), fs::path("/data/home/glimo-install/C"));
  }
  ScopedEnv home("HOME", "/home/tester");
  // Unset, empty and relative values are all ignored, and the default falls back to
  // HOME/.local/share.
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/path"}) {
    ScopedEnv xdg("XDG_DATA_HOME", ignored);
    EXPECT_EQ(DefaultTargetFolder(), fs::path("/home/tester/.local/share/glimo-install/C"))
        << (ignored ? ignored : "(unset)");
  }
}

TEST_F(DriveOptionsTest, OptionsReplaceOrAddDrives) {
  ScopedEnv xdg("XDG_DATA_HOME", base_.c_str());
  // With no options there are exactly two drives: A: on the current folder and C: under the data
  // folder, made when needed.
  const std::vector<DriveMapping> defaults = DriveMappings({});
  ASSERT_EQ(defaults.size(), 2u);
  EXPECT_EQ(defaults[0].letter, 'A');
  EXPECT_EQ(defaults[0].folder, fs::current_path());
  EXPECT_EQ(defaults[1].letter, 'C');
  EXPECT_EQ(defaults[1].folder, base_ / "glimo-install" / "C");
  EXPECT_TRUE(defaults[1].createWhenNeeded);

  // C: is given twice, and the result holds A:, C: and D: in letter order, with the second C:
  // replacing "/first" and its flag.
  const std::vector<DriveMapping> mapped =
      DriveMappings({{'C', "/first", false}, {'D', base_, false}, {'C', base_, false}});
  ASSERT_EQ(mapped.size(), 3u);
  EXPECT_EQ(mapped[1].letter, 'C');
  EXPECT_EQ(mapped[1].folder, base_) << "the later option wins";
  EXPECT_FALSE(mapped[1].createWhenNeeded);
  EXPECT_EQ(mapped[2].letter, 'D');

  // Each line is two spaces, the letter and colon, two spaces and the folder, with a suffix for a
  // folder made on first use.
  EXPECT_EQ(DescribeDriveMappings(defaults), "  A:  " + fs::current_path().string() + "\n  C:  " +
                                                 (base_ / "glimo-install" / "C").string() +
                                                 " (made when first needed)\n");
}

TEST_F(DriveOptionsTest, AppliedDefaultsMakeCOnFirstUse) {
  ScopedEnv xdg("XDG_DATA_HOME", base_.c_str());
  ApplyDriveMappings(DriveMappings({}));
  // Disk 0 is A:, so the defaults leave A: as the current disk.
  EXPECT_EQ(dos::CurrentDisk(), 0);
  EXPECT_EQ(dos::DriveFolder('A'), fs::current_path());
  EXPECT_FALSE(dos::DriveFolder('B'));
  const fs::path c = base_ / "glimo-install" / "C";
  EXPECT_FALSE(fs::exists(c));
  EXPECT_TRUE(dos::CreateDirectory("C:\\GLIMO"));
  EXPECT_TRUE(fs::is_directory(c / "GLIMO"));
}

TEST_F(DriveOptionsTest, MainsEntryPoints) {
  ScopedEnv xdg("XDG_DATA_HOME", base_.c_str());
  // Q: is mapped first to show that a refused set leaves the existing mappings alone.
  dos::MapDrive('Q', base_);
  std::string error;
  EXPECT_FALSE(dos::ApplyDriveOptions({"D=" + base_.string(), "E=/no/such/disk.img"}, error));
  EXPECT_NE(error.find("no such file /no/such/disk.img"), std::string::npos) << error;
  EXPECT_TRUE(dos::DriveFolder('Q')) << "a refused set of options changes nothing";
  EXPECT_FALSE(dos::DriveFolder('D'));

  // An accepted set replaces all mappings: Q: disappears and the default A: comes back beside the
  // new D:.
  EXPECT_TRUE(dos::ApplyDriveOptions({"d=" + base_.string()}, error));
  EXPECT_FALSE(dos::DriveFolder('Q'));
  EXPECT_EQ(dos::DriveFolder('D'), base_);
  EXPECT_EQ(dos::DriveFolder('A'), fs::current_path());

  // The malformed "bad" adds no line; the help lists the default A: and the given C:.
  const std::string help = dos::DescribeDrives({"C=" + base_.string(), "bad"});
  EXPECT_EQ(help, "Drives (change with --drive X=DIR or X=IMAGE):\n  A:  " +
                      fs::current_path().string() + "\n  C:  " + base_.string() + "\n");
}

TEST_F(DriveOptionsTest, AFatImageOrABlockDeviceMapsAnImageDrive) {
  if (!testing::ImageToolsPresent()) GTEST_SKIP() << "dosfstools or mtools missing";
  static const testing::ImageFormat kFloppy = {"Floppy720", "-F 12", 720, 0, 12};
  ASSERT_TRUE(testing::FatImage(base_ / "disk.img", kFloppy).Format());
  DriveMapping mapping;
  EXPECT_EQ(ParseDriveOption("a=" + (base_ / "disk.img").string(), mapping), "");
  EXPECT_TRUE(mapping.image);
  EXPECT_EQ(mapping.folder, base_ / "disk.img");
  // Runs only where /dev/loop0 exists as a block device.
  if (fs::is_block_file("/dev/loop0")) {
    // A drive's disk may be put in later: a block device is taken unread.
    EXPECT_EQ(ParseDriveOption("B=/dev/loop0", mapping), "");
    EXPECT_TRUE(mapping.image);
  }
  // /dev/null exists but is neither a folder nor a readable image, so it is refused.
  EXPECT_NE(ParseDriveOption("A=/dev/null", mapping).find("nor a disk image"), std::string::npos);

  std::string error;
  ASSERT_TRUE(dos::ApplyDriveOptions({"A=" + (base_ / "disk.img").string()}, error)) << error;
  EXPECT_EQ(dos::DriveImage('A'), base_ / "disk.img");
  // A letter backed by an image reports no folder.
  EXPECT_FALSE(dos::DriveFolder('A'));
  EXPECT_NE(dos::DescribeDrives({"A=" + (base_ / "disk.img").string()})
                .find("  A:  " + (base_ / "disk.img").string() + " (disk image, read-only)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace glimo::host
