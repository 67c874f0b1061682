// The directory search (functions 1Ah and 4Eh): DOS wildcards and the
// attribute mask over a host folder.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "dos/dos_files.h"
#include "dos/dos_files_internal.h"
#include "dos/image_drive.h"

namespace glimo::dos {
namespace {

uint8_t* g_transferArea = nullptr;

struct NameParts {
  std::string_view base;
  std::string_view extension;
};

NameParts SplitName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// One part (name or extension) as the DOS search compares it: the pattern
// is padded with blanks to the part's width, * turns the rest of the part
// into ?s, and ? also matches the padding.
bool PartMatches(std::string_view name, std::string_view pattern) {
  size_t at = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (at < name.size()) ++at;
      continue;
    }
    if (at >= name.size() || detail::UpperAscii(name[at]) != detail::UpperAscii(p)) return false;
    ++at;
  }
  return at == name.size();
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// What the search record says of an entry, or nothing for entries that a
// DOS disk cannot hold (pipes, sockets, devices).
std::optional<uint8_t> AttributesOf(const ResolvedPath& path, struct stat& info) {
  const host::UniqueFd root = detail::OpenDriveRoot(path.drive);
  if (!detail::StatEntry(root.get(), path, info)) return std::nullopt;
  const std::string& name = path.components.back();
  uint8_t attributes = 0;
  if (S_ISDIR(info.st_mode)) {
    attributes = kAttrDirectory;
  } else if (S_ISREG(info.st_mode)) {
    attributes = kAttrArchive;
    if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  } else {
    return std::nullopt;
  }
  if (!name.empty() && name.front() == '.') attributes |= kAttrHidden;
  return attributes;
}

// Normal, read-only and archive entries are always found; the others only
// when the mask names them.
bool MaskAllows(uint8_t attributes, uint8_t mask) {
  constexpr uint8_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attributes & kSpecial & ~mask) == 0;
}

void PutWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// The 43-byte record: 21 bytes kept for a later find-next, then the
// attribute, time, date, size and the name, ended by 0.
void FillRecord(uint8_t attributes, FileStamp stamp, uint32_t size, std::string_view name) {
  if (g_transferArea == nullptr) return;
  uint8_t* record = g_transferArea;
  std::memset(record, 0, kSearchRecordSize);
  record[21] = attributes;
  PutWord(record + 22, stamp.time);
  PutWord(record + 24, stamp.date);
  PutWord(record + 26, static_cast<uint16_t>(size));
  PutWord(record + 28, static_cast<uint16_t>(size >> 16));
  const std::string upper = detail::UpperName(name.substr(0, 12));
  std::memcpy(record + 30, upper.data(), upper.size());
}

// Fills the record when `resolved` is an entry the mask admits.
bool Report(const ResolvedPath& resolved, uint8_t mask) {
  if (resolved.device) {
    // Devices are in every folder; the mask does not matter for them.
    if (!resolved.parentExists) return false;
    FillRecord(0x40, StampFromTime(std::time(nullptr)), 0, resolved.components.back());
    return true;
  }
  if (!resolved.exists || resolved.components.empty()) return false;
  struct stat info;
  const std::optional<uint8_t> attributes = AttributesOf(resolved, info);
  if (!attributes || !MaskAllows(*attributes, mask)) return false;
  const auto size = static_cast<uint32_t>(std::min<uint64_t>(info.st_size, 0xFFFFFFFF));
  FillRecord(*attributes, StampFromTime(info.st_mtime), size, resolved.components.back());
  return true;
}

}  // namespace

namespace detail {
void ForgetDiskTransferArea() {
  g_transferArea = nullptr;
}
bool SearchMaskAllows(uint8_t attributes, uint8_t mask) {
  return MaskAllows(attributes, mask);
}
void FillSearchRecord(uint8_t attributes, FileStamp stamp, uint32_t size, std::string_view name) {
  FillRecord(attributes, stamp, size, name);
}
}  // namespace detail

void SetDiskTransferAddress(uint8_t* area) {
  g_transferArea = area;
}

bool MatchesDosPattern(std::string_view name, std::string_view pattern) {
  const NameParts n = SplitName(name);
  const NameParts p = SplitName(pattern);
  return PartMatches(n.base, p.base) && PartMatches(n.extension, p.extension);
}

bool FindFirst(const char* pattern, uint8_t attributeMask) {
  const std::string_view text = pattern;
  if (detail::ImageDriveOfPath(text) >= 0) return detail::ImageFindFirst(text, attributeMask);
  // Without wildcards the name is one path, resolved like any other.
  if (!HasWildcard(text)) {
    const DosResult<ResolvedPath> resolved = ResolveDosPath(text);
    return resolved.ok && Report(resolved.value, attributeMask);
  }
  // Wildcards may stand only in the last component; the folder part ends at
  // the last separator, or at the drive's colon.
  size_t cut = text.find_last_of("\\/");
  std::string_view folderPart;
  std::string_view namePart = text;
  if (cut != std::string_view::npos) {
    folderPart = text.substr(0, cut + 1);
    namePart = text.substr(cut + 1);
  } else if (text.size() >= 2 && text[1] == ':') {
    folderPart = text.substr(0, 2);
    namePart = text.substr(2);
  }
  if (HasWildcard(folderPart)) return false;
  const DosResult<ResolvedPath> folder = ResolveDosPath(folderPart);
  if (!folder.ok || !folder.value.exists) return false;

  const host::UniqueFd root = detail::OpenDriveRoot(folder.value.drive);
  const host::UniqueFd listed = detail::OpenFolder(root.get(), folder.value, O_PATH);
  std::vector<std::string> all;
  if (!listed.valid() || !host::ListFolder(listed.get(), all)) return false;
  std::vector<std::string> names;
  for (std::string& name : all) {
    if (MatchesDosPattern(name, namePart)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  std::string folderDos = std::string(1, folder.value.drive) + ":";
  for (const std::string& component : folder.value.components) folderDos += "\\" + component;
  for (const std::string& name : names) {
    // Each candidate goes through the resolver too: a name DOS cannot spell
    // or a link that leaves the drive is not found.
    const DosResult<ResolvedPath> entry = ResolveDosPath(folderDos + "\\" + name);
    if (entry.ok && !entry.value.device && entry.value.components.back() == name &&
        Report(entry.value, attributeMask)) {
      return true;
    }
  }
  return false;
}

}  // namespace glimo::dos
