#pragma once

// A tiny file system of its own (tmpfs with a size limit) for tests of a full disk. Mounting needs
// root; elsewhere mounted() is false and the test skips itself.

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <fstream>
#include <string>

#include "testing/temp_dir.h"

namespace vantle::testing {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const TempDir& dir() const { return dir_; }

  /// Bytes still free.
  size_t freeBytes() const {
    struct statvfs vfs {};
    if (::statvfs(dir_.path().c_str(), &vfs) != 0) return 0;
    return static_cast<size_t>(vfs.f_bavail) * vfs.f_frsize;
  }

  /// Fills the file system with a file "filler" until at most `leave` bytes stay free.
  void fillLeaving(size_t leave) const {
    const size_t free = freeBytes();
    if (free <= leave) return;
    std::ofstream(dir_ / "filler", std::ios::binary) << std::string(free - leave, 'f');
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace vantle::testing
