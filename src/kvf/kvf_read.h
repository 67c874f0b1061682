// The reading side of the kvf tool: listing, testing, extracting and
// printing the members of an archive. Works on host files directly.
#pragma once

#include <string>
#include <vector>

namespace glimo::kvf {

// Exit codes of the whole tool.
inline constexpr int kExitSound = 0;
inline constexpr int kExitMemberFailed = 1;  // some member damaged, refused or not written
inline constexpr int kExitUnusable = 2;      // usage error, unreadable file, not an archive
inline constexpr int kExitUnsupported = 3;   // all sound, but some of a method kvf cannot read

int RunList(const std::string& archive);
// Test, extract and print decode members on `jobs` threads (0: one for
// each processor), with the same messages, output and files as on one.
int RunTest(const std::string& archive, unsigned jobs);
// Writes the members matching `patterns` (all when empty), matched as the
// installer matches but without regard to case, below `directory`.
int RunExtract(const std::string& archive, const std::string& directory,
               const std::vector<std::string>& patterns, unsigned jobs);
int RunPrint(const std::string& archive, const std::vector<std::string>& patterns, unsigned jobs);

}  // namespace glimo::kvf
