// Directories and file data of a FAT volume, by their cluster chains. A
// chain is trusted no further than it checks out: every link must name a
// data cluster of the volume, and no cluster may come twice, so a chain
// that loops or wanders off ends the walk instead of repeating data.
#include "fat/fat_volume.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace glimo::fat {

namespace {

constexpr size_t kEntryBytes = 32;
// DOS stops a directory at 65536 entries (a 2 MB directory).
constexpr size_t kMostDirectoryEntries = 65536;

uint16_t Word(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t Long(const uint8_t* at) {
  return Word(at) | (static_cast<uint32_t>(Word(at + 2)) << 16);
}

bool IsDataCluster(const FatLayout& layout, uint32_t cluster) {
  return cluster >= 2 && cluster - 2 < layout.clusterCount;
}

uint64_t ClusterOffset(const FatLayout& layout, uint32_t cluster) {
  return layout.dataStart + uint64_t{cluster - 2} * layout.clusterBytes;
}

// Looks FAT entries up through one cached block of the first FAT, so that
// walking a chain costs a read a block rather than a read a link.
class FatLinks {
 public:
  explicit FatLinks(const FatVolume& volume) : volume_(volume) {}

  // The link after `cluster`: the next cluster, or 0 at the chain's end.
  // Nothing when the link is no data cluster (free, bad, reserved, out of
  // the volume) or the FAT cannot be read.
  std::optional<uint32_t> Next(uint32_t cluster) {
    const FatLayout& layout = volume_.layout;
    uint32_t value = 0;
    if (layout.fatBits == 12) {
      const std::optional<uint32_t> pair = Bytes(uint64_t{cluster} * 3 / 2, 2);
      if (!pair) return std::nullopt;
      value = (cluster & 1) != 0 ? *pair >> 4 : *pair & 0x0FFF;
      if (value >= 0x0FF8) return 0;
    } else if (layout.fatBits == 16) {
      const std::optional<uint32_t> word = Bytes(uint64_t{cluster} * 2, 2);
      if (!word) return std::nullopt;
      value = *word;
      if (value >= 0xFFF8) return 0;
    } else {
      const std::optional<uint32_t> word = Bytes(uint64_t{cluster} * 4, 4);
      if (!word) return std::nullopt;
      value = *word & 0x0FFFFFFF;  // the top four bits are reserved
      if (value >= 0x0FFFFFF8) return 0;
    }
    if (!IsDataCluster(layout, value)) return std::nullopt;
    return value;
  }

 private:
  static constexpr uint64_t kBlockBytes = 4096;

  // `count` bytes at `offset` in the FAT, little-endian.
  std::optional<uint32_t> Bytes(uint64_t offset, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const std::optional<uint8_t> byte = Byte(offset + i);
      if (!byte) return std::nullopt;
      value |= uint32_t{*byte} << (8 * i);
    }
    return value;
  }

  std::optional<uint8_t> Byte(uint64_t offset) {
    const FatLayout& layout = volume_.layout;
    if (offset >= layout.fatBytes) return std::nullopt;
    const uint64_t block = offset / kBlockBytes;
    if (block != block_) {
      const uint64_t start = block * kBlockBytes;
      const size_t length = static_cast<size_t>(std::min(kBlockBytes, layout.fatBytes - start));
      if (!ReadImageBytes(volume_.fd, layout.fatStart + start, cache_.data(), length)) {
        return std::nullopt;
      }
      block_ = block;
    }
    return cache_[offset % kBlockBytes];
  }

  const FatVolume& volume_;
  uint64_t block_ = UINT64_MAX;
  std::array<uint8_t, kBlockBytes> cache_{};
};

// One bit per cluster: whether a walk has been there.
class Visited {
 public:
  explicit Visited(const FatLayout& layout) : seen_(layout.clusterCount + 2u, false) {}
  // False when `cluster` was seen before.
  bool Mark(uint32_t cluster) {
    if (seen_[cluster]) return false;
    seen_[cluster] = true;
    return true;
  }

 private:
  std::vector<bool> seen_;
};

std::string EntryName(const uint8_t* raw) {
  auto trimmed = [](const uint8_t* from, size_t length) {
    std::string part(reinterpret_cast<const char*>(from), length);
    part.erase(part.find_last_not_of(' ') + 1);
    return part;
  };
  std::string name = trimmed(raw, 8);
  // A first byte E5h marks a deleted entry, so a name that starts with
  // that character is stored with 05h instead.
  if (!name.empty() && name[0] == '\x05') name[0] = '\xE5';
  const std::string extension = trimmed(raw + 8, 3);
  if (!extension.empty()) name += "." + extension;
  return name;
}

enum class EntryKind { kEnd, kSkip, kEntry };

EntryKind ReadEntry(const uint8_t* raw, bool fat32, FatEntry& entry) {
  if (raw[0] == 0x00) return EntryKind::kEnd;
  const uint8_t attributes = raw[11];
  if (raw[0] == 0xE5) return EntryKind::kSkip;  // deleted
  // Long-name pieces carry the read-only, hidden, system and label bits
  // together; a volume label is no file either.
  if ((attributes & 0x3F) == 0x0F || (attributes & kAttrVolumeLabel) != 0) return EntryKind::kSkip;
  if (raw[0] == '.') return EntryKind::kSkip;  // "." and ".."
  entry.name = EntryName(raw);
  entry.attributes = attributes;
  entry.time = Word(raw + 22);
  entry.date = Word(raw + 24);
  // FAT12 and FAT16 leave the high word to other uses (OS/2 kept extended
  // attributes there).
  entry.firstCluster = Word(raw + 26) | (fat32 ? uint32_t{Word(raw + 20)} << 16 : 0);
  entry.size = (attributes & kAttrDirectory) != 0 ? 0 : Long(raw + 28);
  return EntryKind::kEntry;
}

// Adds the entries of `count` raw bytes; false once the end entry is met.
bool AddEntries(const uint8_t* raw, size_t count, bool fat32, std::vector<FatEntry>& entries,
                size_t& seen) {
  for (size_t at = 0; at + kEntryBytes <= count; at += kEntryBytes) {
    if (++seen > kMostDirectoryEntries) return false;
    FatEntry entry;
    switch (ReadEntry(raw + at, fat32, entry)) {
      case EntryKind::kEnd:
        return false;
      case EntryKind::kSkip:
        break;
      case EntryKind::kEntry:
        entries.push_back(std::move(entry));
        break;
    }
  }
  return true;
}

}  // namespace

std::optional<std::vector<FatEntry>> ListDirectory(const FatVolume& volume,
                                                   const FatEntry* directory) {
  const FatLayout& layout = volume.layout;
  const bool fat32 = layout.fatBits == 32;
  std::vector<FatEntry> entries;
  size_t seen = 0;
  if (directory == nullptr && !fat32) {
    std::vector<uint8_t> raw(size_t{layout.rootEntries} * kEntryBytes);
    if (!ReadImageBytes(volume.fd, layout.rootStart, raw.data(), raw.size())) return std::nullopt;
    AddEntries(raw.data(), raw.size(), fat32, entries, seen);
    return entries;
  }
  if (directory != nullptr && (directory->attributes & kAttrDirectory) == 0) return std::nullopt;
  uint32_t cluster = directory == nullptr ? layout.rootCluster : directory->firstCluster;
  if (!IsDataCluster(layout, cluster)) return std::nullopt;
  FatLinks links(volume);
  Visited visited(layout);
  std::vector<uint8_t> raw(layout.clusterBytes);
  while (cluster != 0) {
    // A directory that comes back to a cluster it holds would list itself
    // for ever.
    if (!visited.Mark(cluster)) return std::nullopt;
    if (!ReadImageBytes(volume.fd, ClusterOffset(layout, cluster), raw.data(), raw.size())) {
      return std::nullopt;
    }
    if (!AddEntries(raw.data(), raw.size(), fat32, entries, seen)) break;
    const std::optional<uint32_t> next = links.Next(cluster);
    if (!next) return std::nullopt;
    cluster = *next;
  }
  return entries;
}

FatFile MapFile(const FatVolume& volume, const FatEntry& entry) {
  const FatLayout& layout = volume.layout;
  FatFile file;
  file.size = entry.size;
  if (entry.size == 0) {
    file.sound = true;
    return file;
  }
  FatLinks links(volume);
  Visited visited(layout);
  uint32_t cluster = entry.firstCluster;
  uint64_t covered = 0;
  while (IsDataCluster(layout, cluster) && visited.Mark(cluster)) {
    const auto length =
        static_cast<uint32_t>(std::min<uint64_t>(layout.clusterBytes, entry.size - covered));
    const uint64_t offset = ClusterOffset(layout, cluster);
    FatExtent* last = file.extents.empty() ? nullptr : &file.extents.back();
    if (last != nullptr && last->imageOffset + last->length == offset) {
      last->length += length;  // clusters in a row are read at one go
    } else {
      file.extents.push_back({offset, static_cast<uint32_t>(covered), length});
    }
    covered += length;
    if (covered == entry.size) {
      // What the chain holds after the file's last cluster is never read.
      file.sound = true;
      break;
    }
    const std::optional<uint32_t> next = links.Next(cluster);
    if (!next) break;
    cluster = *next;
  }
  file.soundBytes = static_cast<uint32_t>(covered);
  return file;
}

std::optional<size_t> ReadFileAt(const FatVolume& volume, const FatFile& file, uint32_t offset,
                                 uint8_t* buffer, size_t count) {
  if (offset >= file.size) return 0;
  count = std::min<size_t>(count, file.size - offset);
  if (offset >= file.soundBytes) return std::nullopt;
  count = std::min<size_t>(count, file.soundBytes - offset);
  // The extent that holds `offset`: the last one starting at or before it.
  auto extent = std::upper_bound(file.extents.begin(), file.extents.end(), offset,
                                 [](uint32_t at, const FatExtent& e) { return at < e.fileOffset; });
  size_t done = 0;
  for (--extent; done < count; ++extent) {
    const uint32_t into = offset + static_cast<uint32_t>(done) - extent->fileOffset;
    const size_t piece = std::min<size_t>(count - done, extent->length - into);
    if (!ReadImageBytes(volume.fd, extent->imageOffset + into, buffer + done, piece)) {
      if (done > 0) break;  // what arrived is reported; the next read fails again
      return std::nullopt;
    }
    done += piece;
  }
  return done;
}

}  // namespace glimo::fat
