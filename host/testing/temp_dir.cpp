/*
 * Test helpers: a uniquely named temporary folder removed with its content on destruction, an
 * environment variable override undone on destruction, and a whole-file read. Paths are joined as
 * plain strings with '/'.
 */
#include "testing/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vantle::testing {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vantle-test-XXXXXX").string();
  // mkdtemp replaces XXXXXX in place with a unique suffix and creates the folder, accessible only
  // to its owner.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Canonical, so tests can compare with paths the code under test resolves.
  path_ = fs::canonical(tmpl).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removal.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Owner read, write and search are added to every entry, so remove_all can delete inside
    // read-only folders. The first error ends the walk silently.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view rel) const {
  return path_ + "/" + std::string(rel);
}

std::string TempDir::write(std::string_view rel, std::string_view content) const {
  const std::string full = *this / rel;
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string TempDir::mkdir(std::string_view rel) const {
  const std::string full = *this / rel;
  fs::create_directories(full);
  return full;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // The old value is copied because setenv may invalidate the pointer getenv returned.
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  ::setenv(name, value.c_str(), 1);
}

// A variable that existed before, even with an empty value, is restored. Otherwise it is removed.
ScopedEnv::~ScopedEnv() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // A missing file leaves the input stream empty, so the result is "".
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace vantle::testing
