// The writing side of the kvf tool: adding files to an archive and deleting
// members from it.
#pragma once

#include <string>
#include <vector>

namespace glimo::kvf {

// Exit codes as for the whole tool: 0 done, 1 some file or member could not
// be handled, 2 usage error or unreadable archive.
int RunAdd(const std::string& archive, const std::vector<std::string>& files);
int RunDelete(const std::string& archive, const std::vector<std::string>& patterns);

}  // namespace glimo::kvf
