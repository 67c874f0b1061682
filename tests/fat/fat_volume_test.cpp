// The FAT reader on images made by mkfs.fat and mtools: every format it
// must find, the entries a directory listing passes over, file data across
// clusters, and damaged or hostile images, which must give a refusal rather
// than a hang, a crash or a read outside the image.
#include "fat/fat_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fat_images.h"
#include "support/random_bytes.h"

namespace glimo::fat {
namespace {

namespace fs = std::filesystem;
using testing::FatImage;
using testing::ImageFormat;
using testing::ReadAll;
using testing::WriteAll;

// Converts the bytes into a std::string so that test contents compare directly with ReadWhole's
// result; the start value lets each file in a test get its own content.
std::string Random(size_t size, uint32_t start) {
  const std::vector<uint8_t> bytes = testing::RandomBytes(size, start);
  return {bytes.begin(), bytes.end()};
}

// An image file open read-only, with the volume found in it.
class OpenedImage {
 public:
  // When open fails, volume stays empty, so a missing file reads to the test like a refused image.
  // The descriptor closes only in the destructor, so it stays open for as long as the volume is
  // used inside the object's scope.
  explicit OpenedImage(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0) volume = OpenFatVolume(fd_);
  }
  ~OpenedImage() {
    if (fd_ >= 0) close(fd_);
  }
  // Copies are deleted because two objects sharing one descriptor would each close it.
  OpenedImage(const OpenedImage&) = delete;
  OpenedImage& operator=(const OpenedImage&) = delete;
  std::optional<FatVolume> volume;

 private:
  int fd_;
};

// A null folder lists the root. A failed listing and an absent name both give nullopt, so callers
// cannot tell them apart. Names must match exactly, in the short form the listing reports.
std::optional<FatEntry> Find(const FatVolume& volume, const FatEntry* folder,
                             const std::string& name) {
  const std::optional<std::vector<FatEntry>> entries = ListDirectory(volume, folder);
  if (!entries) return std::nullopt;
  for (const FatEntry& entry : *entries) {
    if (entry.name == name) return entry;
  }
  return std::nullopt;
}

// The whole file, read in uneven pieces, or nothing when a read fails.
std::optional<std::string> ReadWhole(const FatVolume& volume, const FatEntry& entry) {
  // 4093 is not a multiple of 512, so reads after the first start at varying offsets and cross
  // cluster boundaries. For example, a 5000-byte file reads 4093 bytes, then 907 from offset 4093.
  const FatFile file = MapFile(volume, entry);
  std::string bytes;
  std::vector<uint8_t> buffer(4093);
  // A zero-byte read before file.size is reached counts as failure; without that check, a short
  // chain would loop forever. An empty file never enters the loop and gives "".
  while (bytes.size() < file.size) {
    const std::optional<size_t> got =
        ReadFileAt(volume, file, static_cast<uint32_t>(bytes.size()), buffer.data(), buffer.size());
    if (!got || *got == 0) return std::nullopt;
    bytes.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  return bytes;
}

class FatTest : public ::testing::Test {
 protected:
  // A skip here still runs TearDown, with base_ left empty. mkdtemp rewrites the XXXXXX in place,
  // so pattern then names the new folder.
  void SetUp() override {
    if (!testing::ImageToolsPresent()) GTEST_SKIP() << "dosfstools, mtools or fdisk missing";
    std::string pattern = (fs::temp_directory_path() / "glimo-fat-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
  }
  // Skipped tests leave base_ empty, so nothing is removed.
  void TearDown() override {
    if (!base_.empty()) fs::remove_all(base_);
  }
  // The file's name here becomes its name inside the image when it is passed to FatImage::Copy.
  fs::path HostFile(const std::string& name, const std::string& bytes) {
    const fs::path path = base_ / "host" / name;
    fs::create_directories(path.parent_path());
    WriteAll(path, bytes);
    return path;
  }
  fs::path base_;
};

// ---- every format, read whole ----

class FormatTest : public FatTest, public ::testing::WithParamInterface<ImageFormat> {};

TEST_P(FormatTest, ListsAndReadsWhatMtoolsWrote) {
  const ImageFormat& format = GetParam();
  const FatImage image(base_ / "disk.img", format);
  ASSERT_TRUE(image.Format());
  const std::string readme = "Read me first.\r\n";
  const std::string big = Random(200 * 1024, 7);
  const std::string gap = Random(5000, 8);
  const std::string frag = Random(20000, 9);
  const fs::path readmeFile = HostFile("README.TXT", readme);
  testing::SetNoon(readmeFile, 1994, 3, 15);
  ASSERT_TRUE(
      image.Copy({readmeFile, HostFile("Long File Name.txt", "long"), HostFile("EMPTY.DAT", ""),
                  HostFile("GAP.BIN", gap), HostFile("AFTER.BIN", "after")}));
  ASSERT_TRUE(image.MakeDir("SUB"));
  ASSERT_TRUE(image.Copy({HostFile("BIG.BIN", big)}, "SUB"));
  // FRAG.BIN fills the hole GAP.BIN leaves and goes on after the other
  // files: a chain that is not in one piece.
  ASSERT_TRUE(image.Delete("GAP.BIN"));
  // Deleting GONE.TXT leaves a deleted entry in the root that the listing must pass over.
  ASSERT_TRUE(image.Copy({HostFile("FRAG.BIN", frag), HostFile("GONE.TXT", "gone")}));
  ASSERT_TRUE(image.Delete("GONE.TXT"));

  OpenedImage opened(image.Path());
  ASSERT_TRUE(opened.volume);
  const FatVolume& volume = *opened.volume;
  // The reader must settle on the same FAT width the image was formatted with.
  EXPECT_EQ(volume.layout.fatBits, format.fatBits);

  const std::optional<std::vector<FatEntry>> root = ListDirectory(volume, nullptr);
  ASSERT_TRUE(root);
  std::vector<std::string> names;
  for (const FatEntry& entry : *root) names.push_back(entry.name);
  // Sorted so the check does not depend on directory order. "Long File Name.txt" appears only as
  // its short name, LONGFI~1.TXT.
  std::sort(names.begin(), names.end());
  // No volume label, no long-name pieces, no deleted entries.
  EXPECT_EQ(names, (std::vector<std::string>{"AFTER.BIN", "EMPTY.DAT", "FRAG.BIN", "LONGFI~1.TXT",
                                             "README.TXT", "SUB"}));

  const std::optional<FatEntry> readmeEntry = Find(volume, nullptr, "README.TXT");
  ASSERT_TRUE(readmeEntry);
  // The date packs year minus 1980 from bit 9, the month from bit 5 and the day below that: (14 <<
  // 9) | (3 << 5) | 15 = 7279.
  EXPECT_EQ(readmeEntry->date, ((1994 - 1980) << 9) | (3 << 5) | 15);
  // The time packs hours from bit 11, minutes from bit 5, and seconds halved, so 28 stands for 56
  // seconds: 25692.
  EXPECT_EQ(readmeEntry->time, (12 << 11) | (34 << 5) | 28);
  EXPECT_EQ(ReadWhole(volume, *readmeEntry), readme);
  EXPECT_EQ(ReadWhole(volume, *Find(volume, nullptr, "EMPTY.DAT")), "");
  const std::optional<FatEntry> fragEntry = Find(volume, nullptr, "FRAG.BIN");
  ASSERT_TRUE(fragEntry);
  // mtools fills the hole on FAT12 and FAT16; on FAT32 it follows the
  // volume's next-free hint instead.
  if (format.fatBits != 32) {
    EXPECT_GT(MapFile(volume, *fragEntry).extents.size(), 1u) << "the chain should be in pieces";
  }
  // EXPECT_TRUE with == keeps a mismatch from printing two 20000-byte strings.
  EXPECT_TRUE(ReadWhole(volume, *fragEntry) == frag);

  const std::optional<FatEntry> sub = Find(volume, nullptr, "SUB");
  ASSERT_TRUE(sub);
  EXPECT_NE(sub->attributes & kAttrDirectory, 0);
  // Passing the SUB entry as the folder lists its clusters instead of the root.
  const std::optional<FatEntry> bigEntry = Find(volume, &*sub, "BIG.BIN");
  ASSERT_TRUE(bigEntry);
  EXPECT_TRUE(ReadWhole(volume, *bigEntry) == big);
  // A file is no folder to list.
  EXPECT_FALSE(ListDirectory(volume, &*bigEntry));
}

// Each format runs as its own test, named after the format's name field.
INSTANTIATE_TEST_SUITE_P(Images, FormatTest, ::testing::ValuesIn(testing::ImageFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a floppy known by its size alone ----

TEST_F(FatTest, FloppyWithoutParameterBlockIsKnownBySizeAndMediaByte) {
  static const ImageFormat kFloppy = {"Floppy360", "-F 12", 360, 0, 12};
  const FatImage image(base_ / "disk.img", kFloppy);
  ASSERT_TRUE(image.Format());
  ASSERT_TRUE(image.Copy({HostFile("README.TXT", "old disk")}));
  std::string bytes = ReadAll(image.Path());
  // Zeroes offsets 11 through 61, the parameter block and its extended part, so only the image
  // size and the FAT's first byte can identify the disk.
  std::fill(bytes.begin() + 11, bytes.begin() + 62, '\0');  // no parameter block
  WriteAll(image.Path(), bytes);
  {
    OpenedImage opened(image.Path());
    ASSERT_TRUE(opened.volume);
    // 1024-byte clusters match the 360 KB row of the FloppyGeometry table.
    EXPECT_EQ(opened.volume->layout.clusterBytes, 1024u);
    const std::optional<FatEntry> readme = Find(*opened.volume, nullptr, "README.TXT");
    ASSERT_TRUE(readme);
    EXPECT_EQ(ReadWhole(*opened.volume, *readme), "old disk");
  }
  // The first FAT must start with the 360 KB disk's media byte, FDh.
  bytes[512] = '\xF9';
  WriteAll(image.Path(), bytes);
  // The temporary OpenedImage closes its descriptor at the end of the statement.
  EXPECT_FALSE(OpenedImage(image.Path()).volume);
  // And another size is no floppy at all.
  bytes[512] = '\xFD';
  // FDh is restored, but 512 extra bytes make a size that no classic floppy has.
  WriteAll(image.Path(), bytes + std::string(512, '\0'));
  EXPECT_FALSE(OpenedImage(image.Path()).volume);
}

// For 1440 KB, 2880 sectors less 1 reserved, 2 FATs of 9 sectors and 14 root sectors leave 2847
// one-sector clusters.
TEST(FloppyGeometry, EachClassicSizeHasItsLayout) {
  struct Case {
    uint32_t kilobytes;
    uint32_t clusterBytes;
    uint32_t clusters;
    uint32_t rootEntries;
  };
  const Case cases[] = {
      {160, 512, 313, 64},    {180, 512, 351, 64},     {320, 1024, 315, 112},
      {360, 1024, 354, 112},  {720, 1024, 713, 112},   {1200, 512, 2371, 224},
      {1440, 512, 2847, 224}, {2880, 1024, 2863, 240},
  };
  for (const Case& c : cases) {
    const std::optional<FatLayout> layout = FloppyLayoutBySize(c.kilobytes * 1024);
    ASSERT_TRUE(layout) << c.kilobytes;
    EXPECT_EQ(layout->fatBits, 12) << c.kilobytes;
    EXPECT_EQ(layout->clusterBytes, c.clusterBytes) << c.kilobytes;
    EXPECT_EQ(layout->clusterCount, c.clusters) << c.kilobytes;
    EXPECT_EQ(layout->rootEntries, c.rootEntries) << c.kilobytes;
  }
  // A classic size plus 512 bytes, and zero, both match no layout.
  EXPECT_FALSE(FloppyLayoutBySize(1440 * 1024 + 512));
  EXPECT_FALSE(FloppyLayoutBySize(0));
}

// ---- damaged images ----

// A 1.44 MB floppy with FILE.BIN (10 clusters) in the root and SUB, whose
// first cluster is full of entries.
class DamagedTest : public FatTest {
 protected:
  void SetUp() override {
    FatTest::SetUp();
    // GTEST_SKIP in the base SetUp returns only from that function, so the skip must be checked
    // again here.
    if (IsSkipped()) return;
    static const ImageFormat kFloppy = {"Floppy1440", "-F 12", 1440, 0, 12};
    const FatImage image(base_ / "good.img", kFloppy);
    ASSERT_TRUE(image.Format());
    file_ = Random(5000, 3);
    ASSERT_TRUE(image.Copy({HostFile("FILE.BIN", file_)}));
    ASSERT_TRUE(image.MakeDir("SUB"));
    std::vector<fs::path> many;
    // Twenty entries plus . and .. make at least 22 entries, more than the 16 a 512-byte cluster
    // holds, so SUB's chain goes on past its first cluster.
    for (int i = 10; i < 30; ++i) many.push_back(HostFile("F" + std::to_string(i), "x"));
    ASSERT_TRUE(image.Copy(many, "SUB"));
    good_ = ReadAll(image.Path());
    OpenedImage opened(image.Path());
    ASSERT_TRUE(opened.volume);
    layout_ = opened.volume->layout;
    // These first clusters and the layout let the damage lambdas aim at exact FAT links and
    // offsets.
    fileCluster_ = Find(*opened.volume, nullptr, "FILE.BIN")->firstCluster;
    subCluster_ = Find(*opened.volume, nullptr, "SUB")->firstCluster;
  }

  // Sets a FAT12 entry in both copies of the FAT.
  void SetLink(std::string& bytes, uint32_t cluster, uint32_t value) const {
    testing::SetFat12Link(bytes, layout_.fatStart, layout_.fatBytes, cluster, value);
  }
  // Where the root entry of FILE.BIN lies in the image.
  size_t FileEntry() const {
    // Requires FILE.BIN in good_'s root, as SetUp makes it. Root entries are 32 bytes each, with
    // the name in padded 11-byte form.
    for (size_t at = layout_.rootStart;; at += 32) {
      if (good_.compare(at, 11, "FILE    BIN") == 0) return at;
    }
  }

  // 5000 bytes fill ten 512-byte clusters, the last one partly.
  std::string file_;
  std::string good_;
  FatLayout layout_;
  uint32_t fileCluster_ = 0;
  uint32_t subCluster_ = 0;
};

TEST_F(DamagedTest, GiveAClearRefusal) {
  // kFileFails: the chain is damaged; kDataFails: the chain is sound but
  // its data lies beyond the image's end.
  enum class Expect { kNoVolume, kFileFails, kDataFails, kFolderFails };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    Expect expect;
  };
  // The cases treat the chain as c through c+9 in one run, so c + 3 is its fourth cluster.
  const uint32_t c = fileCluster_;
  // 0xF00 lies past the last cluster of a 2847-cluster volume, FF7h marks a bad cluster, and FFFh
  // ends the chain after 2048 of 5000 bytes. Offsets 28 and 26 of an entry hold its size and first
  // cluster. Cluster 2 is the first in the data area, so the cut after (c - 2 + 5) clusters keeps
  // five of the file's clusters. The first 1024 bytes are the boot sector and the first FAT
  // sector.
  const Case cases[] = {
      {"file chain loops back", [&](std::string& b) { SetLink(b, c + 3, c + 1); },
       Expect::kFileFails},
      {"file chain leaves the volume", [&](std::string& b) { SetLink(b, c + 3, 0xF00); },
       Expect::kFileFails},
      {"file chain reaches a free cluster", [&](std::string& b) { SetLink(b, c + 3, 0); },
       Expect::kFileFails},
      {"file chain reaches a bad cluster", [&](std::string& b) { SetLink(b, c + 3, 0xFF7); },
       Expect::kFileFails},
      {"file chain points at the reserved cluster 1", [&](std::string& b) { SetLink(b, c, 1); },
       Expect::kFileFails},
      {"file size beyond its chain", [&](std::string& b) { SetLink(b, c + 3, 0xFFF); },
       Expect::kFileFails},
      {"file size beyond the volume",
       [&](std::string& b) { std::fill_n(b.begin() + FileEntry() + 28, 4, '\xFF'); },
       Expect::kFileFails},
      {"first cluster beyond the volume",
       [&](std::string& b) { std::fill_n(b.begin() + FileEntry() + 26, 2, '\xFF'); },
       Expect::kFileFails},
      {"image cut inside the file's data",
       [&](std::string& b) { b.resize(layout_.dataStart + (c - 2 + 5) * 512); },
       Expect::kDataFails},
      {"folder chain comes back to itself",
       [&](std::string& b) { SetLink(b, subCluster_, subCluster_); }, Expect::kFolderFails},
      {"image cut inside the FAT", [&](std::string& b) { b.resize(layout_.fatStart + 100); },
       Expect::kNoVolume},
      {"boot sector and FAT wiped", [&](std::string& b) { std::fill_n(b.begin(), 1024, '\0'); },
       Expect::kNoVolume},
      {"empty image", [&](std::string& b) { b.clear(); }, Expect::kNoVolume},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case damages a fresh copy of good_ and rewrites the same damaged.img.
    std::string bytes = good_;
    test.damage(bytes);
    const fs::path path = base_ / "damaged.img";
    WriteAll(path, bytes);
    OpenedImage opened(path);
    if (test.expect == Expect::kNoVolume) {
      EXPECT_FALSE(opened.volume);
      continue;
    }
    ASSERT_TRUE(opened.volume);
    const FatVolume& volume = *opened.volume;
    const std::optional<FatEntry> file = Find(volume, nullptr, "FILE.BIN");
    const std::optional<FatEntry> sub = Find(volume, nullptr, "SUB");
    // The damage touches FAT links or entry fields, never names, so both entries must still be
    // listed.
    ASSERT_TRUE(file && sub);
    if (test.expect == Expect::kDataFails) {
      EXPECT_FALSE(ReadWhole(volume, *file));
    } else if (test.expect == Expect::kFileFails) {
      // Chain damage must show in the map itself, and listing SUB must still work, so the fault
      // stays with the one file.
      EXPECT_FALSE(MapFile(volume, *file).sound);
      EXPECT_FALSE(ReadWhole(volume, *file));
      EXPECT_TRUE(ListDirectory(volume, &*sub)) << "the rest of the disk still reads";
    } else {
      // A looping folder chain must fail the listing while the file, on an undamaged chain, reads
      // back whole.
      EXPECT_FALSE(ListDirectory(volume, &*sub));
      EXPECT_TRUE(ReadWhole(volume, *file) == file_);
    }
  }
}

// A short read would pass for the end of the file: a read that reaches the
// fault fails whole, while the clusters before it still read.
TEST_F(DamagedTest, AReadThatReachesTheFaultFails) {
  std::string bytes = good_;
  SetLink(bytes, fileCluster_ + 3, fileCluster_ + 1);  // a loop after four clusters
  WriteAll(base_ / "loop.img", bytes);
  OpenedImage opened(base_ / "loop.img");
  ASSERT_TRUE(opened.volume);
  const FatFile file = MapFile(*opened.volume, *Find(*opened.volume, nullptr, "FILE.BIN"));
  // Four 512-byte clusters come before the loop, so 2048 bytes are sound.
  EXPECT_EQ(file.soundBytes, 4u * 512);
  std::vector<uint8_t> buffer(5000);
  // A read spanning byte 2048 fails whole rather than returning the first 2048 bytes.
  EXPECT_FALSE(ReadFileAt(*opened.volume, file, 0, buffer.data(), buffer.size()));
  // 2000 + 49 = 2049 is one byte past the sound part, which is enough to fail.
  EXPECT_FALSE(ReadFileAt(*opened.volume, file, 2000, buffer.data(), 49));
  // Ending exactly at 2048 stays within the sound part and succeeds.
  EXPECT_EQ(ReadFileAt(*opened.volume, file, 0, buffer.data(), 2048), 2048u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 2048), file_.substr(0, 2048));
  EXPECT_FALSE(ReadFileAt(*opened.volume, file, 2048, buffer.data(), buffer.size()));
  // Offset 5000 equals the file size. ReadWhole stops before asking for it, so a zero there never
  // counts as a failure.
  EXPECT_EQ(ReadFileAt(*opened.volume, file, 5000, buffer.data(), buffer.size()), 0u)
      << "at the end of the file nothing is read, and nothing fails";
}

TEST(BootSector, ZeroOrAbsurdFieldsAreRefused) {
  // A FAT16 parameter block of a 16 MB volume: 512-byte sectors, 4 a
  // cluster, 4 reserved, 2 FATs of 32 sectors, 512 root entries.
  std::vector<uint8_t> good(512, 0);
  // Writes value little-endian into bytes consecutive positions, as the boot sector stores its
  // fields.
  auto put = [](std::vector<uint8_t>& s, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(good, 11, 512, 2);
  put(good, 13, 4, 1);
  put(good, 14, 4, 2);
  put(good, 16, 2, 1);
  put(good, 17, 512, 2);
  put(good, 19, 32768, 2);
  put(good, 21, 0xF8, 1);
  put(good, 22, 32, 2);
  constexpr uint64_t kImage = 16u << 20;
  // 32768 sectors less 4 reserved, 64 FAT and 32 root sectors leave 32668, or 8167 four-sector
  // clusters, a count in FAT16's range.
  const std::optional<FatLayout> layout = ParseBootSector(good.data(), 0, kImage);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->fatBits, 16);
  // (4 + 64) sectors of 512 bytes is 34816, and 512 root entries of 32 bytes add 16384, for 51200.
  EXPECT_EQ(layout->dataStart, (4 + 64) * 512u + 512 * 32);

  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    int bytes;
  };
  // 3 sectors per cluster is not a power of two. Two FATs of 40000 sectors exceed the volume's
  // 32768 sectors. Zero in the 16-bit sector count, with the 32-bit count at offset 32 also zero,
  // leaves no sectors.
  const Case cases[] = {
      {"bytes per sector 0", 11, 0, 2},
      {"bytes per sector 100", 11, 100, 2},
      {"bytes per sector 8192", 11, 8192, 2},
      {"sectors per cluster 0", 13, 0, 1},
      {"sectors per cluster 3", 13, 3, 1},
      {"no reserved sector", 14, 0, 2},
      {"no FAT", 16, 0, 1},
      {"no root entries in FAT16 form", 17, 0, 2},
      {"no sectors", 19, 0, 2},
      {"media byte 0", 21, 0, 1},
      {"FATs larger than the volume", 22, 40000, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> sector = good;
    put(sector, c.at, c.value, c.bytes);
    EXPECT_FALSE(ParseBootSector(sector.data(), 0, kImage)) << c.name;
  }
  // A 4096-byte image ends before the FATs, which start at byte 2048 and run 32768 bytes.
  EXPECT_FALSE(ParseBootSector(good.data(), 0, 8 * 512)) << "a FAT beyond the image";
}

}  // namespace
}  // namespace glimo::fat
