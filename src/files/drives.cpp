#include "files/drives.h"

#include "core/expand.h"
#include "core/memory.h"
#include "core/text_ops.h"
#include "dos/dos_files.h"

namespace glimo {
namespace {

constexpr uint16_t kInvalidDrive = 0xFFFF;
constexpr uint8_t kMaskWithHidden = 7;     // hidden and system entries too
constexpr uint8_t kMaskWithoutHidden = 4;  // system entries, no hidden ones

// The search record lives in the program's own data, never in the second
// half of the program segment prefix where DOS would put it by default and
// where the command line lies.
uint8_t g_searchRecord[dos::kSearchRecordSize];

// The disk services number drives from 1 (0 = the current drive). Any
// character gives a number, as on DOS: nothing checks that it is a letter,
// and a number without a drive behind it is simply invalid.
uint8_t DriveNumber(const char* expanded) {
  if (expanded[0] == '\0') return 0;
  return static_cast<uint8_t>((expanded[0] | 0x20) - 0x61 + 1);
}

}  // namespace

uint8_t CriticalErrorHandler() {
  return 0;
}

int16_t DriveReady(const char* driveText) {
  const dos::CriticalErrorHandler saved = dos::GetCriticalErrorVector();
  dos::SetCriticalErrorVector(CriticalErrorHandler);
  bool ready = false;
  {
    ScopedScratch text;
    char* expanded = text.Cleared();
    ExpandText(kExpandResolveEscapes, expanded, driveText, kTextBufSize);
    ready = dos::GetDiskFreeSpace(DriveNumber(expanded)).sectorsPerCluster != kInvalidDrive;
  }
  dos::SetCriticalErrorVector(saved);
  return ready ? 1 : 0;
}

int16_t SelectDrive(const char* driveText) {
  ScopedScratch text;
  char* expanded = text.text();
  ExpandText(kExpandResolveEscapes, expanded, driveText, kTextBufSize);
  UpperText(expanded);
  if (DriveReady(expanded) == 0) return 0;
  // An empty text gives an index past Z, which DOS ignores: the ready
  // current drive stays current.
  dos::SelectDisk(static_cast<uint8_t>(expanded[0] - 0x41));
  return 1;
}

int16_t ChangeDir(const char* path) {
  ScopedScratch text;
  ExpandText(kExpandResolveEscapes, text.text(), path, kTextBufSize);
  return dos::SetCurrentDirectory(text.text()) ? 1 : 0;
}

int16_t CreateDir(const char* path) {
  ScopedScratch text;
  ExpandText(kExpandResolveEscapes, text.text(), path, kTextBufSize);
  return dos::CreateDirectory(text.text()) ? 1 : 0;
}

uint32_t FreeSpace(const char* driveText) {
  ScopedScratch text;
  const int16_t length = ExpandText(kExpandResolveEscapes, text.text(), driveText, kTextBufSize);
  uint8_t drive = length == 0 ? 0 : DriveNumber(text.text());
  dos::DiskFreeSpace space = dos::GetDiskFreeSpace(drive);
  if (space.sectorsPerCluster == kInvalidDrive && drive != 0) {
    space = dos::GetDiskFreeSpace(0);
  }
  // DOS would keep asking for the current drive until the user made it
  // readable at its prompt; the host has no such prompt, so a current drive
  // that cannot be read has no room, rather than hanging here.
  if (space.sectorsPerCluster == kInvalidDrive) return 0;
  const auto bytesPerCluster =
      static_cast<uint16_t>(space.sectorsPerCluster * space.bytesPerSector);
  return static_cast<uint32_t>(bytesPerCluster) * space.freeClusters;
}

int16_t FileExists(const char* fileName) {
  ScopedScratch text;
  char* expanded = text.Cleared();
  ExpandText(kExpandResolveEscapes, expanded, fileName, kTextBufSize);
  dos::SetDiskTransferAddress(g_searchRecord);
  // C:\GAMES\NUL names the null device, which DOS finds in every folder
  // that exists; without hidden files in the mask that is the classic test
  // for a folder.
  const int16_t length = TextLength(expanded);
  const uint8_t mask = (length >= 3 && CompareTextNoCase(expanded + length - 3, "nul") == 0)
                           ? kMaskWithoutHidden
                           : kMaskWithHidden;
  return dos::FindFirst(expanded, mask) ? 1 : 0;
}

}  // namespace glimo
