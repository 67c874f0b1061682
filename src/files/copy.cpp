#include "files/copy.h"

#include "core/expand.h"
#include "core/memory.h"
#include "dos/dos_files.h"
#include "host/partial_file.h"
#include "host/termination.h"

namespace glimo {
namespace {

// Moves the whole file in blocks; false when a read fails or a write takes
// fewer bytes than it was given. A block shorter than the transfer block is
// the end of the source, so a source that is a multiple of the block ends
// with a read of 0 bytes.
bool CopyBlocks(uint16_t source, uint16_t target, uint8_t* block) {
  for (;;) {
    const dos::DosResult<uint16_t> got = dos::ReadFile(source, block, kCopyBlockBytes);
    if (!got.ok) return false;
    const dos::DosResult<uint16_t> put = dos::WriteFile(target, block, got.value);
    if (!put.ok || put.value != got.value) return false;
    if (got.value != kCopyBlockBytes) return true;
  }
}

}  // namespace

int16_t CopyFile(const char* source, const char* target) {
  const dos::Segment transfer = AllocBlock(kCopyBlockBytes);
  ScopedScratch targetName;
  ScopedScratch sourceName;
  ExpandText(kExpandResolveEscapes, targetName.text(), target, kTextBufSize);
  ExpandText(kExpandResolveEscapes, sourceName.text(), source, kTextBufSize);

  int16_t result = 0;
  const dos::DosResult<uint16_t> in = dos::OpenFile(sourceName.text(), 0);
  if (in.ok) {
    // Whatever ends the program mid-copy takes the half file away too; a
    // signal waits while the file is made and marked.
    host::PartialFile partial;
    const dos::DosResult<uint16_t> out = [&] {
      const host::TerminatingSignalsHeld held;
      const dos::DosResult<uint16_t> made = dos::CreateFile(targetName.text(), 0);
      if (made.ok) partial.Mark(dos::HostDescriptor(made.value));
      return made;
    }();
    if (!out.ok) {
      dos::CloseFile(in.value);
    } else {
      bool whole = CopyBlocks(in.value, out.value, BlockBytes(transfer));
      if (whole) {
        // Set after the last write, so that no later write moves it.
        const dos::DosResult<dos::FileStamp> stamp = dos::GetFileDateTime(in.value);
        if (stamp.ok) dos::SetFileDateTime(out.value, stamp.value);
      }
      dos::CloseFile(in.value);
      // A close that fails may have lost buffered data on the host.
      whole = dos::CloseFile(out.value) && whole;
      // Half a file must not pass for the file: take it away.
      if (!whole) dos::DeleteFile(targetName.text());
      if (whole) partial.Keep();
      result = whole ? 1 : 0;
    }
  }
  FreeBlock(transfer);
  return result;
}

}  // namespace glimo
