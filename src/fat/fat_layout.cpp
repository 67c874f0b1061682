// Finding a FAT file system in an image: the boot sector's parameter block,
// the partition table of a hard disk, and the classic floppy geometries for
// disks whose boot sector has none (DOS 1 disks, and disks whose first
// sector was overwritten by a copy-protection or boot loader).
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "fat/fat_volume.h"

namespace glimo::fat {

namespace {

constexpr size_t kSectorBytes = 512;

uint16_t Word(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t Long(const uint8_t* at) {
  return Word(at) | (static_cast<uint32_t>(Word(at + 2)) << 16);
}

bool IsPowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// The media descriptors DOS defines: F0 for the 1.44 and 2.88 MB floppies,
// F8 for fixed disks, F9 to FF for the older floppies.
bool IsMediaByte(uint8_t media) {
  return media == 0xF0 || media >= 0xF8;
}

std::optional<uint64_t> ImageSize(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return std::nullopt;
  if (S_ISREG(info.st_mode)) return static_cast<uint64_t>(info.st_size);
  if (S_ISBLK(info.st_mode)) {
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

// The most clusters a FAT of this width can number before its values turn
// into the bad-cluster and end-of-chain markers.
uint32_t MostClusters(int fatBits) {
  switch (fatBits) {
    case 12:
      return 0xFF4;
    case 16:
      return 0xFFF4;
    default:
      return 0x0FFFFFF4;
  }
}

struct FloppyGeometry {
  uint32_t sectors;
  uint8_t media;
  uint8_t sectorsPerCluster;
  uint16_t rootEntries;
  uint16_t fatSectors;
};

// The IBM PC formats: one reserved sector, two FATs, 512-byte sectors.
constexpr std::array<FloppyGeometry, 8> kFloppies = {{
    {320, 0xFE, 1, 64, 1},    // 160 KB, single-sided, 8 sectors a track
    {360, 0xFC, 1, 64, 2},    // 180 KB, single-sided, 9 sectors
    {640, 0xFF, 2, 112, 1},   // 320 KB, double-sided, 8 sectors
    {720, 0xFD, 2, 112, 2},   // 360 KB
    {1440, 0xF9, 2, 112, 3},  // 720 KB
    {2400, 0xF9, 1, 224, 7},  // 1.2 MB
    {2880, 0xF0, 1, 224, 9},  // 1.44 MB
    {5760, 0xF0, 2, 240, 9},  // 2.88 MB
}};

const FloppyGeometry* FloppyBySize(uint64_t imageSize) {
  for (const FloppyGeometry& floppy : kFloppies) {
    if (imageSize == uint64_t{floppy.sectors} * kSectorBytes) return &floppy;
  }
  return nullptr;
}

// The partition types DOS and Windows give FAT volumes, also hidden (+10h).
bool IsFatPartitionType(uint8_t type) {
  switch (type & ~0x10) {
    case 0x01:  // FAT12
    case 0x04:  // FAT16 below 32 MB
    case 0x06:  // FAT16
    case 0x0B:  // FAT32
    case 0x0C:  // FAT32, addressed by LBA
    case 0x0E:  // FAT16, addressed by LBA
      return true;
    default:
      return false;
  }
}

std::optional<FatVolume> FromPartitionTable(int fd, const uint8_t* mbr, uint64_t imageSize) {
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) return std::nullopt;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* entry = mbr + 446 + 16 * i;
    if ((entry[0] & 0x7F) != 0 || !IsFatPartitionType(entry[4])) continue;
    const uint64_t start = uint64_t{Long(entry + 8)} * kSectorBytes;
    std::array<uint8_t, kSectorBytes> boot;
    if (start == 0 || !ReadImageBytes(fd, start, boot.data(), boot.size())) continue;
    if (std::optional<FatLayout> layout = ParseBootSector(boot.data(), start, imageSize)) {
      return FatVolume{fd, imageSize, *layout};
    }
  }
  return std::nullopt;
}

std::optional<FatVolume> FromFloppySize(int fd, uint64_t imageSize) {
  const FloppyGeometry* floppy = FloppyBySize(imageSize);
  std::optional<FatLayout> layout = FloppyLayoutBySize(imageSize);
  if (floppy == nullptr || !layout) return std::nullopt;
  // Without the media byte at the head of the FAT, a file of this size is
  // just a file.
  std::array<uint8_t, 3> head;
  if (!ReadImageBytes(fd, layout->fatStart, head.data(), head.size())) return std::nullopt;
  if (head[0] != floppy->media || head[1] != 0xFF || head[2] != 0xFF) return std::nullopt;
  return FatVolume{fd, imageSize, *layout};
}

}  // namespace

bool ReadImageBytes(int fd, uint64_t offset, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

std::optional<FatLayout> ParseBootSector(const uint8_t* sector, uint64_t volumeStart,
                                         uint64_t imageSize) {
  const uint32_t bytesPerSector = Word(sector + 11);
  const uint32_t sectorsPerCluster = sector[13];
  const uint32_t reserved = Word(sector + 14);
  const uint32_t fatCount = sector[16];
  const uint32_t rootEntries = Word(sector + 17);
  const uint32_t totalSectors = Word(sector + 19) != 0 ? Word(sector + 19) : Long(sector + 32);
  const bool fat32Form = Word(sector + 22) == 0;
  const uint32_t fatSectors = fat32Form ? Long(sector + 36) : Word(sector + 22);

  if (bytesPerSector < 512 || bytesPerSector > 4096 || !IsPowerOfTwo(bytesPerSector)) return {};
  if (!IsPowerOfTwo(sectorsPerCluster) || bytesPerSector * sectorsPerCluster > 65536) return {};
  if (reserved == 0 || fatCount == 0 || totalSectors == 0 || fatSectors == 0) return {};
  if (!IsMediaByte(sector[21])) return {};
  if (fat32Form != (rootEntries == 0)) return {};

  FatLayout layout;
  layout.bytesPerSector = bytesPerSector;
  layout.sectorsPerCluster = sectorsPerCluster;
  layout.clusterBytes = bytesPerSector * sectorsPerCluster;
  layout.rootEntries = rootEntries;
  const uint64_t rootSectors = (uint64_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
  const uint64_t metaSectors = reserved + uint64_t{fatCount} * fatSectors + rootSectors;
  if (metaSectors >= totalSectors) return {};
  const uint64_t clusters = (totalSectors - metaSectors) / sectorsPerCluster;
  if (clusters == 0) return {};
  // The width follows the count of clusters, as DOS decides it; a FAT32
  // parameter block says FAT32 whatever the count.
  layout.fatBits = fat32Form ? 32 : clusters < 4085 ? 12 : 16;
  layout.fatStart = volumeStart + uint64_t{reserved} * bytesPerSector;
  layout.fatBytes = uint64_t{fatSectors} * bytesPerSector;
  layout.rootStart = layout.fatStart + layout.fatBytes * fatCount;
  layout.dataStart = layout.rootStart + rootSectors * bytesPerSector;
  // Clusters the FAT has no entries for, or that its markers would hide,
  // cannot be reached; leaving them out keeps every FAT lookup in the FAT.
  const uint64_t fatEntries = layout.fatBytes * 8 / static_cast<uint64_t>(layout.fatBits);
  if (fatEntries <= 2) return {};
  layout.clusterCount = static_cast<uint32_t>(
      std::min<uint64_t>({clusters, fatEntries - 2, MostClusters(layout.fatBits)}));
  if (fat32Form) {
    layout.rootCluster = Long(sector + 44);
    if (layout.rootCluster < 2 || layout.rootCluster > layout.clusterCount + 1) return {};
  }
  // The first FAT and a fixed root directory must be in the image; data
  // clusters beyond a cut-short image fail when they are read.
  if (layout.fatStart + layout.fatBytes > imageSize) return {};
  if (!fat32Form && layout.rootStart + uint64_t{rootEntries} * 32 > imageSize) return {};
  return layout;
}

std::optional<FatLayout> FloppyLayoutBySize(uint64_t imageSize) {
  const FloppyGeometry* floppy = FloppyBySize(imageSize);
  if (floppy == nullptr) return std::nullopt;
  // The parameter block such a disk would have had.
  std::array<uint8_t, kSectorBytes> sector{};
  auto put = [&sector](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) sector[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(11, kSectorBytes, 2);
  put(13, floppy->sectorsPerCluster, 1);
  put(14, 1, 2);
  put(16, 2, 1);
  put(17, floppy->rootEntries, 2);
  put(19, floppy->sectors, 2);
  put(21, floppy->media, 1);
  put(22, floppy->fatSectors, 2);
  return ParseBootSector(sector.data(), 0, imageSize);
}

std::optional<FatVolume> OpenFatVolume(int fd) {
  const std::optional<uint64_t> imageSize = ImageSize(fd);
  if (!imageSize) return std::nullopt;
  std::array<uint8_t, kSectorBytes> first;
  if (!ReadImageBytes(fd, 0, first.data(), first.size())) return std::nullopt;
  if (std::optional<FatLayout> layout = ParseBootSector(first.data(), 0, *imageSize)) {
    return FatVolume{fd, *imageSize, *layout};
  }
  if (std::optional<FatVolume> partition = FromPartitionTable(fd, first.data(), *imageSize)) {
    return partition;
  }
  return FromFloppySize(fd, *imageSize);
}

}  // namespace glimo::fat
