// The host's DOS disk services on real temporary folders: path resolution,
// drives, the directory search and file handles.
#include "dos/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/file_size_limit.h"

namespace glimo::dos {
namespace {

namespace fs = std::filesystem;

// Writes the bytes unchanged in binary mode, creating or truncating the host file, so tests can
// seed drive contents without going through the DOS services.
void WriteHostFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Returns the whole host file as a string, so tests can check contents the DOS services should or
// should not have touched.
std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh drive table over a new temporary folder, removed afterwards.
class DosFilesTest : public ::testing::Test {
 protected:
  // Each test starts from ResetDrives so that mappings, current directories and handles from the
  // previous test do not carry over. mkdtemp fills in the six X characters in place, which is why
  // the pattern is a mutable std::string and base_ is read from it afterwards. C: is mapped onto
  // the "c" folder, which holds Games/ReadMe.Txt in mixed case. The "outside" folder sits beside
  // it as a target that no DOS path should reach.
  void SetUp() override {
    ResetDrives();
    std::string pattern = (fs::temp_directory_path() / "glimo-dos-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    driveC_ = base_ / "c";
    outside_ = base_ / "outside";
    fs::create_directories(driveC_ / "Games");
    fs::create_directories(outside_);
    WriteHostFile(driveC_ / "Games" / "ReadMe.Txt", "hello");
    WriteHostFile(outside_ / "secret.txt", "keep out");
    MapDrive('C', driveC_);
    // Disk numbers count from zero for A:, so 2 makes C: the current drive, and paths without a
    // drive letter resolve on it.
    SelectDisk(2);
  }
  // Permissions are restored first because some tests strip them, and remove_all could not descend
  // into an unreadable folder. The error_code overloads keep cleanup from throwing.
  void TearDown() override {
    ResetDrives();
    std::error_code ec;
    fs::permissions(base_, fs::perms::all, ec);
    fs::remove_all(base_, ec);
  }

  // Canonical form resolves any links in the temporary directory path, so expected values compare
  // equal to the host paths the resolver reports.
  fs::path Root() const { return fs::canonical(driveC_); }

  // base_ is the temporary folder; driveC_ backs C:, and outside_ lies beside it, never under it.
  fs::path base_, driveC_, outside_;
};

// ---- Path resolution ----

struct ResolveCase {
  const char* name;
  const char* dosPath;
  const char* hostBelowRoot;  // expected host path under the drive's folder
  // The DOS form expected back: upper case, backslash separators, and the drive letter always
  // present.
  const char* dos;
  bool exists;
  // exists describes the final name and parentExists the folder holding it, which is what a create
  // needs.
  bool parentExists;
};

// Lets gtest print the DOS path when a parameterised case fails.
std::ostream& operator<<(std::ostream& out, const ResolveCase& c) {
  return out << c.dosPath;
}

class ResolveTest : public DosFilesTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTest, MapsDosPathIntoTheDrive) {
  const ResolveCase& c = GetParam();
  const DosResult<ResolvedPath> r = ResolveDosPath(c.dosPath);
  ASSERT_TRUE(r.ok) << c.dosPath << " error " << r.error;
  // An empty hostBelowRoot stands for the drive root itself, because Root() / "" would add a
  // trailing separator and no longer compare equal.
  const fs::path expected = *c.hostBelowRoot != '\0' ? Root() / c.hostBelowRoot : Root();
  EXPECT_EQ(r.value.host, expected) << c.dosPath;
  EXPECT_EQ(r.value.dos, c.dos) << c.dosPath;
  EXPECT_EQ(r.value.drive, 'C');
  EXPECT_EQ(r.value.exists, c.exists) << c.dosPath;
  EXPECT_EQ(r.value.parentExists, c.parentExists) << c.dosPath;
}

// Existing names keep their host spelling in the expected host path (Games/ReadMe.Txt) whatever
// case was typed, while names that do not exist are upper cased, as NEW.DAT and NOPE/FILE show.
// Two .. steps from the root still leave C:\, so C:\..\..\GAMES is C:\GAMES. The last case shows
// that a host-looking absolute path is read as a DOS path under the drive root.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveTest,
    ::testing::Values(
        ResolveCase{"ExactCase", "C:\\Games\\ReadMe.Txt", "Games/ReadMe.Txt",
                    "C:\\GAMES\\README.TXT", true, true},
        ResolveCase{"AnyCase", "c:\\GAMES\\readme.txt", "Games/ReadMe.Txt", "C:\\GAMES\\README.TXT",
                    true, true},
        ResolveCase{"SlashSeparators", "C:/games/README.TXT", "Games/ReadMe.Txt",
                    "C:\\GAMES\\README.TXT", true, true},
        ResolveCase{"NoDrivePrefix", "\\GAMES\\README.TXT", "Games/ReadMe.Txt",
                    "C:\\GAMES\\README.TXT", true, true},
        ResolveCase{"DoubledSeparators", "C:\\\\GAMES\\\\README.TXT", "Games/ReadMe.Txt",
                    "C:\\GAMES\\README.TXT", true, true},
        ResolveCase{"DotAndDotDot", "C:\\GAMES\\.\\..\\GAMES\\README.TXT", "Games/ReadMe.Txt",
                    "C:\\GAMES\\README.TXT", true, true},
        ResolveCase{"DotDotStaysAtRoot", "C:\\..\\..\\GAMES", "Games", "C:\\GAMES", true, true},
        ResolveCase{"TrailingDotDropped", "C:\\GAMES\\README.TXT.", "Games/ReadMe.Txt",
                    "C:\\GAMES\\README.TXT", true, true},
        ResolveCase{"NewNameUpperCased", "C:\\games\\new.dat", "Games/NEW.DAT",
                    "C:\\GAMES\\NEW.DAT", false, true},
        ResolveCase{"MissingFolder", "C:\\nope\\file", "NOPE/FILE", "C:\\NOPE\\FILE", false, false},
        ResolveCase{"Root", "C:\\", "", "C:\\", true, true},
        ResolveCase{"HostAbsolutePathStaysInside", "C:/etc/passwd", "ETC/PASSWD", "C:\\ETC\\PASSWD",
                    false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case pairs a DOS path with the DOS error code expected when resolution refuses it.
struct ErrorCase {
  const char* name;
  const char* dosPath;
  uint16_t error;
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& c) {
  return out << c.dosPath;
}

class ResolveErrorTest : public DosFilesTest, public ::testing::WithParamInterface<ErrorCase> {};

// An unknown or non-letter drive fails with the invalid-drive code; a bad name fails with path not
// found.
TEST_P(ResolveErrorTest, RefusesWhatDosRefuses) {
  const ErrorCase& c = GetParam();
  const DosResult<ResolvedPath> r = ResolveDosPath(c.dosPath);
  EXPECT_FALSE(r.ok) << c.dosPath;
  EXPECT_EQ(r.error, c.error) << c.dosPath;
}

// Wildcards, colons, plus signs, control characters and all-dot names cannot form a resolvable
// name. A device name such as NUL may end a path but cannot serve as a folder, so C:\NUL\X fails.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveErrorTest,
    ::testing::Values(ErrorCase{"UnmappedDrive", "Q:\\X", kErrorInvalidDrive},
                      ErrorCase{"NotALetter", "1:\\X", kErrorInvalidDrive},
                      ErrorCase{"Wildcard", "C:\\GAMES\\*.TXT", kErrorPathNotFound},
                      ErrorCase{"ColonInName", "C:\\A:B", kErrorPathNotFound},
                      ErrorCase{"PlusInName", "C:\\A+B", kErrorPathNotFound},
                      ErrorCase{"ControlCharacter", "C:\\A\tB", kErrorPathNotFound},
                      ErrorCase{"OnlyDots", "C:\\...", kErrorPathNotFound},
                      ErrorCase{"BelowADevice", "C:\\NUL\\X", kErrorPathNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

// Device names match on the part before the extension, so nul.txt is still the null device.
// parentExists is true because Games exists.
TEST_F(DosFilesTest, DeviceNamesAreDevicesWhateverTheExtension) {
  const DosResult<ResolvedPath> nul = ResolveDosPath("C:\\GAMES\\nul.txt");
  ASSERT_TRUE(nul.ok);
  EXPECT_TRUE(nul.value.device);
  EXPECT_TRUE(nul.value.nullDevice);
  EXPECT_TRUE(nul.value.parentExists);
  const DosResult<ResolvedPath> con = ResolveDosPath("CON");
  ASSERT_TRUE(con.ok);
  EXPECT_TRUE(con.value.device);
  EXPECT_FALSE(con.value.nullDevice);
  // Writing to NUL creates no file.
  const DosResult<uint16_t> handle = CreateFile("C:\\GAMES\\NUL", 0);
  ASSERT_TRUE(handle.ok);
  EXPECT_TRUE(WriteFile(handle.value, "abc", 3).ok);
  EXPECT_TRUE(CloseFile(handle.value));
  EXPECT_FALSE(fs::exists(driveC_ / "Games" / "NUL"));
  EXPECT_FALSE(CreateFile("C:\\CON", 0).ok);
}

// Four links are set up: a folder link and a file link pointing into outside_, a link to a file
// that does not exist there, and a folder link back to Games that stays inside the drive.
TEST_F(DosFilesTest, LinksMayNotLeaveTheDrive) {
  fs::create_directory_symlink(outside_, driveC_ / "out");
  fs::create_symlink(outside_ / "secret.txt", driveC_ / "secret.txt");
  fs::create_symlink(outside_ / "absent.txt", driveC_ / "dangling.txt");
  fs::create_directory_symlink(driveC_ / "Games", driveC_ / "alias");

  // Every link that leads out is refused with access denied at resolution, including the dangling
  // one, whose target would otherwise be created outside.
  for (const char* path :
       {"C:\\OUT\\SECRET.TXT", "C:\\OUT", "C:\\SECRET.TXT", "C:\\DANGLING.TXT"}) {
    const DosResult<ResolvedPath> r = ResolveDosPath(path);
    EXPECT_FALSE(r.ok) << path;
    EXPECT_EQ(r.error, kErrorAccessDenied) << path;
  }
  // Nothing reaches the outside folder through a service either.
  EXPECT_FALSE(OpenFile("C:\\SECRET.TXT", 0).ok);
  EXPECT_FALSE(CreateFile("C:\\SECRET.TXT", 0).ok);
  EXPECT_FALSE(CreateFile("C:\\DANGLING.TXT", 0).ok);
  EXPECT_FALSE(DeleteFile("C:\\SECRET.TXT"));
  EXPECT_FALSE(SetCurrentDirectory("C:\\OUT"));
  // The second search fails because the root's only .TXT names are the two outside links, so the
  // search must skip them rather than report them.
  EXPECT_FALSE(FindFirst("C:\\OUT\\*.*", 7));
  EXPECT_FALSE(FindFirst("C:\\*.TXT", 7));
  // The outside file keeps its content and the dangling target was never created, so the refused
  // calls left the host untouched.
  EXPECT_EQ(ReadHostFile(outside_ / "secret.txt"), "keep out");
  EXPECT_FALSE(fs::exists(outside_ / "absent.txt"));

  // A link that stays inside the drive is an ordinary folder.
  const DosResult<ResolvedPath> alias = ResolveDosPath("C:\\ALIAS\\README.TXT");
  ASSERT_TRUE(alias.ok);
  EXPECT_TRUE(alias.value.exists);
  // Making the inside link the current directory shows that it behaves like any folder.
  ASSERT_TRUE(SetCurrentDirectory("C:\\ALIAS"));
  // .. leaves the link by name, back to the root.
  EXPECT_EQ(ResolveDosPath("..\\GAMES").value.dos, "C:\\GAMES");
}

TEST_F(DosFilesTest, ExactSpellingWinsOverOtherCases) {
  // ReadMe.Txt and README.TXT now both exist. An exact spelling picks its own file; for any other
  // spelling, byte order decides: 'E' (0x45) sorts before 'e' (0x65), so README.TXT wins for
  // readme.txt.
  WriteHostFile(driveC_ / "Games" / "README.TXT", "upper");
  EXPECT_EQ(ResolveDosPath("C:\\GAMES\\ReadMe.Txt").value.host.filename(), "ReadMe.Txt");
  EXPECT_EQ(ResolveDosPath("C:\\GAMES\\README.TXT").value.host.filename(), "README.TXT");
  // Another spelling picks the same one every time: the first in byte order.
  EXPECT_EQ(ResolveDosPath("C:\\GAMES\\readme.txt").value.host.filename(), "README.TXT");
}

// ---- Drives and current directories ----

TEST_F(DosFilesTest, EachDriveKeepsItsOwnCurrentDirectory) {
  // A: gets its own folder with a Sub folder, so that two drives can each hold a current
  // directory.
  const fs::path driveA = base_ / "a";
  fs::create_directories(driveA / "Sub");
  // The lower-case letter still maps A:, as the later A:\FILE results show.
  MapDrive('a', driveA);
  SelectDisk(0);
  ASSERT_EQ(CurrentDisk(), 0);

  // A path with a drive letter changes only that drive's current directory. C:README.TXT then
  // picks it up, while a bare FILE still goes to A:'s root.
  ASSERT_TRUE(SetCurrentDirectory("C:\\GAMES"));
  EXPECT_EQ(CurrentDisk(), 0) << "changing C:'s directory leaves A: current";
  EXPECT_EQ(ResolveDosPath("C:README.TXT").value.dos, "C:\\GAMES\\README.TXT");
  EXPECT_EQ(ResolveDosPath("FILE").value.dos, "A:\\FILE");

  // A relative path changes the current drive's directory, here A:'s, and matches Sub whatever its
  // case.
  ASSERT_TRUE(SetCurrentDirectory("sub"));
  EXPECT_EQ(ResolveDosPath("FILE").value.dos, "A:\\SUB\\FILE");
  // Switching back to C: shows that each drive kept its own directory: C:\GAMES and A:\SUB.
  SelectDisk(2);
  EXPECT_EQ(ResolveDosPath("README.TXT").value.dos, "C:\\GAMES\\README.TXT");
  EXPECT_EQ(ResolveDosPath("A:FILE").value.dos, "A:\\SUB\\FILE");

  // Refused changes, including the empty path below, leave C:'s current directory at GAMES, as the
  // repeated C:X lookups check.
  EXPECT_FALSE(SetCurrentDirectory("C:\\NOPE"));
  EXPECT_FALSE(SetCurrentDirectory("C:\\GAMES\\README.TXT")) << "a file is no directory";
  EXPECT_EQ(ResolveDosPath("C:X").value.dos, "C:\\GAMES\\X");
  EXPECT_FALSE(SetCurrentDirectory("")) << "an empty path is not found, as under DOS";
  EXPECT_EQ(ResolveDosPath("C:X").value.dos, "C:\\GAMES\\X");
}

// Numbers 25 and 200 name no mapped drive, so the current disk stays 2; ResetDrives also puts it
// back to 0.
TEST_F(DosFilesTest, SelectDiskIgnoresDrivesThatDoNotExist) {
  SelectDisk(25);
  EXPECT_EQ(CurrentDisk(), 2);
  SelectDisk(200);
  EXPECT_EQ(CurrentDisk(), 2);
  ResetDrives();
  EXPECT_EQ(CurrentDisk(), 0) << "a fresh machine starts on A:";
}

// CreateDirectory stores a new name upper cased and refuses a name already present in any case, a
// file, or a missing parent. The last step shows that a relative name resolves against the current
// directory C:\GLIMO.
TEST_F(DosFilesTest, CreateDirectoryMakesNewNamesOnly) {
  EXPECT_TRUE(CreateDirectory("C:\\glimo"));
  EXPECT_TRUE(fs::is_directory(driveC_ / "GLIMO")) << "stored as DOS stores it";
  EXPECT_FALSE(CreateDirectory("C:\\GLIMO"));
  EXPECT_FALSE(CreateDirectory("C:\\games")) << "exists in another case";
  EXPECT_FALSE(CreateDirectory("C:\\GAMES\\README.TXT"));
  EXPECT_FALSE(CreateDirectory("C:\\NOPE\\DEEP")) << "DOS makes one level at a time";
  EXPECT_EQ(LastHostErrno(), 0) << "refused before the host was asked";
  EXPECT_FALSE(CreateDirectory("")) << "an empty path is not found, as under DOS";
  EXPECT_TRUE(SetCurrentDirectory("C:\\GLIMO"));
  EXPECT_TRUE(CreateDirectory("DATA"));
  EXPECT_TRUE(fs::is_directory(driveC_ / "GLIMO" / "DATA"));
}

// A name typed on the PC's code page (82h is é) is a UTF-8 name on the
// host, and the directory search gives the host's names back in code page
// 437; a host name the code page cannot spell is not found.
TEST_F(DosFilesTest, NamesInThePcsCodePageAreUtf8OnTheHost) {
  // The search record is written to whatever buffer is set as the disk transfer address, so it
  // must be set before the FindFirst calls below.
  uint8_t record[kSearchRecordSize];
  SetDiskTransferAddress(record);
  EXPECT_TRUE(CreateDirectory("C:\\CAF\x82"));
  EXPECT_TRUE(fs::is_directory(driveC_ / "CAF\xC3\xA9"));
  WriteHostFile(driveC_ / "CAF\xC3\xA9" / "\xE2\x82\xAC.TXT", "euro");  // no euro in 437
  // The folder holds only a host file whose name has no code page 437 form, so the search finds
  // nothing.
  EXPECT_FALSE(FindFirst("C:\\CAF\x82\\*.TXT", 0)) << "a name DOS cannot spell";

  // The created name appears on the host in its UTF-8 form, while searches return the code page
  // bytes at offset 30 of the record.
  const DosResult<uint16_t> created = CreateFile("C:\\CAF\x82\\\x9B.TXT", 0);
  ASSERT_TRUE(created.ok);
  CloseFile(created.value);
  EXPECT_TRUE(fs::exists(driveC_ / "CAF\xC3\xA9" / "\xC2\xA2.TXT"));
  ASSERT_TRUE(FindFirst("C:\\CAF?", kAttrDirectory));
  EXPECT_STREQ(reinterpret_cast<const char*>(record + 30), "CAF\x82");
  ASSERT_TRUE(FindFirst("C:\\CAF\x82\\*.TXT", 0));
  EXPECT_STREQ(reinterpret_cast<const char*>(record + 30), "\x9B.TXT");
  // A lower-case spelling of the same name finds the existing file. The DOS form is upper cased
  // around the non-ASCII bytes, which come back unchanged.
  const DosResult<ResolvedPath> resolved = ResolveDosPath("c:\\caf\x82\\\x9B.txt");
  ASSERT_TRUE(resolved.ok);
  EXPECT_TRUE(resolved.value.exists);
  EXPECT_EQ(resolved.value.dos, "C:\\CAF\x82\\\x9B.TXT");
}

// Counts calls into the critical error handler; as a global, it is reset by the test that installs
// the handler.
uint8_t g_handlerCalls = 0;
uint8_t CountingHandler() {
  ++g_handlerCalls;
  return 0;
}

// GetDiskFreeSpace numbers drives from 1 for A:, with 0 for the current drive, and reports 0xFFFF
// sectors per cluster for a drive it cannot serve. An unmapped drive fails without calling the
// handler. A mapped drive whose folder is missing, or is a file, is not ready and calls it.
TEST_F(DosFilesTest, DriveReadinessAndCriticalErrors) {
  g_handlerCalls = 0;
  SetCriticalErrorVector(CountingHandler);

  EXPECT_EQ(GetDiskFreeSpace(4).sectorsPerCluster, 0xFFFF) << "D: is not mapped";
  EXPECT_EQ(g_handlerCalls, 0) << "a missing drive is no critical error";
  EXPECT_NE(GetDiskFreeSpace(3).sectorsPerCluster, 0) << "C: is ready";
  EXPECT_NE(GetDiskFreeSpace(0).sectorsPerCluster, 0xFFFF) << "the current drive, C:";

  MapDrive('E', base_ / "gone");  // a folder that does not exist: no disk in the drive
  EXPECT_EQ(GetDiskFreeSpace(5).sectorsPerCluster, 0xFFFF);
  EXPECT_EQ(g_handlerCalls, 1);
  // Worked count: the free-space query on E: is call one, the two ResolveDosPath calls on E: make
  // three, and the query on F: makes four.
  EXPECT_FALSE(ResolveDosPath("E:\\X").ok);
  EXPECT_EQ(ResolveDosPath("E:\\X").error, kErrorNotReady);
  MapDrive('F', driveC_ / "Games" / "ReadMe.Txt");  // a file is no folder
  EXPECT_EQ(GetDiskFreeSpace(6).sectorsPerCluster, 0xFFFF);
  EXPECT_EQ(g_handlerCalls, 4) << "every access to a drive that is not ready asks the handler";
  // Disk number 4 here is E:, mapped but not ready.
  SelectDisk(4);
  EXPECT_EQ(CurrentDisk(), 4) << "selecting needs no disk";

  // Passing nullptr restores the default handler rather than leaving none installed.
  SetCriticalErrorVector(nullptr);
  EXPECT_EQ(GetCriticalErrorVector(), &DefaultCriticalErrorHandler);
}

// As root the folder stays readable, so C: cannot be made unready and the test is skipped. Owner
// permissions are restored so the check passes again.
TEST_F(DosFilesTest, UnreadableFolderIsNotReady) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fs::permissions(driveC_, fs::perms::none);
  EXPECT_EQ(GetDiskFreeSpace(3).sectorsPerCluster, 0xFFFF);
  fs::permissions(driveC_, fs::perms::owner_all);
  EXPECT_NE(GetDiskFreeSpace(3).sectorsPerCluster, 0xFFFF);
}

// The true argument makes the folder, with its missing parents, appear on first use; the
// free-space query is that first use.
TEST_F(DosFilesTest, FolderCreatedWhenFirstNeeded) {
  const fs::path later = base_ / "share" / "glimo-install" / "C";
  MapDrive('D', later, true);
  EXPECT_FALSE(fs::exists(later)) << "mapping alone creates nothing";
  EXPECT_NE(GetDiskFreeSpace(4).sectorsPerCluster, 0xFFFF);
  EXPECT_TRUE(fs::is_directory(later));
}

// The replaced source would answer for any letter, but D: is unmapped, so its query still reports
// 0xFFFF.
TEST_F(DosFilesTest, FreeSpaceSourceCanBeReplaced) {
  SetFreeSpaceSource([](char letter) {
    return letter == 'C' ? DiskFreeSpace{4, 100, 512, 1000} : DiskFreeSpace{1, 1, 1, 1};
  });
  const DiskFreeSpace c = GetDiskFreeSpace(3);
  EXPECT_EQ(c.sectorsPerCluster, 4);
  EXPECT_EQ(c.freeClusters, 100);
  EXPECT_EQ(c.bytesPerSector, 512);
  EXPECT_EQ(GetDiskFreeSpace(4).sectorsPerCluster, 0xFFFF) << "the source only serves ready drives";
}

// freeBytes and totalBytes go in; the expected sectors per cluster and free cluster count are what
// PresentFreeSpace should report.
struct PresentCase {
  const char* name;
  uint64_t freeBytes;
  uint64_t totalBytes;
  uint16_t sectorsPerCluster;
  uint16_t freeClusters;
};

std::ostream& operator<<(std::ostream& out, const PresentCase& c) {
  return out << c.freeBytes << " free of " << c.totalBytes;
}

class PresentFreeSpaceTest : public ::testing::TestWithParam<PresentCase> {};

// Two properties hold for every case: the space shown, clusters times cluster size, never exceeds
// the real free bytes, and one cluster stays below 65536 bytes.
TEST_P(PresentFreeSpaceTest, FitsSixteenBitsAndNeverOverstates) {
  const PresentCase& c = GetParam();
  const DiskFreeSpace space = PresentFreeSpace(c.freeBytes, c.totalBytes);
  EXPECT_EQ(space.bytesPerSector, 512);
  EXPECT_EQ(space.sectorsPerCluster, c.sectorsPerCluster);
  EXPECT_EQ(space.freeClusters, c.freeClusters);
  const uint64_t shown =
      uint64_t{space.sectorsPerCluster} * space.bytesPerSector * space.freeClusters;
  EXPECT_LE(shown, c.freeBytes);
  EXPECT_LT(uint32_t(space.sectorsPerCluster) * space.bytesPerSector, 65536u)
      << "bytes per cluster must survive 16-bit arithmetic";
}

// Worked numbers: 50000 free bytes in 512-byte clusters is 97.66, rounded down to 97, which shows
// 49664. Four sectors make 2048-byte clusters, so 50 MiB, 52428800 bytes, is 25600 of them.
// Sixty-four sectors make 32768 bytes, the largest power of two that still passes the 65536 check;
// 100 GiB would be 3276800 such clusters and is capped at 65535.
INSTANTIATE_TEST_SUITE_P(
    Disks, PresentFreeSpaceTest,
    ::testing::Values(PresentCase{"Empty", 0, 1 << 20, 1, 0},
                      PresentCase{"SmallDisk", 50000, 1 << 20, 1, 97},
                      PresentCase{"FloppySized", 1457664, 1474560, 1, 2847},
                      PresentCase{"HundredMegabytes", 50u << 20, 100u << 20, 4, 25600},
                      PresentCase{"HugeDiskCapped", 100ull << 30, 200ull << 30, 64, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The directory search ----

struct PatternCase {
  const char* name;
  const char* pattern;
  bool matches;
};

// Each parameter pairs a file name with a pattern and the expected result, so one name can be
// tried against several patterns.
class DosPatternTest : public ::testing::TestWithParam<std::pair<const char*, PatternCase>> {};

TEST_P(DosPatternTest, FollowsDosWildcards) {
  const auto& [file, c] = GetParam();
  EXPECT_EQ(MatchesDosPattern(file, c.pattern), c.matches) << file << " vs " << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Wildcards, DosPatternTest,
    ::testing::Values(std::pair{"GREADME.1ST", PatternCase{"StarDotStar", "*.*", true}},
                      std::pair{"GREADME.1ST",
                                PatternCase{"StarAloneNeedsNoExtension", "*", false}},
                      std::pair{"DATA", PatternCase{"StarAloneFindsBareName", "*", true}},
                      std::pair{"DATA", PatternCase{"StarDotStarFindsBareName", "*.*", true}},
                      std::pair{"GREADME.1ST", PatternCase{"AnyCase", "g*.1st", true}},
                      std::pair{"GREADME.1ST", PatternCase{"ShortExtension", "GREADME.1S", false}},
                      std::pair{"GREADME.1ST", PatternCase{"QuestionMark", "GREADME.1S?", true}},
                      std::pair{"AB", PatternCase{"QuestionMatchesPadding", "AB??", true}},
                      std::pair{"AC", PatternCase{"QuestionNeedsACharacterMidway", "A?C", false}},
                      std::pair{"ABC.TXT", PatternCase{"ExtensionTooLong", "A*.T?", false}},
                      std::pair{"ABC.TX", PatternCase{"ExtensionFits", "A*.T?", true}},
                      std::pair{"ABC.TXT", PatternCase{"AfterStarIgnored", "*X.TXT", true}},
                      std::pair{"README", PatternCase{"EmptyExtension", "README.", true}},
                      std::pair{".profile", PatternCase{"DotFileByStarDotStar", "*.*", true}}),
    [](const auto& info) { return std::string(info.param.second.name); });

// The root now also holds .hidden and the empty folder Sub beside Games.
TEST_F(DosFilesTest, SearchHonoursAttributeMasks) {
  WriteHostFile(driveC_ / ".hidden", "h");
  fs::create_directory(driveC_ / "Sub");
  struct Case {
    const char* pattern;
    uint8_t mask;
    bool found;
  };
  // By the DOS attribute bit values, mask 7 asks for read-only, hidden and system entries and mask
  // 4 for system only. The .hidden cases show that a leading dot counts as hidden. Folders appear
  // only when kAttrDirectory is in the mask, and C:\* finds nothing at mask 7 because the root's
  // only extension-less names are folders. NUL is found in any existing folder, even at mask 0,
  // and an empty final name matches nothing.
  const Case cases[] = {
      {"C:\\GAMES\\README.TXT", 7, true},
      {"C:\\games\\readme.txt", 4, true},
      {"C:\\GAMES\\*.TXT", 7, true},
      {"C:\\GAMES\\*.DOC", 7, false},
      {"C:\\GAMES", 7, false},
      {"C:\\SUB", 4, false},
      {"C:\\SUB", kAttrDirectory, true},
      {"C:\\*", 7, false},
      {"C:\\.HIDDEN", 7, true},
      {"C:\\.hidden", 4, false},
      {"C:\\*.*", 4, false},
      {"C:\\*.*", 6, true},
      {"C:\\GAMES\\NUL", 4, true},
      {"C:\\GAMES\\nul", 0, true},
      {"C:\\NOPE\\NUL", 4, false},
      {"C:\\NOPE\\*.*", 7, false},
      {"C:\\", 7, false},
      {"C:\\GAMES\\", 7, false},
      {"Q:\\*.*", 7, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindFirst(c.pattern, c.mask), c.found) << c.pattern << " mask " << int(c.mask);
  }
}

// One byte more than the record is filled with 0xEE, so a write past kSearchRecordSize would show
// in the last byte.
TEST_F(DosFilesTest, SearchFillsTheRecord) {
  uint8_t record[kSearchRecordSize + 1];
  std::memset(record, 0xEE, sizeof record);
  SetDiskTransferAddress(record);
  ASSERT_TRUE(FindFirst("C:\\GAMES\\R*.*", 7));
  // Offset 21 holds the attribute byte, 26 and 27 the low word of the size in little-endian order,
  // and 30 the name as a NUL-terminated string.
  EXPECT_EQ(record[21], kAttrArchive);
  EXPECT_EQ(record[26] | (record[27] << 8), 5) << "size of ReadMe.Txt";
  EXPECT_STREQ(reinterpret_cast<char*>(record + 30), "README.TXT");
  EXPECT_EQ(record[kSearchRecordSize], 0xEE) << "nothing past the 43 bytes";
}

// ---- File handles ----

TEST_F(DosFilesTest, HandlesCreateWriteSeekRead) {
  // The first handle given out is kFirstFileHandle, since lower numbers are reserved, and the new
  // name is stored upper cased on the host.
  const DosResult<uint16_t> created = CreateFile("C:\\GAMES\\new.bin", 0);
  ASSERT_TRUE(created.ok);
  EXPECT_EQ(created.value, kFirstFileHandle);
  EXPECT_TRUE(fs::exists(driveC_ / "Games" / "NEW.BIN"));
  EXPECT_EQ(WriteFile(created.value, "0123456789", 10).value, 10);
  EXPECT_EQ(WriteFile(created.value, "", 0).value, 0);
  // Origin 2 counts from the end and origin 1 from the current position. Moving back 4 from 10
  // gives 6, so a 16-byte read returns the 4 bytes 6789, and the next read returns 0.
  EXPECT_EQ(MoveFilePointer(created.value, 0, 2).value, 10u);
  EXPECT_EQ(MoveFilePointer(created.value, -4, 1).value, 6u);
  char buffer[16] = {};
  EXPECT_EQ(ReadFile(created.value, buffer, 16).value, 4);
  EXPECT_STREQ(buffer, "6789");
  EXPECT_EQ(ReadFile(created.value, buffer, 16).value, 0) << "at the end";
  // Moving 100 back from position 10 would go before the start, so the call fails.
  EXPECT_FALSE(MoveFilePointer(created.value, -100, 1).ok);
  EXPECT_TRUE(CloseFile(created.value));
  // Once closed, the number is no longer a handle: a second close fails and a read reports invalid
  // handle.
  EXPECT_FALSE(CloseFile(created.value));
  EXPECT_EQ(ReadFile(created.value, buffer, 1).error, kErrorInvalidHandle);

  // Access mode 0 opens for reading only and 1 for writing only; each refuses the other direction.
  const DosResult<uint16_t> reader = OpenFile("c:\\games\\NEW.BIN", 0);
  ASSERT_TRUE(reader.ok);
  EXPECT_FALSE(WriteFile(reader.value, "x", 1).ok) << "opened for reading";
  EXPECT_TRUE(CloseFile(reader.value));
  const DosResult<uint16_t> writer = OpenFile("C:\\GAMES\\NEW.BIN", 1);
  ASSERT_TRUE(writer.ok);
  EXPECT_FALSE(ReadFile(writer.value, buffer, 1).ok) << "opened for writing";
  EXPECT_TRUE(CloseFile(writer.value));

  // Create truncates what was there.
  const DosResult<uint16_t> again = CreateFile("C:\\GAMES\\NEW.BIN", 0);
  ASSERT_TRUE(again.ok);
  EXPECT_TRUE(CloseFile(again.value));
  EXPECT_EQ(fs::file_size(driveC_ / "Games" / "NEW.BIN"), 0u);
  EXPECT_TRUE(DeleteFile("C:\\GAMES\\NEW.BIN"));
  EXPECT_FALSE(fs::exists(driveC_ / "Games" / "NEW.BIN"));
  // Every handle opened in this test has been closed, so none remain counted.
  EXPECT_EQ(OpenHandleCount(), 0);
}

// A hard link in the target's place leads to a file elsewhere: create
// replaces the name with a new file, so the other name keeps its data.
TEST_F(DosFilesTest, CreateReplacesTheNameNotTheFileBehindIt) {
  // The hard link makes GLIMO.EXE and the outside file one file with two names.
  const fs::path link = driveC_ / "Games" / "GLIMO.EXE";
  fs::create_hard_link(outside_ / "secret.txt", link);
  const DosResult<uint16_t> created = CreateFile("C:\\GAMES\\GLIMO.EXE", 0);
  ASSERT_TRUE(created.ok);
  EXPECT_EQ(fs::file_size(link), 0u) << "the name holds an empty file at once, as under DOS";
  EXPECT_EQ(WriteFile(created.value, "new", 3).value, 3);
  EXPECT_TRUE(CloseFile(created.value));
  // The name now holds the new data, while the outside name keeps its old data and is back to one
  // link. So create made a new file under the name instead of truncating the shared one.
  EXPECT_EQ(ReadHostFile(link), "new");
  EXPECT_EQ(ReadHostFile(outside_ / "secret.txt"), "keep out");
  EXPECT_EQ(fs::hard_link_count(outside_ / "secret.txt"), 1u);
  // Listing Games checks that create left no extra names behind in the folder.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(driveC_ / "Games")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"GLIMO.EXE", "ReadMe.Txt"})) << "nothing left beside";
}

// A missing file in an existing folder is file not found, while a missing folder is path not
// found. Opening or creating a folder is access denied, and access mode 3 is invalid.
TEST_F(DosFilesTest, OpenErrors) {
  EXPECT_EQ(OpenFile("C:\\GAMES\\MISSING", 0).error, kErrorFileNotFound);
  EXPECT_EQ(OpenFile("C:\\NOPE\\MISSING", 0).error, kErrorPathNotFound);
  EXPECT_EQ(OpenFile("C:\\GAMES", 0).error, kErrorAccessDenied);
  EXPECT_EQ(OpenFile("C:\\GAMES\\README.TXT", 3).error, kErrorInvalidAccess);
  EXPECT_EQ(CreateFile("C:\\NOPE\\NEW", 0).error, kErrorPathNotFound);
  EXPECT_EQ(CreateFile("C:\\GAMES", 0).error, kErrorAccessDenied);
  EXPECT_FALSE(DeleteFile("C:\\GAMES"));
  EXPECT_FALSE(DeleteFile("C:\\GAMES\\MISSING"));
  EXPECT_EQ(OpenHandleCount(), 0);
}

// With write permission removed on the host, opening for writing or for both directions, create
// and delete are all refused, and the content stays. Reading still works, and the search reports
// kAttrReadOnly beside kAttrArchive.
TEST_F(DosFilesTest, ReadOnlyFilesAreKept) {
  const fs::path file = driveC_ / "Games" / "ReadMe.Txt";
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(OpenFile("C:\\GAMES\\README.TXT", 1).error, kErrorAccessDenied);
  EXPECT_EQ(OpenFile("C:\\GAMES\\README.TXT", 2).error, kErrorAccessDenied);
  EXPECT_EQ(CreateFile("C:\\GAMES\\README.TXT", 0).error, kErrorAccessDenied);
  EXPECT_FALSE(DeleteFile("C:\\GAMES\\README.TXT"));
  EXPECT_EQ(ReadHostFile(file), "hello");
  const DosResult<uint16_t> reader = OpenFile("C:\\GAMES\\README.TXT", 0);
  ASSERT_TRUE(reader.ok);
  CloseFile(reader.value);

  uint8_t record[kSearchRecordSize];
  SetDiskTransferAddress(record);
  ASSERT_TRUE(FindFirst("C:\\GAMES\\README.TXT", 0));
  EXPECT_EQ(record[21], kAttrArchive | kAttrReadOnly);
}

// Handles run from kFirstFileHandle up to kHandleCount - 1, each open taking the next one in
// order. Once all are taken, both open and create fail with too many open files.
TEST_F(DosFilesTest, FifteenFilesAtOnceAsUnderDos) {
  std::vector<uint16_t> handles;
  for (int i = kFirstFileHandle; i < kHandleCount; ++i) {
    const DosResult<uint16_t> h = OpenFile("C:\\GAMES\\README.TXT", 0);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.value, i);
    handles.push_back(h.value);
  }
  EXPECT_EQ(OpenFile("C:\\GAMES\\README.TXT", 0).error, kErrorTooManyOpenFiles);
  EXPECT_EQ(CreateFile("C:\\GAMES\\MORE", 0).error, kErrorTooManyOpenFiles);
  EXPECT_FALSE(fs::exists(driveC_ / "Games" / "MORE")) << "refused before creating";
  // Closing the fourth handle and opening again returns that same number, the lowest free one.
  CloseFile(handles[3]);
  EXPECT_EQ(OpenFile("C:\\GAMES\\README.TXT", 0).value, handles[3]) << "the lowest free handle";
  // Numbers below kFirstFileHandle are reserved and cannot be closed through CloseFile.
  for (uint16_t reserved = 0; reserved < kFirstFileHandle; ++reserved) {
    EXPECT_FALSE(CloseFile(reserved));
  }
  // ResetDrives closes the remaining handles, so the count drops to zero.
  ResetDrives();
  EXPECT_EQ(OpenHandleCount(), 0);
}

using testing::FileSizeLimit;

// The 10000-byte limit lasts only for the inner block. The first 16384-byte write stores 10000
// bytes and reports success with that count and kErrorDiskFull. The second, already at the limit,
// writes 0 with the same error.
TEST_F(DosFilesTest, FullDiskIsAShortWrite) {
  const DosResult<uint16_t> h = CreateFile("C:\\FULL.BIN", 0);
  ASSERT_TRUE(h.ok);
  const std::vector<char> block(16384, 'x');
  DosResult<uint16_t> first, second;
  {
    FileSizeLimit limit(10000);
    first = WriteFile(h.value, block.data(), 16384);
    second = WriteFile(h.value, block.data(), 16384);
  }
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.value, 10000);
  EXPECT_EQ(first.error, kErrorDiskFull);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.value, 0);
  EXPECT_EQ(second.error, kErrorDiskFull);
  EXPECT_EQ(LastHostErrno(), EFBIG) << "kept for the account of the failure";
  CloseFile(h.value);
  EXPECT_EQ(fs::file_size(driveC_ / "FULL.BIN"), 10000u);
}

// ---- Date and time stamps ----

TEST(FileStampTest, ConvertsLocalTimeAndClamps) {
  // The time word packs hours from bit 11, minutes from bit 5, and halved seconds in the low 5
  // bits, so 15 there means 30 seconds. The date word packs years since 1980 from bit 9 (14 for
  // 1994), the month from bit 5, and the day in the low bits.
  const FileStamp stamp{(13 << 11) | (45 << 5) | 15, ((1994 - 1980) << 9) | (6 << 5) | 15};
  const std::time_t time = TimeFromStamp(stamp);
  std::tm local{};
  localtime_r(&time, &local);
  EXPECT_EQ(local.tm_year + 1900, 1994);
  EXPECT_EQ(local.tm_mon + 1, 6);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_min, 45);
  EXPECT_EQ(local.tm_sec, 30);
  // The round trip gives back the same words, and 31 seconds also halves to 15, so odd seconds are
  // lost.
  EXPECT_EQ(StampFromTime(time).time, stamp.time);
  EXPECT_EQ(StampFromTime(time).date, stamp.date);
  EXPECT_EQ(StampFromTime(time + 1).time, stamp.time) << "DOS keeps even seconds";

  // Times before 1980 clamp to the earliest stamp: year offset 0, month 1, day 1, at midnight.
  const FileStamp early = StampFromTime(0);  // 1970, before DOS dates begin
  EXPECT_EQ(early.date, (1 << 5) | 1);
  EXPECT_EQ(early.time, 0);
}

// The date word (15 << 9) | (3 << 5) | 2 is 2 March 1995, and the time word is 09:30:14. utimensat
// sets both the access and modification times of the host file to that moment.
TEST_F(DosFilesTest, StampGoesFromHandleToHandle) {
  const fs::path source = driveC_ / "Games" / "ReadMe.Txt";
  const std::time_t when = TimeFromStamp({(9 << 11) | (30 << 5) | 7, (15 << 9) | (3 << 5) | 2});
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

  const DosResult<uint16_t> in = OpenFile("C:\\GAMES\\README.TXT", 0);
  const DosResult<uint16_t> out = CreateFile("C:\\COPY.TXT", 0);
  // The stamp is read from one open handle and applied to another. The copy's modification time is
  // checked only after both closes, so it shows that closing did not replace it.
  ASSERT_TRUE(in.ok && out.ok);
  const DosResult<FileStamp> stamp = GetFileDateTime(in.value);
  ASSERT_TRUE(stamp.ok);
  EXPECT_EQ(stamp.value.date, (15 << 9) | (3 << 5) | 2);
  EXPECT_TRUE(SetFileDateTime(out.value, stamp.value));
  CloseFile(in.value);
  CloseFile(out.value);
  struct stat info;
  ASSERT_EQ(stat((driveC_ / "COPY.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, when);
}

}  // namespace
}  // namespace glimo::dos
