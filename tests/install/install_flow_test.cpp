// The install procedure in-process: the free-space requirement at its
// boundary, the variables built from what the user types, the drive state
// the procedure leaves behind, and the install-error screen's beep.
#include "install/install_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/install_machine.h"

namespace glimo::testing {
namespace {

using test::Text;

class InstallFlow : public InstallMachineTest {};

// The DOS path C's current directory stands for, as DOS would show it.
std::string CurrentDirectoryOf(char drive) {
  const std::string probe = std::string(1, drive) + ":PROBE";
  const dos::DosResult<dos::ResolvedPath> path = dos::ResolveDosPath(probe);
  if (!path.ok) return "?";
  return path.value.dos.substr(0, path.value.dos.size() - std::string("\\PROBE").size());
}

TEST_F(InstallFlow, FreeSpaceOfExactly50000BytesIsEnough) {
  struct Case {
    uint16_t freeBytes;
    bool installs;
  };
  for (const Case c : {Case{50000, true}, Case{49999, false}}) {
    SCOPED_TRACE(c.freeBytes);
    PowerOn({});
    fs::remove_all(driveC_ / "GLIMO");
    MakeDisk();
    char askedFor = 0;
    // One byte a sector and a cluster: the free clusters are the free bytes.
    dos::SetFreeSpaceSource([&](char drive) {
      askedFor = drive;
      return dos::DiskFreeSpace{1, c.freeBytes, 1, 65535};
    });
    AcceptDefaults();
    EXPECT_EQ(RunInstaller(), c.installs ? 0 : 1);
    EXPECT_EQ(askedFor, 'C');
    EXPECT_EQ(Install().freeBytes, c.freeBytes);
    if (c.installs) {
      EXPECT_EQ(Outcome().ending, InstallEnding::kCompleted);
      for (const std::string& name : kInstallMembers)
        EXPECT_TRUE(Installed(driveC_ / "GLIMO", name));
    } else {
      EXPECT_EQ(Outcome().ending, InstallEnding::kFailed);
      EXPECT_EQ(Outcome().reason, "Not enough room on drive C:");
      EXPECT_EQ(Outcome().causes,
                std::vector<std::string>{"drive C: (" + driveC_.string() +
                                         ") has 49999 bytes free; the installer asks for at least "
                                         "50000"});
      EXPECT_FALSE(fs::exists(driveC_ / "GLIMO")) << "the check comes before the directory";
    }
  }
}

TEST_F(InstallFlow, VariablesFollowWhatIsTypedAndTheRunEndsOnTheTarget) {
  struct Case {
    std::string source;  // typed at the source prompt
    std::string target;  // typed at the target prompt
    std::string sourceDrive;
    std::string readmeSource;
    std::string targetShown;
    std::string targetPath;
  };
  const std::vector<Case> cases = {
      {"b", "c:\\glimo", "B:", "B:GREADME.1ST", "C:\\GLIMO", "c:\\glimo\\"},
      {"b:", "C:\\Games", "b:", "b:GREADME.1ST", "C:\\GAMES", "C:\\Games\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + c.target);
    PowerOn({});
    dos::MapDrive('B', driveA_);
    MakeDisk();
    keys.Type(c.source.c_str());
    keys.Push({dos::kKeyEnter});
    keys.Type(c.target.c_str());
    keys.Push({dos::kKeyEnter, dos::kKeyEnter, dos::kKeyEnter});
    EXPECT_EQ(RunInstaller(), 0);
    ASSERT_EQ(Outcome().ending, InstallEnding::kCompleted) << Outcome().reason;
    const InstallState& state = Install();
    EXPECT_STREQ(state.sourceTyped, c.source.c_str());
    EXPECT_STREQ(state.sourceDrive, c.sourceDrive.c_str());
    EXPECT_STREQ(state.readmeSource, c.readmeSource.c_str());
    EXPECT_STREQ(state.targetShown, c.targetShown.c_str());
    EXPECT_STREQ(state.targetPath, c.targetPath.c_str());
    EXPECT_STREQ(state.archiveName, "ZUZURI.KVF");
    // The program ends with the target drive current and the install
    // directory its current directory; the source drive is left at its root.
    EXPECT_EQ(dos::CurrentDisk(), 2);
    EXPECT_EQ(CurrentDirectoryOf('C'), c.targetShown);
    EXPECT_EQ(CurrentDirectoryOf('B'), "B:");
  }
}

TEST_F(InstallFlow, InstallErrorScreenBeepsOnceThenClearsTheScreen) {
  MakeDisk();
  RecordingObserver observer;
  keys.Push({dos::kKeyEnter});
  keys.Type("Q:\\GLIMO");
  // Enter at the target prompt, then any key at the error box.
  keys.Push({dos::kKeyEnter, dos::kKeyEnter});
  EXPECT_EQ(RunInstaller(), 1) << "a failure is no success";
  EXPECT_EQ(observer.bells, 1);
  EXPECT_EQ(keys.Pending(), 0u);
  EXPECT_EQ(Outcome().ending, InstallEnding::kFailed);
  EXPECT_EQ(Outcome().reason, "Could not switch to destination drive Q:");
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(Text(row), std::string(80, ' ')) << row;
    EXPECT_EQ(test::Attrs(row, 1, 80), test::Same(0x07, 80)) << row;
  }
}

}  // namespace
}  // namespace glimo::testing
