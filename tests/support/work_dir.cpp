#include "tests/support/work_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace tomq::test {

TempDir::TempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder like " + tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The old working directory is taken before the folder is made, and given back
// before it is removed.
WorkDir::WorkDir(const std::string& prefix) : old_(std::filesystem::current_path()), dir_(prefix) {
  std::filesystem::current_path(dir_.path());
}

WorkDir::~WorkDir() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

}  // namespace tomq::test
