// A read-only reader of FAT12, FAT16 and FAT32 file systems in a disk image
// or on a block device: the boot sector's parameters (or the classic floppy
// geometry its size implies), the first FAT partition of a partitioned
// disk, directories and file data by their cluster chains. It knows nothing
// of DOS drives or handles, and never reads outside the image: every
// cluster number and every byte range is checked before it is used, so a
// hostile image gives a refusal, not a hang or a read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glimo::fat {

inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

// Where the file system's parts lie, in bytes from the start of the image.
struct FatLayout {
  int fatBits = 0;  // 12, 16 or 32
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t clusterBytes = 0;
  uint32_t clusterCount = 0;  // data clusters, numbered 2 to clusterCount + 1
  uint32_t rootCluster = 0;   // FAT32: the root directory's first cluster
  uint64_t fatStart = 0;
  uint64_t fatBytes = 0;   // one copy
  uint64_t rootStart = 0;  // FAT12/16: the fixed root directory
  uint32_t rootEntries = 0;
  uint64_t dataStart = 0;  // cluster 2
};

// The layout a boot sector's parameter block describes for a volume that
// starts `volumeStart` bytes into the image and may run to `imageSize`, or
// nothing when its fields are missing, zero or absurd.
std::optional<FatLayout> ParseBootSector(const uint8_t* sector, uint64_t volumeStart,
                                         uint64_t imageSize);
// The layout of a classic floppy (160 KB to 2.88 MB) whose image is exactly
// `imageSize` bytes, for disks whose boot sector has no parameter block;
// nothing for any other size.
std::optional<FatLayout> FloppyLayoutBySize(uint64_t imageSize);

// Reads exactly `count` bytes at `offset`, or fails.
bool ReadImageBytes(int fd, uint64_t offset, uint8_t* buffer, size_t count);

// An open volume: the image's descriptor (not owned) and its layout.
struct FatVolume {
  int fd = -1;
  uint64_t imageSize = 0;
  FatLayout layout;
};

// Finds the file system in the image open on `fd` (a regular file or a
// block device): a parameter block in the first sector, else the first FAT
// partition of the partition table, else a floppy recognised by its size
// whose first FAT starts with the media byte of that geometry.
std::optional<FatVolume> OpenFatVolume(int fd);

struct FatEntry {
  std::string name;  // NAME.EXT as stored (no dot when there is no extension)
  uint8_t attributes = 0;
  uint16_t time = 0;  // DOS packed time and date of the last write
  uint16_t date = 0;
  uint32_t firstCluster = 0;  // 0: no data (an empty file), or the root
  uint32_t size = 0;
};

// The entries of the root directory (`directory` = nullptr) or of a
// subdirectory, in their order on the disk, without long-name pieces,
// volume labels, deleted entries, "." and "..". Nothing when the directory
// cannot be read whole: a chain that breaks, loops or leaves the volume.
std::optional<std::vector<FatEntry>> ListDirectory(const FatVolume& volume,
                                                   const FatEntry* directory);

// A file's data as runs of bytes in the image. `sound` is false when the
// chain breaks, loops or ends before the file's size: the runs then cover
// only the part before the fault, and `soundBytes` says how far that is.
struct FatExtent {
  uint64_t imageOffset;
  uint32_t fileOffset;
  uint32_t length;
};
struct FatFile {
  uint32_t size = 0;
  uint32_t soundBytes = 0;
  bool sound = false;
  std::vector<FatExtent> extents;
};
FatFile MapFile(const FatVolume& volume, const FatEntry& entry);

// Reads up to `count` bytes at `offset` of the file. The bytes moved, or
// nothing when a byte within the file's size cannot be read (a damaged
// chain, an image cut short). At or past the end it moves 0 bytes.
std::optional<size_t> ReadFileAt(const FatVolume& volume, const FatFile& file, uint32_t offset,
                                 uint8_t* buffer, size_t count);

}  // namespace glimo::fat
