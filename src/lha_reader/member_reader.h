// Reading an archive from a host file, member by member, for the kvf tool
// and for checking archives in tests. It shares the header reader and the
// lh5 decoder with the installer's extraction but none of its DOS model.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "archive/member_header.h"
#include "decode/lh5_decode.h"
#include "lha_reader/method_decoder.h"
#include "lha_reader/method_id.h"

namespace glimo {

struct MemberEntry {
  MemberHeader header;
  uint64_t headerOffset = 0;  // archive offset of the header's first byte
  uint64_t dataOffset = 0;    // archive offset of the first data byte
};

enum class MemberResult : uint8_t {
  kSound,        // decoded, and the CRC matches
  kCrcMismatch,  // decoded, but the data is not what was stored
  kDamaged,      // the lh5 data is invalid (see `decodeError`)
  kTruncated,    // the archive ends inside the member's data, or cannot be read
  kUnsupported,  // data of a method kvf does not know (-lh2-, -lh3-, others' methods)
  kStopped,      // the receiver of the data refused it (a failed write)
};

struct MemberOutcome {
  MemberResult result = MemberResult::kSound;
  Lh5Error decodeError = Lh5Error::kNone;
  uint16_t crc = 0;  // CRC-16 of the data produced
};

// Receives each piece of a member's data in order; false stops the member.
using DataSink = std::function<bool(const uint8_t* data, size_t size)>;

// Lends the reader the buffers it decodes a member into, a window-full
// each, so that the receiver of the data can keep them without a copy:
// each piece the sink is given then starts at the first byte of a buffer
// lent for it, and once given, the buffer is the receiver's again. A
// buffer lent and never given (the member failed or stopped) is the
// lender's once ReadData returns. Only the block methods whose reach is at
// most half the window (-lh4- to -lh6-) decode so; the others, and stored
// data, come from the reader's own buffers as always.
class WindowLender {
 public:
  virtual ~WindowLender() = default;
  // kReaderWindowSize bytes, with kLentWindowFront free bytes before them
  // and kWindowSlack after them, for the next window-full of the member;
  // null stops the member.
  virtual uint8_t* LendWindow() = 0;
};

enum class OpenProblem : uint8_t {
  kNone,
  kCannotOpen,    // missing, unreadable, a folder
  kNotAFile,      // a pipe, a device, a socket: nothing to read an archive from
  kNotAnArchive,  // no member header at its start, nor after a program stub
};
const char* OpenProblemText(OpenProblem problem);

// How far into a file a self-extracting archive's first member may start:
// past the largest program stubs of the archivers that write them.
inline constexpr uint64_t kStubSearchLength = uint64_t{1} << 20;

class ArchiveReader {
 public:
  ArchiveReader();
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // False when the file cannot be opened for reading, is no regular file,
  // or holds no archive; `problem` (optional) says which. A file that
  // starts with a program stub is read from its first sound member header.
  bool Open(const std::filesystem::path& path, OpenProblem* problem = nullptr);
  // Opens the file `other` has open, for another thread to read: the same
  // file even when its name has been given to another one meanwhile, and
  // the archive found where `other` found it. False when it cannot.
  bool OpenSame(const ArchiveReader& other);
  uint64_t FileSize() const { return fileSize_; }
  // Where the archive's first member starts: 0, or the end of a stub.
  uint64_t Start() const { return start_; }
  // Where the next header starts; once Next has given kEnd, where the
  // archive ended: its end byte, or the end of the file.
  uint64_t Offset() const { return offset_; }

  // Reads the next member header. After kRead the member's data may be
  // read with ReadData; either way the next call goes on after it.
  HeaderStatus Next(MemberEntry& entry, HeaderProblem* problem = nullptr);

  // Decodes the data of the member `entry` (the last one Next gave),
  // handing it to `sink` in pieces, and checks its CRC; into buffers of
  // `lender`'s where it has one and the method allows.
  MemberOutcome ReadData(const MemberEntry& entry, const DataSink& sink,
                         WindowLender* lender = nullptr);

  // The file offset where the member after `entry` begins.
  static uint64_t EndOf(const MemberEntry& entry) {
    return entry.dataOffset + entry.header.packedSize;
  }

 private:
  static size_t ReadHeaderBytes(void* context, uint8_t* buffer, size_t count);
  bool FindStart();
  bool SoundHeaderAt(uint64_t offset);
  static size_t RefillInput(void* context, const uint8_t** data);
  size_t NextInput(const uint8_t** data);
  size_t ReadInput(const uint8_t** data);
  size_t MappedAt(uint64_t offset, const uint8_t** data);
  void Unmap();
  MemberOutcome ReadStored(const MemberHeader& header, const DataSink& sink);
  MemberOutcome ReadCoded(const MemberHeader& header, ArchiveMethod method, const DataSink& sink);
  MemberOutcome ReadIntoLent(const MemberHeader& header, ArchiveMethod method, const DataSink& sink,
                             WindowLender& lender);
  MethodDecoder& StartDecoder(ArchiveMethod method, uint64_t packedSize, uint8_t* window,
                              uint32_t windowSize, bool historyInFront);
  uint32_t WindowFor(ArchiveMethod method);
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t count);

  std::FILE* file_ = nullptr;
  uint64_t fileSize_ = 0;
  uint64_t start_ = 0;       // where the first header starts
  uint64_t offset_ = 0;      // where the next header starts
  uint64_t readOffset_ = 0;  // the file offset of the next header byte
  std::unique_ptr<MethodDecoder> decoder_;
  std::unique_ptr<uint8_t[]> input_;
  std::unique_ptr<uint8_t[]> window_;
  // Bytes of the window in window_, which has half as many before them
  // and the slack after them.
  uint32_t windowCapacity_ = 0;
  // Headers and member data are read through a mapping of the file, a
  // span at a time, which spares the copy that reading into a buffer
  // costs. The span stays mapped from member to member, so that an
  // archive of many small members is mapped once per span, not once per
  // member. Where the file cannot be mapped it is read into `input_`.
  uint64_t inputOffset_ = 0;  // the file offset of the next member data
  uint64_t inputEnd_ = 0;     // and of the member's end
  const uint8_t* map_ = nullptr;
  uint64_t mapOffset_ = 0;  // the file offset of the mapping's first byte
  size_t mapLength_ = 0;
  bool mapPopulated_ = false;  // member data has been read from the mapping
  bool mapFailed_ = false;     // the file cannot be mapped: read it instead
};

// The window the reader decodes into: wide enough for whole-word copies of
// -lh4- to -lh6- matches, and for the 4 KiB rings of -lh1-, -lzs- and
// -lz5-. -lh7- and -lhx- members have it grow (see WindowFor).
inline constexpr uint32_t kReaderWindowSize = 65536;
// The bytes a lent window has free before it: room for the last reach of
// the window-full before (of -lh4- and -lh5- members), where the decoder
// reads it in one piece rather than wrap around the window's end.
inline constexpr uint32_t kLentWindowFront = 8192;
inline constexpr size_t kReaderInputSize = 65536;
// The span of the file mapped at a time (a multiple of the page size): the
// resident memory it adds stays the same however large the archive is.
inline constexpr size_t kReaderMapSize = size_t{1} << 20;

}  // namespace glimo
