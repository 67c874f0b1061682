#include "archive/extract.h"

#include <climits>
#include <cstring>

#include "archive/match_name.h"
#include "core/expand.h"
#include "core/memory.h"
#include "core/text_ops.h"
#include "decode/crc16.h"
#include "dos/dos_files.h"
#include "host/partial_file.h"
#include "host/termination.h"

namespace glimo {
namespace {

// Opening expands the path into a 128-byte buffer, which keeps at most 127
// characters: a longer path would be cut and name another file.
constexpr int16_t kLongestOutputPath = kTextBufSize - 1;

size_t ReadHeaderBytes(void*, uint8_t* buffer, size_t count) {
  return ReadStream(buffer, static_cast<uint16_t>(count), ArchiveStream(), 0);
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The output path is expanded once more when it is opened, and so is the
// stored name inside it: the check is made on the path as it will be
// opened. It must be the target directory, as it will be opened, followed
// by a safe relative name, and must not have been cut short anywhere.
bool OutputPathIsSafe(const char* target, const char* name, char* outputPath) {
  if (!IsSafeMemberName(name)) return false;
  if (TextLength(target) + static_cast<int16_t>(std::strlen(name)) > kLongestOutputPath) {
    return false;
  }
  TextBuf nameCopy;
  std::strcpy(nameCopy, name);
  CopyText(target, outputPath);
  AppendText(nameCopy, outputPath);
  // One byte more than the opening's buffer, so that a path it would cut
  // shows here as one character too long.
  TextVar opened;
  TextVar openedTarget;
  ExpandText(kExpandResolveEscapes, opened, outputPath, kTextVarSize);
  ExpandText(kExpandResolveEscapes, openedTarget, target, kTextVarSize);
  return TextLength(opened) <= kLongestOutputPath && StartsWith(opened, openedTarget) &&
         IsSafeMemberName(opened + std::strlen(openedTarget));
}

void FlushOutput() {
  OutputWriteBuffer& output = TheOutputBuffer();
  if (output.fillCount == 0) return;
  const dos::DosResult<uint16_t> written =
      dos::WriteFile(OutputStream().handle, BlockBytes(output.block), output.fillCount);
  if (!written.ok || written.value != output.fillCount) output.failed = true;
  output.fillCount = 0;
}

// Appends n bytes to the output through OutputWriteBuffer, writing the
// buffer out first when they would fill it.
void AppendOutput(const uint8_t* data, uint16_t n) {
  OutputWriteBuffer& output = TheOutputBuffer();
  if (output.fillCount + n >= kChunkSize) FlushOutput();
  std::memcpy(BlockBytes(output.block) + output.fillCount, data, n);
  output.fillCount = static_cast<uint16_t>(output.fillCount + n);
}

// Produces the member chunk by chunk; false when its data is damaged,
// cannot be read, cannot be written, or does not give the stored CRC. A
// header too short to hold a CRC leaves the data unchecked, as the DOS
// installer left every member.
bool WriteMemberData(MemberMethod method) {
  MemberHeader& header = TheMemberHeader();
  uint8_t* chunk = ChunkBuffer();
  if (method == MemberMethod::kLh5) DecodeStart();
  uint16_t crc = 0;
  uint32_t remaining = header.unpackedSize;
  while (remaining > 0) {
    // Every chunk but the last is 8192 bytes: the decoder's dictionary
    // depends on it.
    const uint16_t n = remaining <= kChunkSize ? static_cast<uint16_t>(remaining) : kChunkSize;
    if (method == MemberMethod::kStored) {
      if (ReadStream(chunk, n, ArchiveStream(), 0) != n) return false;
    } else if (DecodeChunk(n, chunk) == 0) {
      return false;
    }
    crc = UpdateCrc16(crc, chunk, n);
    AppendOutput(chunk, n);
    if (TheOutputBuffer().failed) return false;
    remaining -= n;
  }
  FlushOutput();
  return !TheOutputBuffer().failed && (!header.hasCrc || crc == header.crc);
}

}  // namespace

MemberHeader& TheMemberHeader() {
  static MemberHeader header;
  return header;
}

FileStream& ArchiveStream() {
  static FileStream stream;
  return stream;
}

FileStream& OutputStream() {
  static FileStream stream;
  return stream;
}

ArchiveInputBuffer& TheArchiveInput() {
  static ArchiveInputBuffer buffer;
  return buffer;
}

OutputWriteBuffer& TheOutputBuffer() {
  static OutputWriteBuffer buffer;
  return buffer;
}

uint8_t* ChunkBuffer() {
  static uint8_t buffer[kChunkSize];
  return buffer;
}

Lh5Decoder& TheDecoder() {
  static Lh5Decoder decoder;
  return decoder;
}

int16_t ExtractMember(const char* archiveName, const char* memberPattern,
                      const char* targetDirectory) {
  ArchiveStream().flags = 0;
  OutputStream().flags = 0;
  TheOutputBuffer().fillCount = 0;
  TheArchiveInput().readPosition = kReadPositionReset;
  TextBuf pattern;
  ExpandText(kExpandResolveEscapes, pattern, memberPattern, kTextBufSize);
  UpperText(pattern);
  TextBuf target;
  ExpandText(kExpandResolveEscapes, target, targetDirectory, kTextBufSize);
  if (OpenStream(archiveName, "rb", ArchiveStream()) == 0) return 0;
  int16_t result = 0;
  while (ReadMemberHeader() != 0) {
    const MemberHeader& header = TheMemberHeader();
    if (MatchMemberName(header.name, pattern) == 0) {
      SkipMemberData();
      continue;
    }
    // Only the first matching member counts, written or refused.
    TextBuf outputPath;
    if (OutputPathIsSafe(target, header.name, outputPath)) result = WriteMemberFile(outputPath);
    break;
  }
  CloseStream(ArchiveStream());
  return result;
}

int16_t ReadMemberHeader() {
  return ReadHeaderFrom(&ReadHeaderBytes, nullptr, TheMemberHeader()) == HeaderStatus::kRead ? 1
                                                                                             : 0;
}

void SkipMemberData() {
  FileStream& stream = ArchiveStream();
  // The DOS seek takes a signed 32-bit distance; larger sizes take two.
  uint32_t distance = TheMemberHeader().packedSize;
  dos::DosResult<uint32_t> moved{true, stream.position, dos::kErrorNone};
  do {
    const uint32_t step = distance > INT32_MAX ? INT32_MAX : distance;
    moved = dos::MoveFilePointer(stream.handle, static_cast<int32_t>(step), 1);
    distance -= step;
  } while (moved.ok && distance > 0);
  if (moved.ok) stream.position = moved.value;
}

int16_t WriteMemberFile(const char* outputPath) {
  const MemberHeader& header = TheMemberHeader();
  const MemberMethod method = MethodOf(header);
  // A folder entry is no file to write. Stored data is the first unpacked
  // size bytes of the packed ones (the packed size only says where the next
  // header starts); fewer packed bytes than that would run into the next
  // header, and are refused before a file is made.
  if (method == MemberMethod::kDirectory) return 0;
  if (method == MemberMethod::kStored && header.packedSize < header.unpackedSize) return 0;
  // Whatever ends the program before the member is whole (a signal, the
  // break key) takes the file away: half a member must not pass for it.
  // A signal waits while the file is made and marked, or an empty file
  // would stay.
  host::PartialFile partial;
  {
    const host::TerminatingSignalsHeld held;
    if (OpenStream(outputPath, "wb", OutputStream()) == 0) return 0;
    partial.Mark(dos::HostDescriptor(OutputStream().handle));
  }
  OutputWriteBuffer& output = TheOutputBuffer();
  ArchiveInputBuffer& input = TheArchiveInput();
  output.block = AllocBlock(kExtractBufferRequest);
  input.block = AllocBlock(kExtractBufferRequest);
  output.failed = false;
  const bool sound = WriteMemberData(method);
  FreeBlock(input.block);
  FreeBlock(output.block);
  input.block = 0;
  output.block = 0;
  output.fillCount = 0;
  CloseStream(OutputStream());
  if (sound) {
    partial.Keep();
    return 1;
  }
  // A damaged or partly written member must not pass for an installed file.
  ScopedScratch opened;
  ExpandText(kExpandResolveEscapes, opened.text(), outputPath, kTextBufSize);
  dos::DeleteFile(opened.text());
  return 0;
}

size_t NextArchiveBlock(void*, const uint8_t** data) {
  ArchiveInputBuffer& input = TheArchiveInput();
  if (input.readPosition >= input.filled) {
    const dos::DosResult<uint16_t> got =
        dos::ReadFile(ArchiveStream().handle, BlockBytes(input.block), kChunkSize);
    input.filled = got.ok ? got.value : 0;
    input.readPosition = 0;
  }
  *data = BlockBytes(input.block) + input.readPosition;
  const size_t count = input.filled - input.readPosition;
  input.readPosition = input.filled;
  return count;
}

void DecodeStart() {
  DecodeStart(TheDecoder(), TheMemberHeader().packedSize, &NextArchiveBlock, nullptr);
}

int16_t DecodeChunk(uint16_t n, uint8_t* buffer) {
  return DecodeChunk(TheDecoder(), n, buffer, kChunkSize);
}

}  // namespace glimo
