// Fuzzes the reader of disk images: the boot sector, the partition table
// and the floppy geometries, directory listings and cluster chains, reads of
// file data, and the DOS services of a drive mapped to the image. Whatever
// the image holds, nothing may hang, crash or read outside it, and a read
// may never give more bytes than the file has.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "fat/fat_volume.h"

namespace {

using namespace glimo;

// Folders below the root that are walked; a directory that holds itself
// would otherwise be walked for ever.
constexpr int kMostDepth = 4;
constexpr size_t kMostEntries = 64;
constexpr uint32_t kMostRead = 1u << 16;

void ReadFile(const fat::FatVolume& volume, const fat::FatEntry& entry) {
  const fat::FatFile file = fat::MapFile(volume, entry);
  if (file.soundBytes > file.size) __builtin_trap();
  static std::vector<uint8_t> buffer(4099);
  for (uint32_t at = 0; at < file.size && at < kMostRead;) {
    const std::optional<size_t> got =
        fat::ReadFileAt(volume, file, at, buffer.data(), buffer.size());
    if (!got || *got == 0) break;
    if (*got > buffer.size() || *got > file.size - at) __builtin_trap();
    at += static_cast<uint32_t>(*got);
  }
}

void Walk(const fat::FatVolume& volume, const fat::FatEntry* folder, int depth) {
  const std::optional<std::vector<fat::FatEntry>> entries = fat::ListDirectory(volume, folder);
  if (!entries) return;
  for (size_t i = 0; i < entries->size() && i < kMostEntries; ++i) {
    const fat::FatEntry& entry = (*entries)[i];
    if ((entry.attributes & fat::kAttrDirectory) != 0) {
      if (depth < kMostDepth) Walk(volume, &entry, depth + 1);
    } else {
      ReadFile(volume, entry);
    }
  }
}

// The services as the installer calls them on the image's drive A:.
void UseAsDrive(const std::string& image) {
  dos::ResetDrives();
  dos::MapDriveImage('A', image);
  (void)dos::GetDiskFreeSpace(1);
  static uint8_t record[dos::kSearchRecordSize];
  dos::SetDiskTransferAddress(record);
  (void)dos::FindFirst("A:\\*.*", 7);
  (void)dos::SetCurrentDirectory("A:\\SUB");
  for (const char* name : {"A:\\GREADME.1ST", "A:\\ZUZURI.KVF", "README.TXT"}) {
    const dos::DosResult<uint16_t> handle = dos::OpenFile(name, 0);
    if (!handle.ok) continue;
    char buffer[1024];
    for (int i = 0; i < 64 && dos::ReadFile(handle.value, buffer, sizeof buffer).value > 0; ++i) {
    }
    (void)dos::MoveFilePointer(handle.value, -1, 2);
    (void)dos::GetFileDateTime(handle.value);
    dos::CloseFile(handle.value);
  }
  dos::ResetDrives();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fat-image", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  if (const std::optional<fat::FatVolume> volume = fat::OpenFatVolume(fd)) {
    Walk(*volume, nullptr, 0);
  }
  UseAsDrive("/proc/self/fd/" + std::to_string(fd));
  return 0;
}
