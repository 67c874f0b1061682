// The plain account of a failed install, in-process where the e2e tests
// cannot reach: a full disk, members the installer does not install, and
// the drive checks.
#include "install/failure_causes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/startup.h"
#include "support/file_size_limit.h"
#include "support/install_machine.h"

namespace glimo::testing {
namespace {

class FailureCauses : public InstallMachineTest {
 protected:
  // A whole run with both defaults; gives the exit code.
  int RunWithDefaults() {
    AcceptDefaults();
    keys.Push({dos::kKeyEnter});  // a spare key, for the error box
    return RunInstaller();
  }
};

TEST_F(FailureCauses, AFullTargetGivesTheBytesNeededAndFree) {
  MakeDisk();
  // Room enough at the check; once the readme is in, 25 bytes are left,
  // and the file size limit makes the member's write come back short.
  dos::SetFreeSpaceSource([this](char) {
    const bool started = fs::exists(driveC_ / "GLIMO" / "GREADME.GDX");
    return dos::DiskFreeSpace{1, static_cast<uint16_t>(started ? 25 : 50000), 1, 65535};
  });
  int code = 0;
  {
    FileSizeLimit limit(30);
    code = RunWithDefaults();
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Outcome().reason, "could not extract GLIMO.EXE from ZUZURI.KVF");
  EXPECT_EQ(Outcome().causes, std::vector<std::string>{"drive C: is full: GLIMO.EXE needs " +
                                                       std::to_string(Content("GLIMO.EXE").size()) +
                                                       " bytes and 25 are free (" +
                                                       (driveC_ / "GLIMO").string() + ")"});
  EXPECT_FALSE(fs::exists(driveC_ / "GLIMO" / "GLIMO.EXE")) << "no half member left";
}

TEST_F(FailureCauses, MembersTheInstallerCannotInstallAreNamed) {
  struct Case {
    std::string name;
    MemberSpec member;
    std::string cause;
  };
  MemberSpec folder = StoredMember("GLIMO.EXE", {});
  folder.method = "-lhd-";
  MemberSpec lh7 = StoredMember("GLIMO.EXE", ToBytes("not an lh7 stream at all"));
  lh7.method = "-lh7-";
  const std::vector<Case> cases = {
      {"folder entry", folder, "GLIMO.EXE in ZUZURI.KVF is a folder entry (-lhd-), not a file"},
      {"unknown method", lh7,
       "GLIMO.EXE in ZUZURI.KVF is packed with the method -lh7-, which the installer cannot "
       "unpack"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PowerOn({});
    fs::remove_all(driveC_ / "GLIMO");
    MakeDisk();
    WriteFile(driveA_ / "ZUZURI.KVF", ArchiveBytes({c.member}));
    EXPECT_EQ(RunWithDefaults(), 1);
    EXPECT_EQ(Outcome().causes, std::vector<std::string>{c.cause});
  }
}

TEST_F(FailureCauses, DriveChecksSayWhatTheDriveIs) {
  StartUp();  // the scratch pool that text expansion takes its buffers from
  const fs::path gone = base_ / "gone";
  dos::MapDrive('D', gone);  // mapped, but its folder is not there
  EXPECT_EQ(TargetDriveCause("D:"), "drive D: is the folder " + gone.string() +
                                        ", which cannot be read: No such file or directory");
  EXPECT_EQ(TargetDriveCause("q:"),
            "drive Q: is not mapped to a folder or a disk image (map it with --drive Q=FOLDER)");
  EXPECT_EQ(TargetDriveCause("\\G"),
            "the target path must begin with a drive letter and a colon, such as C:\\GLIMO");
  EXPECT_EQ(FreeSpaceCause("C:", 1024, 50000),
            "drive C: (" + driveC_.string() +
                ") has 1024 bytes free; the installer asks for at least 50000");
  EXPECT_EQ(DirectoryCause("C:"), "the target path C: names no folder: type one such as C:\\GLIMO");
  EXPECT_EQ(DirectoryCause("C:\\A*B"),
            "the target path C:\\A*B holds a name DOS does not allow (control characters, \" * + "
            ", : ; < = > ? [ ] | or dots only)");
  EXPECT_EQ(DirectoryCause("C:\\NUL"), "the target path C:\\NUL names a DOS device, not a folder");
  WriteFile(driveC_ / "GAMES", ToBytes("a file"));
  EXPECT_EQ(DirectoryCause("C:\\games\\GLIMO"),
            "C:\\GAMES is a file, not a folder (" + (driveC_ / "GAMES").string() + ")");
  for (const std::string& cause :
       {TargetDriveCause(""), FreeSpaceCause("", 0, 50000), DirectoryCause("")}) {
    EXPECT_EQ(cause, "no target path was given: type one such as C:\\GLIMO");
  }
}

TEST_F(FailureCauses, ATargetFolderThatCannotBeWrittenSaysSo) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes every folder";
  MakeDisk();
  fs::permissions(driveC_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(RunWithDefaults(), 1);
  fs::permissions(driveC_, fs::perms::owner_all);
  EXPECT_EQ(Outcome().causes,
            std::vector<std::string>{"the folder C:\\GLIMO could not be made in " +
                                     driveC_.string() + ": Permission denied"});
}

}  // namespace
}  // namespace glimo::testing
