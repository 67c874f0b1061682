// The writing side of the kvf tool: adding files to an archive and deleting
// members from it.
#pragma once

#include <string>
#include <vector>

#include "encode/lh5_encode.h"

namespace glimo::kvf {

struct UpdateSettings {
  // Wait while another update of the archive runs; without it, an update
  // that finds one running fails at once with exit code 2.
  bool wait = true;
  // How hard `add` packs.
  Lh5Effort effort = Lh5Effort::kNormal;
  // The threads `add` packs on; 0: one for each processor. The archive is
  // the same for any number.
  unsigned jobs = 0;
};

// Exit codes as for the whole tool: 0 done, 1 some file or member could not
// be handled, 2 usage error or unreadable archive.
// `paths` are files and folders, as named on the command line.
int RunAdd(const std::string& archive, const std::vector<std::string>& paths,
           const UpdateSettings& settings = {});
int RunDelete(const std::string& archive, const std::vector<std::string>& patterns,
              const UpdateSettings& settings = {});

}  // namespace glimo::kvf
