#include "archive/member_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "archive/method_decoder.h"
#include "decode/crc16.h"

namespace glimo {
ArchiveReader::ArchiveReader()
    : decoder_(std::make_unique<MethodDecoder>()),
      input_(std::make_unique<uint8_t[]>(kReaderInputSize)),
      window_(std::make_unique<uint8_t[]>(kReaderWindowSize + kWindowSlack)),
      windowCapacity_(kReaderWindowSize) {}

ArchiveReader::~ArchiveReader() {
  Unmap();
  if (file_ != nullptr) std::fclose(file_);
}

void ArchiveReader::Unmap() {
  if (map_ != nullptr) munmap(const_cast<uint8_t*>(map_), mapLength_);
  map_ = nullptr;
  mapLength_ = 0;
}

bool ArchiveReader::Open(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  if (std::fseek(file_, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file_);
  if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
  fileSize_ = static_cast<uint64_t>(size);
  offset_ = 0;
  return true;
}

bool ArchiveReader::SeekTo(uint64_t offset) {
  return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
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
      if (!reader->mapFailed_ || !reader->SeekTo(reader->readOffset_)) break;
      const size_t got = std::fread(buffer + done, 1, count - done, reader->file_);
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
  if (!SeekTo(inputOffset_)) return 0;
  const auto want =
      static_cast<size_t>(std::min<uint64_t>(kReaderInputSize, inputEnd_ - inputOffset_));
  const size_t got = std::fread(input_.get(), 1, want, file_);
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
  const HeaderStatus status = ReadHeaderFrom(&ReadHeaderBytes, this, entry.header, problem);
  if (status != HeaderStatus::kRead) return status;
  entry.dataOffset = readOffset_;
  offset_ = EndOf(entry);
  return status;
}

MemberOutcome ArchiveReader::ReadData(const MemberEntry& entry, const DataSink& sink) {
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
  MemberOutcome done =
      method == ArchiveMethod::kStored ? ReadStored(header, sink) : ReadCoded(header, method, sink);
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
    if (!sink(data, piece)) {
      outcome.result = MemberResult::kStopped;
      return outcome;
    }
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
// loop is built.
uint32_t ArchiveReader::WindowFor(ArchiveMethod method) {
  uint32_t size = kReaderWindowSize;
  if (IsBlockMethod(method)) size = std::max(size, 2 * LeastWindowFor(method));
  if (size > windowCapacity_) {
    window_ = std::make_unique<uint8_t[]>(size + kWindowSlack);
    windowCapacity_ = size;
  }
  return size;
}

MemberOutcome ArchiveReader::ReadCoded(const MemberHeader& header, ArchiveMethod method,
                                       const DataSink& sink) {
  MemberOutcome outcome;
  const uint32_t windowSize = WindowFor(method);
  uint8_t* window = window_.get();
  const uint64_t packedSize = header.packedSize;
  MethodDecoder& decoder = *decoder_;
  StartMethod(decoder, method, packedSize, &RefillInput, this, window, windowSize);
  uint16_t crc = 0;
  uint64_t remaining = header.unpackedSize;
  while (remaining > 0) {
    const auto start = static_cast<uint32_t>(MethodProduced(decoder) & (windowSize - 1));
    const auto piece = static_cast<uint32_t>(std::min<uint64_t>(remaining, windowSize - start));
    if (!DecodeMethod(decoder, piece, window, windowSize)) {
      outcome.decodeError = MethodError(decoder);
      outcome.result = outcome.decodeError == Lh5Error::kInput ? MemberResult::kTruncated
                                                               : MemberResult::kDamaged;
      return outcome;
    }
    crc = UpdateCrc16(crc, window + start, piece);
    if (!sink(window + start, piece)) {
      outcome.result = MemberResult::kStopped;
      return outcome;
    }
    remaining -= piece;
  }
  outcome.crc = crc;
  return outcome;
}

}  // namespace glimo
