#include "lha_reader/member_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "decode/crc16.h"
#include "lha_reader/header_search.h"
#include "lha_reader/method_decoder.h"

namespace glimo {
namespace {

// Header offsets of the method id's two dashes.
constexpr size_t kMethodStart = 2;
constexpr size_t kMethodEnd = 6;

// Whether a member of `method` can be decoded into lent windows: a block
// method whose reach, copied from each window-full into the next, is at
// most half the window (see ReadIntoLent).
bool DecodesIntoLent(ArchiveMethod method) {
  return IsBlockMethod(method) && 2 * LeastWindowFor(method) <= kReaderWindowSize;
}

MemberOutcome Failed(const MethodDecoder& decoder) {
  MemberOutcome outcome;
  outcome.decodeError = MethodError(decoder);
  outcome.result =
      outcome.decodeError == Lh5Error::kInput ? MemberResult::kTruncated : MemberResult::kDamaged;
  return outcome;
}

MemberOutcome Stopped() {
  MemberOutcome outcome;
  outcome.result = MemberResult::kStopped;
  return outcome;
}

}  // namespace

// The decoder, the window and the input buffer are made when first used: a
// reader of headers alone (kvf's reading ahead has one) never needs them,
// and a mapped archive never needs the input buffer.
ArchiveReader::ArchiveReader() = default;

ArchiveReader::~ArchiveReader() {
  Unmap();
  if (file_ != nullptr) std::fclose(file_);
}

void ArchiveReader::Unmap() {
  if (map_ != nullptr) munmap(const_cast<uint8_t*>(map_), mapLength_);
  map_ = nullptr;
  mapLength_ = 0;
}

const char* OpenProblemText(OpenProblem problem) {
  switch (problem) {
    case OpenProblem::kNone:
      return "no problem";
    case OpenProblem::kCannotOpen:
      return "cannot open the archive for reading";
    case OpenProblem::kNotAFile:
      return "not a regular file";
    case OpenProblem::kNotAnArchive:
      return "not an LHA archive";
  }
  return "unknown problem";
}

bool ArchiveReader::Open(const std::filesystem::path& path, OpenProblem* problem) {
  OpenProblem dummy;
  if (problem == nullptr) problem = &dummy;
  *problem = OpenProblem::kCannotOpen;
  // Opened without waiting, so that a pipe with no writer is refused at
  // once rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    *problem = OpenProblem::kNotAFile;
    return false;
  }
  file_ = ::fdopen(fd, "rb");
  if (file_ == nullptr) {
    ::close(fd);
    return false;
  }
  fileSize_ = static_cast<uint64_t>(info.st_size);
  if (!FindStart()) {
    *problem = OpenProblem::kNotAnArchive;
    return false;
  }
  offset_ = start_;
  *problem = OpenProblem::kNone;
  return true;
}

bool ArchiveReader::OpenSame(const ArchiveReader& other) {
  if (other.file_ == nullptr) return false;
  const int fd = ::fcntl(fileno(other.file_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "rb");
  if (file_ == nullptr) {
    ::close(fd);
    return false;
  }
  fileSize_ = other.fileSize_;
  start_ = other.start_;
  offset_ = other.start_;
  return true;
}

bool ArchiveReader::SoundHeaderAt(uint64_t offset) {
  MemberHeader header;
  readOffset_ = offset;
  if (ReadHeaderFrom(&ReadHeaderBytes, this, header, nullptr, HeaderLevels::kAll) !=
      HeaderStatus::kRead) {
    return false;
  }
  return IsSoundHeader(header, readOffset_ + header.packedSize, fileSize_);
}

// An empty file, or the end byte alone, is an empty archive; one that
// starts as a header does is read from there, damaged or not. Otherwise
// the archive may follow a program stub: the first sound header in the
// stub search length is taken. A file that starts with the end byte is an
// archive only when a header follows somewhere (one hidden from the
// installer, which a test reports).
bool ArchiveReader::FindStart() {
  start_ = 0;
  uint8_t head[kLongestHeader];
  readOffset_ = 0;
  const size_t got = ReadHeaderBytes(this, head, sizeof head);
  if (got <= 1 || StartsLikeMemberHeader(head, got) || IsMemberHeaderUnderEndByte(head, got)) {
    return true;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(fileSize_, kStubSearchLength)));
  readOffset_ = 0;
  bytes.resize(ReadHeaderBytes(this, bytes.data(), bytes.size()));
  for (size_t at = 1; at + kMethodEnd < bytes.size(); ++at) {
    // The method id's dashes first: nearly every offset ends there.
    if (bytes[at + kMethodStart] != '-' || bytes[at + kMethodEnd] != '-') continue;
    if (SoundHeaderAt(at)) {
      start_ = head[0] == 0 ? 0 : at;
      return true;
    }
  }
  return false;
}

// Reads at `offset` without moving the file's position, which readers of
// the same open file on other threads share (see OpenSame).
size_t ArchiveReader::ReadAt(uint64_t offset, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(fileno(file_), buffer + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// The file's bytes from `offset` to the end of the mapped span that holds
// it; 0 at the end of the file, or when the file cannot be mapped.
size_t ArchiveReader::MappedAt(uint64_t offset, const uint8_t** data) {
  if (offset >= fileSize_ || mapFailed_) return 0;
  if (map_ == nullptr || offset < mapOffset_ || offset - mapOffset_ >= mapLength_) {
    Unmap();
    const uint64_t base = offset & ~uint64_t{kReaderMapSize - 1};
    const auto length = static_cast<size_t>(std::min<uint64_t>(kReaderMapSize, fileSize_ - base));
    void* map =
        mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fileno(file_), static_cast<off_t>(base));
    if (map == MAP_FAILED) {
      mapFailed_ = true;
      return 0;
    }
    map_ = static_cast<const uint8_t*>(map);
    mapOffset_ = base;
    mapLength_ = length;
    mapPopulated_ = false;
  }
  const auto skip = static_cast<size_t>(offset - mapOffset_);
  *data = map_ + skip;
  return mapLength_ - skip;
}

size_t ArchiveReader::ReadHeaderBytes(void* context, uint8_t* buffer, size_t count) {
  auto* reader = static_cast<ArchiveReader*>(context);
  size_t done = 0;
  while (done < count) {
    const uint8_t* data = nullptr;
    const size_t mapped = reader->MappedAt(reader->readOffset_, &data);
    if (mapped == 0) {
      if (!reader->mapFailed_) break;
      const size_t got = reader->ReadAt(reader->readOffset_, buffer + done, count - done);
      reader->readOffset_ += got;
      done += got;
      break;
    }
    const size_t take = std::min(mapped, count - done);
    std::memcpy(buffer + done, data, take);
    reader->readOffset_ += take;
    done += take;
  }
  return done;
}

size_t ArchiveReader::RefillInput(void* context, const uint8_t** data) {
  return static_cast<ArchiveReader*>(context)->NextInput(data);
}

// The member's bytes from inputOffset_ to the end of the mapped span that
// holds them (0 bytes at the member's end). The first member read from a
// span has the kernel bring in the rest of it at once: the members after
// it will be read from there too, and one request costs far less than a
// page fault per page.
size_t ArchiveReader::NextInput(const uint8_t** data) {
  if (inputOffset_ >= inputEnd_) return 0;
  const size_t mapped = MappedAt(inputOffset_, data);
  if (mapped == 0) return mapFailed_ ? ReadInput(data) : 0;
  if (!mapPopulated_) {
    static const auto kPageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t page = inputOffset_ & ~(kPageSize - 1);
    const auto from = const_cast<uint8_t*>(map_) + (page - mapOffset_);
#ifdef MADV_POPULATE_READ
    if (madvise(from, mapLength_ - (page - mapOffset_), MADV_POPULATE_READ) != 0)
#endif
      madvise(from, mapLength_ - (page - mapOffset_), MADV_WILLNEED);
    mapPopulated_ = true;
  }
  const auto got = static_cast<size_t>(std::min<uint64_t>(mapped, inputEnd_ - inputOffset_));
  inputOffset_ += got;
  return got;
}

size_t ArchiveReader::ReadInput(const uint8_t** data) {
  const auto want =
      static_cast<size_t>(std::min<uint64_t>(kReaderInputSize, inputEnd_ - inputOffset_));
  if (!input_) input_ = std::make_unique_for_overwrite<uint8_t[]>(kReaderInputSize);
  const size_t got = ReadAt(inputOffset_, input_.get(), want);
  inputOffset_ += got;
  *data = input_.get();
  return got;
}

HeaderStatus ArchiveReader::Next(MemberEntry& entry, HeaderProblem* problem) {
  if (problem != nullptr) *problem = HeaderProblem::kNone;
  // A header offset past the end of the file: the member before it was
  // cut short, and there is nothing more to read.
  if (offset_ >= fileSize_) return HeaderStatus::kEnd;
  entry.headerOffset = offset_;
  readOffset_ = offset_;
  const HeaderStatus status =
      ReadHeaderFrom(&ReadHeaderBytes, this, entry.header, problem, HeaderLevels::kAll);
  if (status != HeaderStatus::kRead) return status;
  entry.dataOffset = readOffset_;
  offset_ = EndOf(entry);
  return status;
}

MemberOutcome ArchiveReader::ReadData(const MemberEntry& entry, const DataSink& sink,
                                      WindowLender* lender) {
  MemberOutcome outcome;
  const MemberHeader& header = entry.header;
  const ArchiveMethod method = MethodFromId(header.method);
  if (method == ArchiveMethod::kDirectory) return outcome;  // no data, nothing to check
  if (method == ArchiveMethod::kUnsupported) {
    outcome.result = MemberResult::kUnsupported;
    return outcome;
  }
  if (EndOf(entry) > fileSize_) {
    outcome.result = MemberResult::kTruncated;
    return outcome;
  }
  inputOffset_ = entry.dataOffset;
  inputEnd_ = EndOf(entry);
  MemberOutcome done = method == ArchiveMethod::kStored ? ReadStored(header, sink)
                       : lender != nullptr && DecodesIntoLent(method)
                           ? ReadIntoLent(header, method, sink, *lender)
                           : ReadCoded(header, method, sink);
  if (done.result == MemberResult::kSound && header.hasCrc && done.crc != header.crc) {
    done.result = MemberResult::kCrcMismatch;
  }
  return done;
}

MemberOutcome ArchiveReader::ReadStored(const MemberHeader& header, const DataSink& sink) {
  MemberOutcome outcome;
  // Stored data is the first unpacked size bytes of the packed ones;
  // fewer packed bytes would run into the next header.
  if (header.packedSize < header.unpackedSize) {
    outcome.result = MemberResult::kDamaged;
    return outcome;
  }
  uint16_t crc = 0;
  uint64_t remaining = header.unpackedSize;
  while (remaining > 0) {
    const uint8_t* data = nullptr;
    const size_t got = NextInput(&data);
    if (got == 0) {
      outcome.result = MemberResult::kTruncated;
      return outcome;
    }
    const auto piece = static_cast<size_t>(std::min<uint64_t>(remaining, got));
    crc = UpdateCrc16(crc, data, piece);
    if (!sink(data, piece)) return Stopped();
    remaining -= piece;
  }
  outcome.crc = crc;
  return outcome;
}

// The window a method's decoder uses: the reader's usual one, or for the
// block methods of a longer reach twice that reach, which keeps their
// whole-word match copies. The buffer grows once and then stays, so that
// a run of small members does not allocate for each; a member of a
// shorter reach still uses only the usual size of it, for which the lh5
// loop is built. Half its size again lies before it, where the block
// methods' decoder keeps the end of the window's last lap (see
// DecodeStart): a window is at least twice the reach, so that is room
// enough.
uint32_t ArchiveReader::WindowFor(ArchiveMethod method) {
  uint32_t size = kReaderWindowSize;
  if (IsBlockMethod(method)) size = std::max(size, 2 * LeastWindowFor(method));
  if (size > windowCapacity_) {
    // Nothing reads a window position before a decoder has written it,
    // or filled it with the history its method starts from.
    window_ = std::make_unique_for_overwrite<uint8_t[]>(size / 2 + size + kWindowSlack);
    windowCapacity_ = size;
  }
  return size;
}

MethodDecoder& ArchiveReader::StartDecoder(ArchiveMethod method, uint64_t packedSize,
                                           uint8_t* window, uint32_t windowSize,
                                           bool historyInFront) {
  if (!decoder_) decoder_ = std::make_unique<MethodDecoder>();
  StartMethod(*decoder_, method, packedSize, &RefillInput, this, window, windowSize,
              historyInFront);
  return *decoder_;
}

MemberOutcome ArchiveReader::ReadCoded(const MemberHeader& header, ArchiveMethod method,
                                       const DataSink& sink) {
  MemberOutcome outcome;
  const uint32_t windowSize = WindowFor(method);
  uint8_t* window = window_.get() + windowCapacity_ / 2;
  MethodDecoder& decoder = StartDecoder(method, header.packedSize, window, windowSize, true);
  uint16_t crc = 0;
  uint64_t remaining = header.unpackedSize;
  while (remaining > 0) {
    const auto start = static_cast<uint32_t>(MethodProduced(decoder) & (windowSize - 1));
    const auto piece = static_cast<uint32_t>(std::min<uint64_t>(remaining, windowSize - start));
    if (!DecodeMethod(decoder, piece, window, windowSize)) return Failed(decoder);
    crc = UpdateCrc16(crc, window + start, piece);
    if (!sink(window + start, piece)) return Stopped();
    remaining -= piece;
  }
  outcome.crc = crc;
  return outcome;
}

// Decodes a window-full into each buffer the lender gives, the byte at
// member offset t at t modulo the window size, as into the reader's own
// window. A match in a buffer's first `reach` bytes reaches back into the
// window-full before, whose last `reach` bytes are copied to the same
// places of the new buffer before it is decoded into: with a reach of at
// most half the window, the decoder overwrites them only once no match
// can reach them any more. Where the buffer's free bytes in front hold a
// reach, the decoder moves them there first, and reads them in one piece.
// The buffer before is given to the sink only after that copy, as it is
// the receiver's from then on.
MemberOutcome ArchiveReader::ReadIntoLent(const MemberHeader& header, ArchiveMethod method,
                                          const DataSink& sink, WindowLender& lender) {
  MemberOutcome outcome;
  uint64_t remaining = header.unpackedSize;
  if (remaining == 0) return outcome;
  constexpr uint32_t kWindow = kReaderWindowSize;
  const uint32_t reach = LeastWindowFor(method);
  uint8_t* window = lender.LendWindow();
  if (window == nullptr) return Stopped();
  MethodDecoder& decoder =
      StartDecoder(method, header.packedSize, window, kWindow, reach <= kLentWindowFront);
  uint16_t crc = 0;
  for (;;) {
    const auto piece = static_cast<uint32_t>(std::min<uint64_t>(remaining, kWindow));
    if (!DecodeMethod(decoder, piece, window, kWindow)) return Failed(decoder);
    crc = UpdateCrc16(crc, window, piece);
    remaining -= piece;
    uint8_t* next = nullptr;
    if (remaining > 0) {
      next = lender.LendWindow();
      if (next == nullptr) return Stopped();
      std::memcpy(next + kWindow - reach, window + kWindow - reach, reach);
    }
    if (!sink(window, piece)) return Stopped();
    if (next == nullptr) break;
    window = next;
  }
  outcome.crc = crc;
  return outcome;
}

}  // namespace glimo
