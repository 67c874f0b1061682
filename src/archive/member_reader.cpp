#include "archive/member_reader.h"

#include <sys/mman.h>

#include <algorithm>

#include "archive/crc16.h"

namespace glimo {
namespace {

// Data of another method goes through the lh5 decoder as the installer
// sends it; when it fails there, its method is the better explanation.
MemberOutcome Unsupported(MemberOutcome outcome, const MemberHeader& header) {
  if (outcome.result != MemberResult::kSound && !IsKnownMethod(header)) {
    outcome.result = MemberResult::kUnsupported;
  }
  return outcome;
}

}  // namespace

ArchiveReader::ArchiveReader()
    : decoder_(std::make_unique<Lh5Decoder>()),
      input_(std::make_unique<uint8_t[]>(kReaderInputSize)),
      window_(std::make_unique<uint8_t[]>(kReaderWindowSize + kWindowSlack)) {}

ArchiveReader::~ArchiveReader() {
  Unmap();
  if (file_ != nullptr) std::fclose(file_);
}

void ArchiveReader::Unmap() {
  if (map_ != nullptr) munmap(map_, mapLength_);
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

size_t ArchiveReader::ReadHeaderBytes(void* context, uint8_t* buffer, size_t count) {
  auto* reader = static_cast<ArchiveReader*>(context);
  const size_t got = std::fread(buffer, 1, count, reader->file_);
  reader->readOffset_ += got;
  return got;
}

size_t ArchiveReader::RefillInput(void* context, const uint8_t** data) {
  return static_cast<ArchiveReader*>(context)->NextInput(data);
}

// The member's bytes from inputOffset_ to the end of the mapping window
// that holds them (0 bytes at the member's end). Only the member's part of
// the window is mapped, so that small members cost little.
size_t ArchiveReader::NextInput(const uint8_t** data) {
  Unmap();
  if (inputOffset_ >= inputEnd_) return 0;
  const uint64_t base = inputOffset_ & ~uint64_t{kReaderMapSize - 1};
  const auto length = static_cast<size_t>(std::min<uint64_t>(kReaderMapSize, inputEnd_ - base));
  void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(file_),
                   static_cast<off_t>(base));
  if (map == MAP_FAILED) return ReadInput(data);
  map_ = map;
  mapLength_ = length;
  const auto skip = static_cast<size_t>(inputOffset_ - base);
  *data = static_cast<const uint8_t*>(map) + skip;
  inputOffset_ += length - skip;
  return length - skip;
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
  if (offset_ >= fileSize_ || !SeekTo(offset_)) return HeaderStatus::kEnd;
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
  const MemberMethod method = MethodOf(header);
  if (method == MemberMethod::kDirectory) return outcome;  // no data, nothing to check
  if (EndOf(entry) > fileSize_ || !SeekTo(entry.dataOffset)) {
    outcome.result = MemberResult::kTruncated;
    return outcome;
  }
  uint16_t crc = 0;
  uint32_t remaining = header.unpackedSize;
  if (method == MemberMethod::kStored) {
    // Stored data is the first unpacked size bytes of the packed ones;
    // fewer packed bytes would run into the next header.
    if (header.packedSize < header.unpackedSize) {
      outcome.result = MemberResult::kDamaged;
      return outcome;
    }
    inputOffset_ = entry.dataOffset;
    inputEnd_ = EndOf(entry);
    while (remaining > 0) {
      const uint8_t* data = nullptr;
      const size_t got = NextInput(&data);
      if (got == 0) {
        outcome.result = MemberResult::kTruncated;
        return outcome;
      }
      const size_t piece = std::min<size_t>(remaining, got);
      crc = UpdateCrc16(crc, data, piece);
      if (!sink(data, piece)) {
        outcome.result = MemberResult::kStopped;
        return outcome;
      }
      remaining -= static_cast<uint32_t>(piece);
    }
  } else {
    Lh5Decoder& decoder = *decoder_;
    inputOffset_ = entry.dataOffset;
    inputEnd_ = EndOf(entry);
    DecodeStart(decoder, header.packedSize, &RefillInput, this);
    while (remaining > 0) {
      const auto start = static_cast<uint32_t>(decoder.produced & (kReaderWindowSize - 1));
      const uint32_t piece = std::min(remaining, kReaderWindowSize - start);
      if (DecodeChunk(decoder, piece, window_.get(), kReaderWindowSize) == 0) {
        outcome.decodeError = decoder.error;
        outcome.result =
            decoder.error == Lh5Error::kInput ? MemberResult::kTruncated : MemberResult::kDamaged;
        return Unsupported(outcome, header);
      }
      crc = UpdateCrc16(crc, window_.get() + start, piece);
      if (!sink(window_.get() + start, piece)) {
        outcome.result = MemberResult::kStopped;
        return outcome;
      }
      remaining -= piece;
    }
  }
  outcome.crc = crc;
  if (header.hasCrc && crc != header.crc) outcome.result = MemberResult::kCrcMismatch;
  return Unsupported(outcome, header);
}

}  // namespace glimo
