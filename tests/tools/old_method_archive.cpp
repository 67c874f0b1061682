// Packs files into an LHA archive (level-1 headers) by one of the methods
// no archiver on this machine writes, with the test encoders: -lh1-,
// -lz5- or -lzs-. For the benchmarks, which time readers of such archives.
//   old_method_archive -lh1-|-lz5-|-lzs- ARCHIVE FILE...
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/old_method_writer.h"

int main(int argc, char** argv) {
  using glimo::testing::Bytes;
  if (argc < 4) {
    std::fprintf(stderr, "usage: old_method_archive -lh1-|-lz5-|-lzs- ARCHIVE FILE...\n");
    return 2;
  }
  const std::string method = argv[1];
  Bytes (*encode)(const Bytes&, bool) = nullptr;
  if (method == "-lh1-") encode = glimo::testing::EncodeLh1;
  if (method == "-lz5-") encode = glimo::testing::EncodeLz5;
  if (method == "-lzs-") encode = glimo::testing::EncodeLzs;
  if (encode == nullptr) {
    std::fprintf(stderr, "old_method_archive: unknown method %s\n", argv[1]);
    return 2;
  }
  std::vector<glimo::testing::MemberSpec> members;
  for (int i = 3; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    const Bytes data = glimo::testing::ReadFile(path);
    glimo::testing::MemberSpec member =
        glimo::testing::StoredMember(path.filename().string(), data);
    member.method = method;
    member.packed = encode(data, true);
    members.push_back(std::move(member));
  }
  glimo::testing::WriteFile(argv[2], glimo::testing::ArchiveBytes(members));
  return 0;
}
