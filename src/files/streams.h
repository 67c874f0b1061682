// File streams: the run-time's record for one open file, a DOS handle plus
// a 32-bit position that the record owns, and the table of open streams.
#pragma once

#include <cstdint>

#include "process/dos_memory.h"

namespace glimo {

inline constexpr uint16_t kStreamOpen = 0x0001;  // the `openFlag` bit of `flags`

struct FileStream {
  uint16_t flags = 0;               // bit 0: `openFlag`
  dos::Segment nameCopy = 0;        // block holding the expanded file name, or 0
  uint16_t accessMode = 0;          // low byte DOS access code; high byte 1 = read-only mode text
  uint16_t handle = 0;              // DOS file handle
  uint32_t position = 0;            // where the next ReadStream begins
  dos::Segment transferBuffer = 0;  // 257-byte block, or 0
  uint16_t bufferCapacity = 0;
  uint16_t bufferIndex = 0;
  uint32_t size = 0;  // length of the file when it was opened
};

inline bool IsOpen(const FileStream& stream) {
  return (stream.flags & kStreamOpen) != 0;
}

// 1 when open, 0 on failure. `name` and `mode` are texts (expanded first).
int16_t OpenStream(const char* name, const char* mode, FileStream& stream);
// Bytes read; 0 at the end of the file or on an error. With `terminate`
// nonzero a 0 byte follows the bytes read (the buffer holds count + 1).
uint16_t ReadStream(uint8_t* buffer, uint16_t count, FileStream& stream, int16_t terminate);
// 1 done, 0 failure.
int16_t SeekStream(FileStream& stream, uint32_t offset);
void CloseStream(FileStream& stream);

// The `accessMode` a mode text asks for: "w" gives 0001h (and "r" is not
// looked for), else "r" gives 0100h; "+" then makes the low byte 2. Only
// the first three characters count, and only lower-case letters.
uint16_t AccessModeFromText(const char* mode);

// For a fresh machine state in tests: forgets the table of open streams.
void ResetStreamTable();
uint8_t OpenStreamCount();
// The record at `index` of the table, in order of opening; nullptr past the end.
const FileStream* StreamTableEntry(uint8_t index);

}  // namespace glimo
