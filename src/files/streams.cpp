// File streams: opening by a mode text, reads from the record's own
// position, absolute positioning, closing, and the table of open streams.
#include "files/streams.h"

#include "core/expand.h"
#include "core/memory.h"
#include "core/text_ops.h"
#include "dos/dos_files.h"
#include "files/drives.h"

namespace glimo {
namespace {

constexpr uint16_t kModeRead = 0x0100;        // r, rb: read only
constexpr uint16_t kModeWrite = 0x0001;       // w, wb, rw: truncate, write only
constexpr uint16_t kModeReadUpdate = 0x0102;  // r+: must exist, opened at its end
constexpr uint16_t kModeUpdate = 0x0002;      // w+, +: kept if it exists, opened at its end
constexpr uint16_t kTransferBytes = 257;
constexpr uint8_t kTableEntries = 20;
// DOS keeps 20 far pointers (4 bytes each) in 80 bytes; a host reference is
// wider, so the block holds 20 of those.
constexpr uint16_t kTableBytes = kTableEntries * sizeof(FileStream*);

struct StreamTableState {
  dos::Segment block = 0;
  uint8_t count = 0;
  bool allocated = false;
};

StreamTableState& Table() {
  static StreamTableState table;
  return table;
}

FileStream** Entries() {
  return reinterpret_cast<FileStream**>(BlockBytes(Table().block));
}

void ReleaseBlocks(FileStream& stream) {
  if (stream.transferBuffer != 0) FreeBlock(stream.transferBuffer);
  if (stream.nameCopy != 0) FreeBlock(stream.nameCopy);
  stream.transferBuffer = 0;
  stream.nameCopy = 0;
}

// Creating and closing at once truncates an existing file or makes a new,
// empty one, before the file is opened with the access asked for.
bool CreateEmpty(const char* name) {
  const dos::DosResult<uint16_t> created = dos::CreateFile(name, 0);
  return created.ok && dos::CloseFile(created.value);
}

// Everything of the opening that can fail, once the record is marked open.
bool OpenSteps(const char* name, const char* mode, FileStream& stream) {
  if (name[0] == '\0') return false;
  // The system never has more than two streams open, and DOS runs out of
  // handles first; a full table refuses the open rather than overflow.
  if (Table().count >= kTableEntries) return false;
  stream.nameCopy = AllocBlock(static_cast<uint16_t>(TextLength(name) + 1));
  CopyText(name, reinterpret_cast<char*>(BlockBytes(stream.nameCopy)));
  stream.bufferCapacity = kTransferBytes;
  stream.bufferIndex = kTransferBytes;
  stream.transferBuffer = AllocBlock(kTransferBytes);
  stream.accessMode = AccessModeFromText(mode);

  bool exists = false;
  if (stream.accessMode == kModeReadUpdate || stream.accessMode == kModeRead ||
      stream.accessMode == kModeUpdate) {
    exists = FileExists(name) != 0;
    if (!exists && stream.accessMode != kModeUpdate) return false;
  }
  if (!exists && !CreateEmpty(name)) return false;

  const dos::DosResult<uint16_t> opened =
      dos::OpenFile(name, static_cast<uint8_t>(stream.accessMode & 0xFF));
  if (!opened.ok) return false;
  stream.handle = opened.value;
  stream.size = dos::MoveFilePointer(stream.handle, 0, 2).value;
  if (stream.accessMode == kModeReadUpdate || stream.accessMode == kModeUpdate) {
    stream.position = stream.size;  // the file pointer stays at the end
  } else {
    dos::MoveFilePointer(stream.handle, 0, 0);
  }
  Entries()[Table().count++] = &stream;
  return true;
}

}  // namespace

uint16_t AccessModeFromText(const char* mode) {
  bool read = false;
  bool write = false;
  bool update = false;
  for (int i = 0; i < 3 && mode[i] != '\0'; ++i) {
    read |= mode[i] == 'r';
    write |= mode[i] == 'w';
    update |= mode[i] == '+';
  }
  uint16_t access = write ? kModeWrite : (read ? kModeRead : 0);
  if (update) access = static_cast<uint16_t>((access & 0xFF00) | 0x0002);
  return access;
}

int16_t OpenStream(const char* name, const char* mode, FileStream& stream) {
  ScopedScratch text;
  char* expanded = text.text();
  ExpandText(kExpandResolveEscapes, expanded, name, kTextBufSize);
  if (IsOpen(stream)) return 0;
  StreamTableState& table = Table();
  if (!table.allocated) {
    table.block = AllocBlock(kTableBytes);
    table.allocated = true;
  }
  stream.position = 0;
  stream.size = 0;
  stream.nameCopy = 0;
  stream.transferBuffer = 0;
  stream.flags |= kStreamOpen;
  if (OpenSteps(expanded, mode, stream)) return 1;
  // A failed open leaves the record closed and holding nothing; a file it
  // created stays on the disk, empty.
  ReleaseBlocks(stream);
  stream.flags &= static_cast<uint16_t>(~kStreamOpen);
  return 0;
}

uint16_t ReadStream(uint8_t* buffer, uint16_t count, FileStream& stream, int16_t terminate) {
  // The handle of a closed record may belong to another file by now.
  if (!IsOpen(stream)) return 0;
  // The file's own pointer may have been moved by a direct read or write;
  // the record's position is the one that counts.
  SeekStream(stream, stream.position);
  const dos::DosResult<uint16_t> got = dos::ReadFile(stream.handle, buffer, count);
  if (!got.ok) return 0;
  stream.position += got.value;
  if (terminate != 0) buffer[got.value] = 0;
  return got.value;
}

int16_t SeekStream(FileStream& stream, uint32_t offset) {
  if (!IsOpen(stream)) return 0;
  const dos::DosResult<uint32_t> moved =
      dos::MoveFilePointer(stream.handle, static_cast<int32_t>(offset), 0);
  if (!moved.ok) return 0;
  stream.position = moved.value;
  return 1;
}

void CloseStream(FileStream& stream) {
  if (!IsOpen(stream)) return;
  dos::CloseFile(stream.handle);
  ReleaseBlocks(stream);
  StreamTableState& table = Table();
  FileStream** entries = Entries();
  for (uint8_t i = 0; i < table.count; ++i) {
    if (entries[i] != &stream) continue;
    for (uint8_t j = i; j + 1 < table.count; ++j) entries[j] = entries[j + 1];
    --table.count;
    break;
  }
  stream.flags &= static_cast<uint16_t>(~kStreamOpen);
}

void ResetStreamTable() {
  Table() = StreamTableState{};
}

uint8_t OpenStreamCount() {
  return Table().count;
}

const FileStream* StreamTableEntry(uint8_t index) {
  return index < Table().count ? Entries()[index] : nullptr;
}

}  // namespace glimo
