// FAT disk images made at test time with Debian's dosfstools and mtools
// (mkfs.fat, mcopy, mmd, sfdisk), as a player's copy of a distribution disk
// would be: floppies of the classic sizes, FAT16 and FAT32 volumes, and a
// hard-disk image with a partition table.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace glimo::testing {

namespace fs = std::filesystem;

struct ImageFormat {
  const char* name;      // for test names: letters and digits only
  const char* mkfsArgs;  // options of mkfs.fat
  uint32_t kilobytes;    // size of the file system
  uint32_t partitionKb;  // > 0: a hard disk with the volume in its first partition, 1 MB in
  int fatBits;           // what the reader must find
};

inline void PrintTo(const ImageFormat& format, std::ostream* out) {
  *out << format.name;
}

inline const std::vector<ImageFormat>& ImageFormats() {
  static const std::vector<ImageFormat> formats = {
      {"Floppy1440", "-F 12", 1440, 0, 12},
      {"Floppy360", "-F 12", 360, 0, 12},
      {"Fat16", "-F 16", 16384, 0, 16},
      {"Fat32", "-F 32", 40960, 0, 32},
      {"PartitionedFat16", "-F 16", 0, 20480, 16},
  };
  return formats;
}

inline bool Shell(const std::string& command) {
  // mkfs.fat and sfdisk live in /usr/sbin, which a user's PATH may lack.
  const std::string line = "(export MTOOLS_SKIP_CHECK=1 PATH=\"$PATH:/usr/sbin:/sbin\"; " +
                           command + ") >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

inline bool ImageToolsPresent() {
  return Shell("command -v mkfs.fat && command -v mcopy && command -v mmd && command -v sfdisk");
}

// In one read: images run to tens of megabytes.
inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  std::string bytes(static_cast<size_t>(fs::file_size(path, ec)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets the FAT12 entry of `cluster` to `value` in both copies of the FAT of
// the image held in `bytes`: a chain cut, bent into a loop or sent away.
inline void SetFat12Link(std::string& bytes, uint64_t fatStart, uint64_t fatBytes, uint32_t cluster,
                         uint32_t value) {
  for (int copy = 0; copy < 2; ++copy) {
    const size_t at = static_cast<size_t>(fatStart + copy * fatBytes + cluster * 3 / 2);
    auto* pair = reinterpret_cast<uint8_t*>(&bytes[at]);
    if ((cluster & 1) != 0) {
      pair[0] = static_cast<uint8_t>((pair[0] & 0x0F) | ((value & 0x0F) << 4));
      pair[1] = static_cast<uint8_t>(value >> 4);
    } else {
      pair[0] = static_cast<uint8_t>(value);
      pair[1] = static_cast<uint8_t>((pair[1] & 0xF0) | ((value >> 8) & 0x0F));
    }
  }
}

// An image under construction: made empty by Format, then filled from host
// files with Copy and MakeDir. `Target` is what mtools calls the volume.
class FatImage {
 public:
  FatImage(fs::path path, const ImageFormat& format) : path_(std::move(path)), format_(format) {}

  const fs::path& Path() const { return path_; }

  bool Format() const {
    const std::string image = path_.string();
    if (format_.partitionKb == 0) {
      return Shell("mkfs.fat -C -n GLIMODISK " + std::string(format_.mkfsArgs) + " " + image + " " +
                   std::to_string(format_.kilobytes));
    }
    // One FAT partition from 1 MB to the end, as fdisk lays a disk out.
    const uint32_t volumeKb = format_.partitionKb - 1024;
    return Shell("rm -f " + image + " && truncate -s " + std::to_string(format_.partitionKb) +
                 "K " + image) &&
           Shell("echo 'start=2048, type=6' | sfdisk -q " + image) &&
           Shell("mkfs.fat --offset 2048 -n GLIMODISK " + std::string(format_.mkfsArgs) + " " +
                 image + " " + std::to_string(volumeKb));
  }

  // Copies host files (keeping their times) into a folder of the image
  // ("" for the root).
  bool Copy(const std::vector<fs::path>& files, const std::string& folder = "") const {
    std::string command = "mcopy -m -o -i " + Target();
    for (const fs::path& file : files) command += " '" + file.string() + "'";
    return Shell(command + " ::/" + folder);
  }
  bool MakeDir(const std::string& folder) const {
    return Shell("mmd -i " + Target() + " ::/" + folder);
  }
  bool Delete(const std::string& file) const {
    return Shell("mdel -i " + Target() + " ::/" + file);
  }

 private:
  std::string Target() const {
    return format_.partitionKb == 0 ? path_.string() : path_.string() + "@@1M";
  }

  fs::path path_;
  const ImageFormat& format_;
};

// Sets a file's modification time to a local noon, clear of any clock
// change, on an even second as DOS keeps times. Returns the time set.
inline std::time_t SetNoon(const fs::path& file, int year, int month, int day) {
  std::tm noon = {};
  noon.tm_year = year - 1900;
  noon.tm_mon = month - 1;
  noon.tm_mday = day;
  noon.tm_hour = 12;
  noon.tm_min = 34;
  noon.tm_sec = 56;
  noon.tm_isdst = -1;
  const std::time_t time = std::mktime(&noon);
  const struct timespec times[2] = {{time, 0}, {time, 0}};
  utimensat(AT_FDCWD, file.c_str(), times, 0);
  return time;
}

}  // namespace glimo::testing
