// The compression methods kvf knows, named by a member's 5-byte method id
// ("-lh5-", "-lz5-", ...). Listing, counting and the data reader all go by
// this one table, so that a method is either read or reported as
// unsupported the same way everywhere.
#pragma once

#include <cstdint>

namespace glimo {

enum class ArchiveMethod : uint8_t {
  kUnsupported,  // -lh2-, -lh3-, other archivers' methods, anything unknown
  kStored,       // -lh0-, and LArc's -lz4-
  kDirectory,    // -lhd-: a folder, no data
  kLh1,          // LHarc 1.x: adaptive Huffman over a 4 KB window
  kLh4,          // static-Huffman blocks, 4 KB window
  kLh5,          // 8 KB
  kLh6,          // 32 KB
  kLh7,          // 64 KB
  kLhx,          // 512 KB
  kLzs,          // LArc: 2 KB window, bit flags
  kLz5,          // LArc: 4 KB window, byte flags
};

// The method of a 5-byte id (it need not be NUL-terminated).
ArchiveMethod MethodFromId(const char* id);

// The id the method is known by ("-lh5-"); "-lh0-" for stored data, and
// "unsupported" for the rest.
const char* MethodName(ArchiveMethod method);

// True for the methods whose data is a stream of static-Huffman blocks.
bool IsBlockMethod(ArchiveMethod method);

}  // namespace glimo
