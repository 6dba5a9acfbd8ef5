#pragma once

#include "platform/desktop_window.h"

// The desktop window lives in a module of its own, loaded only when a window is opened: GTK,
// WebKitGTK and the libraries under them are a large share of a start, and browser mode, the
// companion's windows without a display and the scans never need them.

namespace vantle {

/// Where the module lies, relative to the folder of the running executable (build/host ->
/// build/lib/vantle, <prefix>/bin -> <prefix>/lib/vantle).
inline constexpr const char* kDesktopModulePath = "../lib/vantle/vantle-desktop.so";
/// The module's one entry: answers its toolkit, which lives until the process ends. The name
/// changes with the interface, so a module left from another build is refused, not misused.
inline constexpr const char* kDesktopModuleEntry = "vantleDesktopToolkitV1";
using DesktopModuleEntry = DesktopToolkit* (*)();

}  // namespace vantle
