#pragma once

#include <string>

#include "platform/desktop_window.h"

namespace vantle {

/// The desktop's toolkit from its module next to the executable, or the reason there is none.
struct LoadedDesktopToolkit {
  DesktopToolkit* toolkit = nullptr;  // lives until the process ends
  std::string error;
};

/// Loads the desktop module (once per call; the process calls it at most once).
LoadedDesktopToolkit loadDesktopToolkit();

}  // namespace vantle
