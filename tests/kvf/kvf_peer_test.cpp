// kvf against an independent LHA reader: archives made by jlha at every
// header level and method it writes (their files checked against bsdtar
// and 7zz too), and archives of the forms other
// archivers write (levels 0 to 3 with their extended headers, Mac members,
// names from the root, links, a self-extracting program), are extracted by
// lhasa and by kvf; both must give the same files, byte for byte, with the
// same times (names compared without case: lhasa lower-cases DOS names).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/lha_writer.h"
#include "support/process_runner.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using testing::LhaBytes;
using testing::LhaMember;
using testing::LhaText;
using testing::ToolRun;

// 2020-05-06 07:08:10 UTC, an even second that a DOS stamp holds exactly.
constexpr time_t kFileTime = 1588748890;

struct Entry {
  char type = 'f';      // f file, d folder, l link
  std::string content;  // a file's bytes, a link's target
  time_t mtime = 0;     // files only
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* out) {
  *out << e.type << " " << e.content.size() << " bytes, time " << e.mtime;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::map<std::string, Entry> Scan(const fs::path& root) {
  std::map<std::string, Entry> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    Entry entry;
    const fs::path& path = it->path();
    if (fs::is_symlink(path)) {
      entry.type = 'l';
      entry.content = fs::read_symlink(path).string();
    } else if (fs::is_directory(path)) {
      entry.type = 'd';
    } else {
      entry.content = testing::Slurp(path);
      struct stat info;
      if (::lstat(path.c_str(), &info) == 0) entry.mtime = info.st_mtime;
    }
    tree[Lower(fs::relative(path, root).string())] = entry;
  }
  return tree;
}

std::string Text(size_t size, unsigned start) {
  static const char* kWords[] = {"the ",    "archive ", "member ", "header ", "level ",
                                 "window ", "\n",       "of ",     "LHA ",    "folder "};
  std::string text;
  unsigned state = start;
  while (text.size() < size) {
    state = state * 1103515245 + 12345;
    text += kWords[(state >> 16) % 10];
  }
  text.resize(size);
  return text;
}

std::string Noise(size_t size, unsigned start) {
  std::string bytes(size, 0);
  unsigned state = start;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

LhaMember Make(int level, const std::string& name, const LhaBytes& data,
               const std::string& directory = "", const std::string& method = "-lh0-") {
  LhaMember member;
  member.level = level;
  member.name = name;
  member.data = data;
  member.directory = directory;
  member.method = method;
  return member;
}

class KvfPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "glimo-peer-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    // The tree jlha packs: text that reaches far back (the larger windows
    // matter), noise, an empty file, nested and empty folders.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Readme.TXT", Text(5000, 1)},
        {"big.txt", Text(100000, 2) + Text(100000, 2)},
        {"DATA/LEVEL1.DAT", Noise(3000, 3)},
        {"src/deep/main.c", Text(40000, 4)},
        {"empty.bin", ""},
    };
    const fs::path in = base_ / "in";
    for (const auto& [name, content] : files) {
      fs::create_directories((in / name).parent_path());
      testing::WriteFile(in / name, LhaText(content));
      const struct utimbuf times = {kFileTime, kFileTime};
      ::utime((in / name).c_str(), &times);
    }
    fs::create_directories(in / "EMPTYDIR");
  }
  static void TearDownTestSuite() { fs::remove_all(base_); }

  // Extracts `archive` with lhasa and with kvf into folders of their own,
  // and compares what they wrote.
  void Compare(const fs::path& archive, const std::string& label) {
    const fs::path byLhasa = base_ / ("lhasa-" + label);
    const fs::path byKvf = base_ / ("kvf-" + label);
    fs::create_directories(byLhasa);
    fs::create_directories(byKvf);
    const ToolRun lhasa = testing::RunTool({"lhasa", "xf", archive.string()}, byLhasa);
    ASSERT_EQ(lhasa.exitCode, 0) << label << ": lhasa: " << lhasa.out << lhasa.err;
    const ToolRun kvf = testing::RunTool({KVF_EXE, "x", archive.string(), "-C", byKvf.string()});
    EXPECT_EQ(kvf.exitCode, 0) << label << ": " << kvf.out << kvf.err;
    const auto expected = Scan(byLhasa);
    ASSERT_FALSE(expected.empty()) << label;
    EXPECT_EQ(Scan(byKvf), expected) << label;
  }

  // The files of `archive` as another reader (bsdtar, 7zz) extracts them:
  // the same bytes as kvf's (times and empty folders aside: they differ
  // between those readers).
  void CompareFiles(const std::vector<std::string>& command, const fs::path& archive,
                    const std::string& label) {
    const fs::path byPeer = base_ / (command[0] + "-" + label);
    fs::create_directories(byPeer);
    std::vector<std::string> words = command;
    words.push_back(archive.string());
    const ToolRun peer = testing::RunTool(words, byPeer);
    ASSERT_EQ(peer.exitCode, 0) << label << ": " << command[0] << ": " << peer.err;
    auto files = [](const fs::path& root) {
      std::map<std::string, std::string> found;
      for (const auto& [name, entry] : Scan(root)) {
        if (entry.type == 'f') found[name] = entry.content;
      }
      return found;
    };
    EXPECT_EQ(files(base_ / ("kvf-" + label)), files(byPeer)) << label << " " << command[0];
  }

  void CompareBytes(const LhaBytes& bytes, const std::string& label) {
    const fs::path archive = base_ / (label + ".lzh");
    testing::WriteFile(archive, bytes);
    Compare(archive, label);
  }

  static fs::path base_;
};

fs::path KvfPeer::base_;

TEST_F(KvfPeer, JlhaArchivesOfEveryLevelAndMethod) {
  if (!testing::HaveTool("jlha") || !testing::HaveTool("lhasa")) {
    GTEST_SKIP() << "jlha or lhasa is not installed";
  }
  for (const char* level : {"0", "1", "2"}) {
    for (const char* method : {"5", "6", "7"}) {
      const std::string label = std::string("jlha-l") + level + "-lh" + method;
      const fs::path archive = base_ / (label + ".lzh");
      const ToolRun pack =
          testing::RunTool({"jlha", std::string("c") + level + "o" + method, archive.string(),
                            "Readme.TXT", "big.txt", "DATA", "src", "empty.bin", "EMPTYDIR"},
                           base_ / "in");
      ASSERT_EQ(pack.exitCode, 0) << label << pack.err;
      Compare(archive, label);
      if (testing::HaveTool("bsdtar")) CompareFiles({"bsdtar", "-xf"}, archive, label);
      if (testing::HaveTool("7zz")) CompareFiles({"7zz", "x", "-y"}, archive, label);
    }
  }
}

// 2021-03-04 05:06:08 as a DOS date and time, local time.
uint32_t DosStamp() {
  return (41u << 9 | 3u << 5 | 4u) << 16 | (5u << 11 | 6u << 5 | 4u);
}

LhaBytes Le(uint64_t value, int bytes) {
  LhaBytes out;
  testing::LhaPut(out, value, bytes);
  return out;
}

TEST_F(KvfPeer, HeadersOfEveryLevelWithTheirExtendedHeaders) {
  if (!testing::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const std::string text = Text(3000, 7);
  // Level 0 with the Unix area after the CRC: OS id, version, time, mode.
  LhaMember level0 = Make(0, "old\\unix.txt", LhaText(text));
  level0.afterCrc = {'U', 0};
  for (const uint8_t byte : Le(kFileTime, 4)) level0.afterCrc.push_back(byte);
  for (const uint8_t byte : Le(0100644, 2)) level0.afterCrc.push_back(byte);
  for (const uint8_t byte : Le(1000, 4)) level0.afterCrc.push_back(byte);  // owner, group
  // Level 1 with a DOS stamp only, and with a Unix time extension.
  LhaMember level1 = Make(1, "DOS.TXT", LhaText("dos time\n"));
  level1.stamp = DosStamp();
  level1.osId = 'M';
  LhaMember level1Unix = Make(1, "unix1.txt", {}, "one\xFF");
  level1Unix.data = LhaText(text);
  level1Unix.stamp = DosStamp();
  level1Unix.extended = {{0x54, Le(kFileTime + 100, 4)}, {0x50, Le(0100640, 2)}};
  // Level 2 and 3: Unix time in the header, directory and mode extensions.
  LhaMember level2 = Make(2, "two.txt", {},
                          "a\xFF"
                          "b\xFF");
  level2.data = LhaText(text + "2");
  level2.stamp = kFileTime + 200;
  level2.extended = {{0x50, Le(0100600, 2)}, {0x7F, LhaBytes(40, 9)}};
  LhaMember level3 = Make(3, "three.txt", {}, "c\xFF");
  level3.data = LhaText(text + "3");
  level3.stamp = kFileTime + 300;
  level3.osId = '2';
  // An empty folder entry.
  LhaMember folder = Make(2, "", {}, "hollow\xFF", "-lhd-");
  folder.stamp = kFileTime;
  CompareBytes(testing::LhaArchiveBytes({level0, level1, level1Unix, level2, level3, folder}),
               "levels");
}

// Windows archivers write a level-2 header with Windows times; some
// write names from the root, with \ or the directory extension.
TEST_F(KvfPeer, WindowsTimesAndNamesFromTheRoot) {
  if (!testing::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  constexpr uint64_t kTicks = 10000000;
  constexpr uint64_t kEpoch = 11644473600;
  LhaBytes times;
  for (const uint64_t seconds : {kFileTime - 50, kFileTime + 400, kFileTime + 500}) {
    for (const uint8_t byte : Le((seconds + kEpoch) * kTicks, 8)) times.push_back(byte);
  }
  LhaMember windows = Make(2, "win.txt", LhaText("windows\n"));
  windows.osId = 'W';
  windows.stamp = kFileTime + 400;
  windows.extended = {{0x41, times}, {0x40, Le(0x20, 2)}};
  LhaMember rooted = Make(1, "\\ROOT\\FILE.TXT", LhaText("rooted\n"));
  rooted.stamp = DosStamp();
  rooted.osId = 'M';
  LhaMember rootedDirectory = Make(2, "f.txt", {}, "\xFFtop\xFF");
  rootedDirectory.data = LhaText("from the top\n");
  rootedDirectory.stamp = kFileTime;
  CompareBytes(testing::LhaArchiveBytes({windows, rooted, rootedDirectory}), "rooted");
}

// Mac archivers store MacBinary: only the data fork is the file. Members
// that do not pass as MacBinary, or lack the Mac OS id, are kept whole.
// (The lhasa at hand keeps every Mac member whole, so here it only
// confirms that the archive is sound.)
TEST_F(KvfPeer, MacMembersGiveTheirDataFork) {
  if (!testing::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const std::string fork = Text(300, 8);
  LhaBytes macBinary(128, 0);
  const std::string macName = "Notes";
  macBinary[1] = static_cast<uint8_t>(macName.size());
  std::copy(macName.begin(), macName.end(), macBinary.begin() + 2);
  for (int i = 0; i < 4; ++i) {
    macBinary[83 + i] = static_cast<uint8_t>(fork.size() >> (24 - 8 * i));
    macBinary[87 + i] = static_cast<uint8_t>(20 >> (24 - 8 * i));
  }
  macBinary.insert(macBinary.end(), fork.begin(), fork.end());
  macBinary.resize(128 + 384, 0);
  macBinary.insert(macBinary.end(), 128, 'r');  // the resource fork, padded
  LhaMember mac = Make(1, "notes.txt", macBinary);
  mac.osId = 'm';
  mac.stamp = DosStamp();
  LhaMember plain = Make(1, "plain.txt", LhaText(Text(700, 9)));
  plain.osId = 'm';
  plain.stamp = DosStamp();
  LhaMember notMac = Make(1, "wrapped.bin", macBinary);
  notMac.osId = 'M';
  notMac.stamp = DosStamp();
  const fs::path archive = base_ / "mac.lzh";
  testing::WriteFile(archive, testing::LhaArchiveBytes({mac, plain, notMac}));
  const ToolRun lhasa = testing::RunTool({"lhasa", "t", archive.string()});
  ASSERT_EQ(lhasa.exitCode, 0) << lhasa.out << lhasa.err;
  const fs::path out = base_ / "kvf-mac";
  fs::create_directories(out);
  const ToolRun kvf = testing::RunTool({KVF_EXE, "x", archive.string(), "-C", out.string()});
  EXPECT_EQ(kvf.exitCode, 0) << kvf.out << kvf.err;
  EXPECT_EQ(testing::Slurp(out / "notes.txt"), fork);
  EXPECT_EQ(testing::Slurp(out / "plain.txt"), Text(700, 9));
  EXPECT_EQ(LhaText(testing::Slurp(out / "wrapped.bin")), macBinary);
  // print gives the same data fork.
  const ToolRun print = testing::RunTool({KVF_EXE, "p", archive.string(), "notes.txt"});
  EXPECT_EQ(print.out, fork);
}

TEST_F(KvfPeer, UnixLinks) {
  if (!testing::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  LhaMember target = Make(2, "target.txt", LhaText("target\n"));
  target.stamp = kFileTime;
  LhaMember link = Make(2, "link|target.txt", {}, "sub\xFF", "-lhd-");
  link.stamp = kFileTime;
  link.extended = {{0x50, Le(0120777, 2)}};
  CompareBytes(testing::LhaArchiveBytes({target, link}), "links");
}

// A self-extracting program: the archive follows a program stub.
TEST_F(KvfPeer, ArchivesAfterAProgramStub) {
  if (!testing::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  LhaBytes bytes = LhaText("MZ");
  const std::string stub = Noise(6000, 10);
  bytes.insert(bytes.end(), stub.begin(), stub.end());
  LhaMember first = Make(1, "SETUP.TXT", LhaText(Text(2000, 11)));
  first.stamp = DosStamp();
  first.osId = 'M';
  LhaMember second = Make(2, "more.txt", LhaText(Text(900, 12)));
  second.stamp = kFileTime;
  const LhaBytes archive = testing::LhaArchiveBytes({first, second});
  bytes.insert(bytes.end(), archive.begin(), archive.end());
  CompareBytes(bytes, "stub");
}

}  // namespace
}  // namespace glimo
