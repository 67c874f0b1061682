// The member name matcher of the installer: DOS-style wildcards without
// backtracking.
#pragma once

#include <cstdint>

namespace glimo {

// 1 when the whole stored name matches the pattern, else 0. "?" takes one
// character; "*" takes characters up to the first one equal to the pattern
// character after it (so *.EXE stops at the first full stop) or to the end
// of the name. Comparison is byte for byte and case-sensitive.
int16_t MatchMemberName(const char* name, const char* pattern);

// The same rules with a-z and A-Z taken as equal, for the kvf tool.
bool MatchMemberNameNoCase(const char* name, const char* pattern);

}  // namespace glimo
