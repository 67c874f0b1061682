#include "archive/match_name.h"

#include <string>

namespace glimo {

int16_t MatchMemberName(const char* name, const char* pattern) {
  for (;;) {
    if (*pattern == '*') {
      ++pattern;
      // No backtracking: the first name character equal to the one after
      // the star ends it, whatever that character is.
      while (*name != 0 && *name != *pattern) ++name;
    } else if (*pattern == '?') {
      if (*name == 0) return 0;
      ++pattern;
      ++name;
    } else {
      if (*pattern != *name) return 0;
      if (*pattern == 0) return 1;
      ++pattern;
      ++name;
    }
  }
}

bool MatchMemberNameNoCase(const char* name, const char* pattern) {
  const auto upper = [](const char* text) {
    std::string result(text);
    for (char& c : result) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
  };
  return MatchMemberName(upper(name).c_str(), upper(pattern).c_str()) == 1;
}

}  // namespace glimo
