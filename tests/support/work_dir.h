// A test's own folder: made fresh and empty under the temporary directory, removed
// with everything in it afterwards. WorkDir also makes it the working directory for
// its lifetime, so files such as KDW3.CFG never leak between tests.
#pragma once

#include <filesystem>
#include <string>

namespace tomq::test {

class TempDir {
 public:
  // `prefix` names the folder (prefix-XXXXXX) so a leftover shows whose it was.
  explicit TempDir(const std::string& prefix = "tomq-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

class WorkDir {
 public:
  explicit WorkDir(const std::string& prefix = "tomq-test");
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::filesystem::path old_;
  TempDir dir_;
};

}  // namespace tomq::test
