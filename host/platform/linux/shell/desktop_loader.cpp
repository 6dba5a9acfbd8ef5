#include "platform/linux/shell/desktop_loader.h"

#include <dlfcn.h>

#include "core/common/paths.h"
#include "platform/linux/desktop_module.h"
#include "platform/process.h"

namespace vantle {

LoadedDesktopToolkit loadDesktopToolkit() {
  // A fixed place beside the executable, never one the environment or the working folder names.
  const auto exe = runningExecutablePath();
  if (!exe) return {nullptr, "the program's own path is unknown"};
  const std::string path = joinPath(exe->substr(0, exe->find_last_of('/')), kDesktopModulePath);
  // Never unloaded: GTK and WebKit keep threads and handlers that outlive any window.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) {
    const char* why = ::dlerror();
    return {nullptr, why != nullptr ? why : path};
  }
  auto entry = reinterpret_cast<DesktopModuleEntry>(::dlsym(module, kDesktopModuleEntry));
  if (entry == nullptr) return {nullptr, path + ": not a module of this version"};
  DesktopToolkit* toolkit = entry();
  if (toolkit == nullptr) return {nullptr, path + ": no toolkit"};
  return {toolkit, ""};
}

}  // namespace vantle
