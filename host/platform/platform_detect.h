#pragma once

// The one place that asks which operating system we are built for.
#if defined(_WIN32)
#define VANTLE_PLATFORM_WINDOWS 1
#else
#define VANTLE_PLATFORM_POSIX 1
#endif

namespace vantle {

/// How paths are written and compared on a platform.
enum class PathFlavor { Posix, Windows };

#if defined(VANTLE_PLATFORM_WINDOWS)
inline constexpr PathFlavor kNativePathFlavor = PathFlavor::Windows;
inline constexpr const char* kPlatformName = "windows";
#else
inline constexpr PathFlavor kNativePathFlavor = PathFlavor::Posix;
inline constexpr const char* kPlatformName = "linux";
#endif

}  // namespace vantle
