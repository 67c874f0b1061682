#include "kvf/kvf_update.h"

#include <cstdio>

namespace glimo::kvf {

int RunAdd(const std::string& archive, const std::vector<std::string>&) {
  std::fprintf(stderr, "kvf: %s: adding is not available yet\n", archive.c_str());
  return 2;
}

int RunDelete(const std::string& archive, const std::vector<std::string>&) {
  std::fprintf(stderr, "kvf: %s: deleting is not available yet\n", archive.c_str());
  return 2;
}

}  // namespace glimo::kvf
