// The DOS file services while someone swaps the install folder and the file
// being written for links to a folder outside the drive: nothing outside
// may change, whichever way the services walk below the drive's root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dos/dos_files.h"
#include "host/host_beneath.h"
#include "support/link_swapper.h"

namespace glimo::dos {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed when this statement ends, before the
// caller's next step.
void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class DosRaceTest : public ::testing::TestWithParam<host::BeneathMode> {
 protected:
  void SetUp() override {
    // The walk mode is set before any drive is mapped, so every file service in the test resolves
    // paths in the parameter's mode.
    host::SetBeneathMode(GetParam());
    ResetDrives();
    std::string pattern = (fs::temp_directory_path() / "glimo-race-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    fs::create_directories(base_ / "c" / "GLIMO");
    fs::create_directories(base_ / "outside");
    Put(base_ / "c" / "GLIMO" / "GLIMO.EXE", "old game");
    // The same names outside, so that a service led there finds its file.
    for (const char* name : {"GLIMO.EXE", "OLD.DAT", "secret.txt"}) {
      Put(base_ / "outside" / name, "keep out");
    }
    // C: now resolves to base_/c, so "C:\GLIMO" is the folder that the swapper replaces with a
    // link to the outside folder.
    MapDrive('C', base_ / "c");
  }
  void TearDown() override {
    ResetDrives();
    // Putting the mode back to kAuto keeps later tests in the same binary from inheriting the
    // component walk.
    host::SetBeneathMode(host::BeneathMode::kAuto);
    fs::remove_all(base_);
  }

  fs::path base_;
};

TEST_P(DosRaceTest, SwappedLinksNeverLeadOutOfTheDrive) {
  // The snapshot is taken before the swapper starts, while the outside folder still holds only the
  // three "keep out" files.
  const auto before = testing::FolderSnapshot(base_ / "outside");
  testing::LinkSwapper swapper;
  swapper.Add(base_ / "c" / "GLIMO", base_ / "outside");
  swapper.Add(base_ / "c" / "GLIMO" / "GLIMO.EXE", base_ / "outside" / "secret.txt");
  swapper.Start();
  // Each service's result is ignored, because any of them may fail while a link stands in place;
  // only the outside folder and the handle count are judged.
  for (int i = 0; i < 1500; ++i) {
    DosResult<uint16_t> file = CreateFile("C:\\GLIMO\\GLIMO.EXE", 0);
    if (file.ok) {
      WriteFile(file.value, "GLIMO", 5);
      CloseFile(file.value);
    }
    file = OpenFile("C:\\GLIMO\\GLIMO.EXE", 2);
    if (file.ok) {
      WriteFile(file.value, "OPENED", 6);
      CloseFile(file.value);
    }
    file = CreateFile("C:\\GLIMO\\OLD.DAT", 0);
    if (file.ok) CloseFile(file.value);
    DeleteFile("C:\\GLIMO\\OLD.DAT");
    CreateDirectory(("C:\\GLIMO\\D" + std::to_string(i)).c_str());
    SetCurrentDirectory("C:\\GLIMO");
    FindFirst("C:\\GLIMO\\*.*", 0x16);
  }
  // Stop's result must be above zero, so a run in which the swapper never did its work fails
  // instead of passing.
  EXPECT_GT(swapper.Stop(), 0);
  EXPECT_EQ(testing::FolderSnapshot(base_ / "outside"), before);
  // Every handle opened in the loop was closed, even when its path was swapped mid-call.
  EXPECT_EQ(OpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Walks, DosRaceTest,
                         ::testing::Values(host::BeneathMode::kAuto,
                                           host::BeneathMode::kComponentWalk),
                         [](const auto& info) {
                           // kAuto is labelled Openat2 and the other mode ComponentWalk, and these
                           // labels become the suffixes of the test names.
                           return info.param == host::BeneathMode::kAuto ? "Openat2"
                                                                         : "ComponentWalk";
                         });

}  // namespace
}  // namespace glimo::dos
