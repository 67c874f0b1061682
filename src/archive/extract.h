// The installer's archive extraction: find the first member of a KVF
// archive whose name matches an install-list entry and write it, decoded,
// into the install directory. The archive is read front to back through
// the file streams, one header after another, with one seek per skipped
// member.
#pragma once

#include <cstdint>

#include "archive/member_header.h"
#include "decode/lh5_decode.h"
#include "files/streams.h"
#include "process/dos_memory.h"

namespace glimo {

inline constexpr uint16_t kChunkSize = 8192;
inline constexpr uint16_t kExtractBufferRequest = 8193;  // bytes asked of the allocator
// Past the end of the read-ahead, so that the first byte taken reads.
inline constexpr uint16_t kReadPositionReset = 9000;

// 8192 bytes of read-ahead from the archive for the lh5 bit input.
struct ArchiveInputBuffer {
  dos::Segment block = 0;
  uint16_t readPosition = kReadPositionReset;
  uint16_t filled = 0;  // bytes the last read gave
};

// 8192 bytes that collect output before it goes to the file.
struct OutputWriteBuffer {
  dos::Segment block = 0;
  uint16_t fillCount = 0;
  bool failed = false;  // a write that DOS refused or cut short
};

// The one header record, stream records, buffers and decoder of the
// extraction; static, and kept from one call to the next.
MemberHeader& TheMemberHeader();
FileStream& ArchiveStream();
FileStream& OutputStream();
ArchiveInputBuffer& TheArchiveInput();
OutputWriteBuffer& TheOutputBuffer();
uint8_t* ChunkBuffer();  // kChunkSize bytes; the lh5 dictionary too
Lh5Decoder& TheDecoder();

// 1 when a member matching the pattern was found and written whole and
// sound into the target directory (which ends with "\"), else 0. A member
// that is damaged, whose CRC does not match, that cannot be fully written,
// or whose name would leave the target directory gives 0, and leaves no
// file behind.
int16_t ExtractMember(const char* archiveName, const char* memberPattern,
                      const char* targetDirectory);

// 1 when a header was read into the MemberHeader; 0 at the end of the
// archive, and for a damaged header, which ends it too.
int16_t ReadMemberHeader();

// Moves the archive past the data of the member whose header was just read.
void SkipMemberData();

// 1 when the member whose header was just read was written to the output
// path and its data is sound; 0 otherwise, with no output file left.
int16_t WriteMemberFile(const char* outputPath);

// The lh5 decoder's input: the next block of the read-ahead, read from the
// archive's DOS handle at its current position once the last is used.
// Sets *data and gives the count, 0 when the archive gives no more.
size_t NextArchiveBlock(void* context, const uint8_t** data);

// The decoder over the current member, with ChunkBuffer as its dictionary.
void DecodeStart();
int16_t DecodeChunk(uint16_t n, uint8_t* buffer);

}  // namespace glimo
