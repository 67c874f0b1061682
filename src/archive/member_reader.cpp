#include "archive/member_reader.h"

#include <algorithm>

#include "archive/crc16.h"

namespace glimo {

ArchiveReader::ArchiveReader()
    : decoder_(std::make_unique<Lh5Decoder>()),
      input_(std::make_unique<uint8_t[]>(kReaderInputSize)),
      window_(std::make_unique<uint8_t[]>(kReaderWindowSize + kWindowSlack)) {}

ArchiveReader::~ArchiveReader() {
  if (file_ != nullptr) std::fclose(file_);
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
  auto* reader = static_cast<ArchiveReader*>(context);
  *data = reader->input_.get();
  return std::fread(reader->input_.get(), 1, kReaderInputSize, reader->file_);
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
  if (method == MemberMethod::kUnsupported) {
    outcome.result = MemberResult::kUnsupported;
    return outcome;
  }
  if (method == MemberMethod::kDirectory) return outcome;  // no data, nothing to check
  if (EndOf(entry) > fileSize_ || !SeekTo(entry.dataOffset)) {
    outcome.result = MemberResult::kTruncated;
    return outcome;
  }
  uint16_t crc = 0;
  uint32_t remaining = header.unpackedSize;
  if (method == MemberMethod::kStored) {
    // Stored data is exactly the packed bytes; any other size is damage.
    if (header.packedSize != header.unpackedSize) {
      outcome.result = MemberResult::kDamaged;
      return outcome;
    }
    while (remaining > 0) {
      const size_t piece = std::min<size_t>(remaining, kReaderInputSize);
      if (std::fread(input_.get(), 1, piece, file_) != piece) {
        outcome.result = MemberResult::kTruncated;
        return outcome;
      }
      crc = UpdateCrc16(crc, input_.get(), piece);
      if (!sink(input_.get(), piece)) {
        outcome.result = MemberResult::kStopped;
        return outcome;
      }
      remaining -= static_cast<uint32_t>(piece);
    }
  } else {
    Lh5Decoder& decoder = *decoder_;
    DecodeStart(decoder, header.packedSize, &RefillInput, this);
    while (remaining > 0) {
      const auto start = static_cast<uint32_t>(decoder.produced & (kReaderWindowSize - 1));
      const uint32_t piece = std::min(remaining, kReaderWindowSize - start);
      if (DecodeChunk(decoder, piece, window_.get(), kReaderWindowSize) == 0) {
        outcome.decodeError = decoder.error;
        outcome.result =
            decoder.error == Lh5Error::kInput ? MemberResult::kTruncated : MemberResult::kDamaged;
        return outcome;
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
  if (crc != header.crc) outcome.result = MemberResult::kCrcMismatch;
  return outcome;
}

}  // namespace glimo
