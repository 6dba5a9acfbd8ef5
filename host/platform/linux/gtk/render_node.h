#pragma once

#include <glob.h>

namespace vantle {

// A machine without a GPU render node (a virtual machine, a remote or virtual display) has only
// Mesa's software rasterizer. WebKit's compositing then costs both of its processes that
// rasterizer's start and scrolls no faster than painting without it: measured under Xvfb, frames
// came out as fast and the slowest was quicker.
inline bool hasGpuRenderNode() {
  glob_t found{};
  const bool any = ::glob("/dev/dri/renderD*", GLOB_NOSORT, nullptr, &found) == 0;
  ::globfree(&found);
  return any;
}

}  // namespace vantle
