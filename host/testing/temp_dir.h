#pragma once

#include <string>
#include <string_view>

namespace vantle::testing {

/// A fresh folder under the system's temporary folder, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// path() + "/" + rel
  std::string operator/(std::string_view rel) const;
  /// Writes a file (creating parent folders) and returns its full path.
  std::string write(std::string_view rel, std::string_view content) const;
  /// Creates a folder (and parents) and returns its full path.
  std::string mkdir(std::string_view rel) const;

 private:
  std::string path_;
};

/// Sets an environment variable for the lifetime of the object, restoring the old value after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

/// Reads a whole file, "" when missing.
std::string slurp(const std::string& path);

}  // namespace vantle::testing
