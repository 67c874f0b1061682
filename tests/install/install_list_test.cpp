// The walk over the install list in-process: the progress boxes of the
// standard list, directory directives, and how each form of entry is told
// apart.
#include "install/install_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/install_machine.h"

namespace glimo::testing {
namespace {

class InstallListWalk : public InstallMachineTest {};

TEST_F(InstallListWalk, StandardListShowsOneFreshProgressBoxPerMemberInOrder) {
  MakeDisk();
  RecordingObserver observer;
  std::vector<std::string> shown;
  std::vector<uint8_t> currentDrives;
  // Files are read and written while a member is extracted: what the box
  // says then, and which drive is current.
  observer.onBusy = [&] {
    if (test::Text(18, 12, 22) != "Extracting ") return;
    const std::string line = test::Text(18, 12, 68);
    if (shown.empty() || shown.back() != line) {
      shown.push_back(line);
      currentDrives.push_back(dos::CurrentDisk());
    }
  };
  AcceptDefaults();
  EXPECT_EQ(RunInstaller(), 0);
  EXPECT_EQ(Outcome().ending, InstallEnding::kCompleted);
  std::vector<std::string> expected;
  for (const std::string& name : kInstallMembers) {
    // Each box is drawn afresh: nothing of a longer name before it is left.
    const std::string line = "Extracting " + name;
    expected.push_back(line + std::string(57 - line.size(), ' '));
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(currentDrives, std::vector<uint8_t>(kInstallMembers.size(), 0))
      << "the archive is read from the source drive";
}

TEST_F(InstallListWalk, MakedirCreatesDirectoriesOnTheTargetAndTheWalkGoesOn) {
  MakeDisk();
  UseInstallList({"CHANGEDISK 1", "MAKEDIR SAVES", "GLIMO.EXE", "MAKEDIR \\SHARED", "MAKEDIR SAVES",
                  "GLIMO.RSC", ""});
  AcceptDefaults();
  EXPECT_EQ(RunInstaller(), 0);
  EXPECT_EQ(Outcome().ending, InstallEnding::kCompleted) << Outcome().reason;
  // A relative name lands in the install directory, the target drive's
  // current directory; one that exists already passes silently.
  EXPECT_TRUE(fs::is_directory(driveC_ / "GLIMO" / "SAVES"));
  EXPECT_TRUE(fs::is_directory(driveC_ / "SHARED"));
  // After each directive the source drive is current again, so the next
  // member is found in its archive.
  EXPECT_TRUE(Installed(driveC_ / "GLIMO", "GLIMO.EXE"));
  EXPECT_TRUE(Installed(driveC_ / "GLIMO", "GLIMO.RSC"));
  EXPECT_FALSE(fs::exists(driveA_ / "SAVES"));
}

TEST_F(InstallListWalk, EntryFormsAreToldApartByCaseSensitiveSubstrings) {
  struct Case {
    std::string name;
    std::vector<std::string> entries;
    bool completes;
    std::vector<std::string> installed;  // members in C:\GLIMO afterwards
    std::string absentDirectory;         // must not be created in C:\GLIMO
  };
  std::vector<std::string> fullList(kInstallListEntries, "CHANGEDISK 1");
  fullList.back() = "GLIMO.EXE";
  const std::vector<Case> cases = {
      {"lower-case directive is a member name", {"makedir LOW", ""}, false, {}, "LOW"},
      {"disk change wins over directory",
       {"CHANGEDISK MAKEDIR X", "GLIMO.EXE", ""},
       true,
       {"GLIMO.EXE"},
       "X"},
      {"directive word anywhere in the entry",
       {"GLIMO.RSC", "NO CHANGEDISK", ""},
       true,
       {"GLIMO.RSC"},
       ""},
      {"entry that expands to nothing ends the list", {"%3", "GLIMO.EXE", ""}, true, {}, ""},
      {"walk stops at the first empty entry",
       {"GLIMO.EXE", "", "GLIMO.RSC"},
       true,
       {"GLIMO.EXE"},
       ""},
      {"list without its end stops at entry 475", fullList, true, {"GLIMO.EXE"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PowerOn({});
    fs::remove_all(driveC_ / "GLIMO");
    MakeDisk();
    UseInstallList(c.entries);
    AcceptDefaults();
    EXPECT_EQ(RunInstaller(), c.completes ? 0 : 1);
    EXPECT_EQ(Outcome().ending, c.completes ? InstallEnding::kCompleted : InstallEnding::kFailed);
    for (const std::string& name : kInstallMembers) {
      const bool wanted =
          std::find(c.installed.begin(), c.installed.end(), name) != c.installed.end();
      EXPECT_EQ(Installed(driveC_ / "GLIMO", name), wanted) << name;
    }
    if (!c.absentDirectory.empty()) {
      EXPECT_FALSE(fs::exists(driveC_ / "GLIMO" / c.absentDirectory));
    }
  }
}

}  // namespace
}  // namespace glimo::testing
