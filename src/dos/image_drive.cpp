// The DOS services of a drive mapped to a disk image or a block device. The
// image is opened read-only afresh for each service, so a floppy changed in
// a real drive is seen at the next call, as DOS sees a changed disk; an open
// file keeps the image it was opened on. Writes are refused as DOS refuses
// them on a write-protected disk: through the critical-error handler.
#include "dos/image_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "dos/dos_files_internal.h"
#include "fat/fat_volume.h"

namespace glimo::dos {
namespace fs = std::filesystem;

namespace detail {

namespace {

constexpr int kDriveCount = 26;

struct ImageDrive {
  fs::path image;                       // empty: the letter is no image drive
  std::vector<std::string> currentDir;  // names as the disk spells them
};

std::array<ImageDrive, kDriveCount>& Drives() {
  static std::array<ImageDrive, kDriveCount> drives;
  return drives;
}

// The image open read-only, with its file system; closed when the last
// user (a service call or an open file) lets go of it.
struct OpenImage {
  int fd = -1;
  fat::FatVolume volume;
  OpenImage() = default;
  OpenImage(const OpenImage&) = delete;
  OpenImage& operator=(const OpenImage&) = delete;
  ~OpenImage() {
    if (fd >= 0) close(fd);
  }
};

std::shared_ptr<OpenImage> Open(int index) {
  const fs::path& image = Drives()[static_cast<size_t>(index)].image;
  auto open = std::make_shared<OpenImage>();
  // O_NONBLOCK keeps a floppy drive without a disk from stalling the open.
  open->fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (open->fd < 0) return nullptr;
  std::optional<fat::FatVolume> volume = fat::OpenFatVolume(open->fd);
  if (!volume) return nullptr;
  open->volume = *volume;
  return open;
}

void RaiseCriticalError() {
  (void)GetCriticalErrorVector()();
}

// The volume, or nothing with the critical error raised: an image that
// cannot be read is a drive without a readable disk.
std::shared_ptr<OpenImage> UseImage(int index) {
  std::shared_ptr<OpenImage> open = Open(index);
  if (open == nullptr) RaiseCriticalError();
  return open;
}

int LetterIndex(char letter) {
  const char upper = UpperAscii(letter);
  return (upper >= 'A' && upper <= 'Z') ? upper - 'A' : -1;
}

bool IsValidNameChar(unsigned char c) {
  if (c < 0x20) return false;
  return std::string_view("\"*+,:;<=>?[]|").find(static_cast<char>(c)) == std::string_view::npos;
}

bool IsDevice(std::string_view component) {
  static constexpr std::array<std::string_view, 12> kDevices = {
      "NUL", "CON", "AUX", "PRN", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
  const std::string base = UpperName(component.substr(0, component.find('.')));
  return std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end();
}

// A DOS path on an image drive, split into the components below the root,
// with . and .. taken by name as DOS takes them.
struct ImagePath {
  int index = -1;
  std::vector<std::string> parts;
};

std::optional<ImagePath> SplitPath(std::string_view dosPath) {
  ImagePath path;
  path.index = ImageDriveOfPath(dosPath);
  if (path.index < 0) return std::nullopt;
  if (dosPath.size() >= 2 && dosPath[1] == ':') dosPath.remove_prefix(2);
  if (dosPath.empty() || (dosPath[0] != '\\' && dosPath[0] != '/')) {
    path.parts = Drives()[static_cast<size_t>(path.index)].currentDir;
  }
  for (size_t start = 0; start <= dosPath.size();) {
    size_t end = dosPath.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dosPath.size();
    std::string_view part = dosPath.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!path.parts.empty()) path.parts.pop_back();
      continue;
    }
    const bool dotsOnly = part.find_first_not_of('.') == std::string_view::npos;
    const bool valid = std::all_of(part.begin(), part.end(), [](char c) {
      return IsValidNameChar(static_cast<unsigned char>(c));
    });
    if (dotsOnly || !valid) return std::nullopt;
    while (part.back() == '.') part.remove_suffix(1);  // FILE. is FILE
    path.parts.emplace_back(part);
  }
  return path;
}

// What a path names on the volume.
struct Found {
  bool parentExists = false;  // the folder that would hold it is there
  bool exists = false;
  bool root = false;
  fat::FatEntry entry;
};

Found Lookup(const fat::FatVolume& volume, const std::vector<std::string>& parts) {
  Found found;
  if (parts.empty()) {
    found.parentExists = found.exists = found.root = true;
    found.entry.attributes = fat::kAttrDirectory;
    return found;
  }
  fat::FatEntry folder;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::optional<std::vector<fat::FatEntry>> entries =
        ListDirectory(volume, i == 0 ? nullptr : &folder);
    if (!entries) return found;  // a damaged folder holds nothing to find
    const auto match = std::find_if(entries->begin(), entries->end(), [&](const auto& entry) {
      return SameNameNoCase(entry.name, parts[i]);
    });
    if (i + 1 == parts.size()) {
      found.parentExists = true;
      if (match != entries->end()) {
        found.exists = true;
        found.entry = *match;
      }
      return found;
    }
    if (match == entries->end() || (match->attributes & fat::kAttrDirectory) == 0) return found;
    folder = *match;
  }
  return found;
}

uint8_t DosAttributes(const fat::FatEntry& entry) {
  return entry.attributes &
         (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive);
}

bool ReportEntry(const fat::FatEntry& entry, uint8_t mask) {
  if (!SearchMaskAllows(DosAttributes(entry), mask)) return false;
  FillSearchRecord(DosAttributes(entry), {entry.time, entry.date}, entry.size, entry.name);
  return true;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

struct ImageFile {
  std::shared_ptr<OpenImage> image;
  fat::FatFile file;
  FileStamp stamp{};
  uint64_t position = 0;
};

void MapImageDrive(int index, const fs::path& image) {
  Drives()[static_cast<size_t>(index)] = {image, {}};
}

void UnmapImageDrive(int index) {
  Drives()[static_cast<size_t>(index)] = {};
}

void UnmapAllImageDrives() {
  Drives() = {};
}

bool IsImageDrive(int index) {
  return index >= 0 && index < kDriveCount && !Drives()[static_cast<size_t>(index)].image.empty();
}

int ImageDriveOfPath(std::string_view dosPath) {
  const int index =
      dosPath.size() >= 2 && dosPath[1] == ':' ? LetterIndex(dosPath[0]) : CurrentDisk();
  return IsImageDrive(index) ? index : -1;
}

uint16_t RefuseImageWrite(int index) {
  const bool readable = Open(index) != nullptr;
  RaiseCriticalError();
  return readable ? kErrorWriteProtect : kErrorNotReady;
}

DiskFreeSpace ImageFreeSpace(int index) {
  const std::shared_ptr<OpenImage> open = UseImage(index);
  if (open == nullptr) return {0xFFFF, 0, 0, 0};
  const fat::FatLayout& layout = open->volume.layout;
  // A disk that cannot be written has no room.
  return {static_cast<uint16_t>(layout.sectorsPerCluster), 0,
          static_cast<uint16_t>(layout.bytesPerSector),
          static_cast<uint16_t>(std::min<uint32_t>(layout.clusterCount, 0xFFFF))};
}

bool ImageSetCurrentDirectory(std::string_view path) {
  std::optional<ImagePath> split = SplitPath(path);
  if (!split) return false;
  const std::shared_ptr<OpenImage> open = UseImage(split->index);
  if (open == nullptr) return false;
  const Found found = Lookup(open->volume, split->parts);
  if (!found.exists || (found.entry.attributes & fat::kAttrDirectory) == 0) return false;
  std::vector<std::string> spelled;
  for (const std::string& part : split->parts) spelled.push_back(UpperName(part));
  Drives()[static_cast<size_t>(split->index)].currentDir = std::move(spelled);
  return true;
}

bool ImageFindFirst(std::string_view pattern, uint8_t attributeMask) {
  // Wildcards may stand only in the last component.
  size_t cut = pattern.find_last_of("\\/");
  std::string_view folderPart;
  std::string_view namePart = pattern;
  if (cut != std::string_view::npos) {
    folderPart = pattern.substr(0, cut + 1);
    namePart = pattern.substr(cut + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    folderPart = pattern.substr(0, 2);
    namePart = pattern.substr(2);
  }
  if (HasWildcard(folderPart)) return false;
  const std::optional<ImagePath> folder = SplitPath(folderPart);
  if (!folder) return false;
  const std::shared_ptr<OpenImage> open = UseImage(folder->index);
  if (open == nullptr) return false;
  const Found found = Lookup(open->volume, folder->parts);
  if (!found.exists || (found.entry.attributes & fat::kAttrDirectory) == 0) return false;
  if (!HasWildcard(namePart)) {
    // Devices are in every folder; the mask does not matter for them.
    if (IsDevice(namePart)) {
      FillSearchRecord(0x40, StampFromTime(std::time(nullptr)), 0, UpperName(namePart));
      return true;
    }
    std::vector<std::string> parts = folder->parts;
    const std::optional<ImagePath> name =
        SplitPath(std::string(folderPart) + std::string(namePart));
    if (!name || name->parts.size() != parts.size() + 1) return false;
    const Found file = Lookup(open->volume, name->parts);
    return file.exists && ReportEntry(file.entry, attributeMask);
  }
  const std::optional<std::vector<fat::FatEntry>> entries =
      ListDirectory(open->volume, found.root ? nullptr : &found.entry);
  if (!entries) return false;
  // The first match in the directory's own order, as DOS finds it.
  for (const fat::FatEntry& entry : *entries) {
    if (MatchesDosPattern(entry.name, namePart) && ReportEntry(entry, attributeMask)) return true;
  }
  return false;
}

DosResult<std::shared_ptr<ImageFile>> OpenImageFile(std::string_view path) {
  DosResult<std::shared_ptr<ImageFile>> result;
  const std::optional<ImagePath> split = SplitPath(path);
  if (!split) {
    result.error = kErrorPathNotFound;
    return result;
  }
  std::shared_ptr<OpenImage> open = UseImage(split->index);
  if (open == nullptr) {
    result.error = kErrorNotReady;
    return result;
  }
  const Found found = Lookup(open->volume, split->parts);
  if (!found.exists) {
    const bool device = !split->parts.empty() && IsDevice(split->parts.back());
    result.error = device               ? kErrorAccessDenied
                   : found.parentExists ? kErrorFileNotFound
                                        : kErrorPathNotFound;
    return result;
  }
  if ((found.entry.attributes & fat::kAttrDirectory) != 0) {
    result.error = kErrorAccessDenied;
    return result;
  }
  auto file = std::make_shared<ImageFile>();
  file->file = fat::MapFile(open->volume, found.entry);
  file->stamp = {found.entry.time, found.entry.date};
  file->image = std::move(open);
  result.ok = true;
  result.value = std::move(file);
  return result;
}

DosResult<uint16_t> ReadImageFile(ImageFile& file, void* buffer, uint16_t count) {
  DosResult<uint16_t> result;
  // DOS keeps a 32-bit pointer; past 4 GB there is nothing of a FAT file.
  const uint32_t at = static_cast<uint32_t>(std::min<uint64_t>(file.position, UINT32_MAX));
  const std::optional<size_t> got =
      fat::ReadFileAt(file.image->volume, file.file, at, static_cast<uint8_t*>(buffer), count);
  if (!got) {
    result.error = kErrorReadFault;
    return result;
  }
  file.position += *got;
  result.ok = true;
  result.value = static_cast<uint16_t>(*got);
  return result;
}

DosResult<uint32_t> MoveImageFilePointer(ImageFile& file, int32_t offset, uint8_t method) {
  DosResult<uint32_t> result;
  int64_t position = 0;
  switch (method) {
    case 0:
      // From the start DOS takes the offset as an unsigned 32-bit number.
      position = static_cast<uint32_t>(offset);
      break;
    case 1:
      position = static_cast<int64_t>(file.position) + offset;
      break;
    case 2:
      position = int64_t{file.file.size} + offset;
      break;
    default:
      result.error = kErrorSeek;
      return result;
  }
  if (position < 0) {
    result.error = kErrorSeek;
    return result;
  }
  file.position = static_cast<uint64_t>(position);
  result.ok = true;
  result.value = static_cast<uint32_t>(position);
  return result;
}

FileStamp ImageFileStamp(const ImageFile& file) {
  return file.stamp;
}

}  // namespace detail

std::optional<fs::path> DriveImage(char letter) {
  const int index = detail::LetterIndex(letter);
  if (!detail::IsImageDrive(index)) return std::nullopt;
  return detail::Drives()[static_cast<size_t>(index)].image;
}

}  // namespace glimo::dos
