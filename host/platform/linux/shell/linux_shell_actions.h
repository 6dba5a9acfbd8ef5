#pragma once

#include <string>
#include <string_view>

#include "platform/shell_actions.h"

namespace vantle {

/// Whether a link may be handed to the desktop: only http, https and mailto (letter case of the
/// scheme ignored). Everything else (file:, javascript:, custom schemes that start programs) is
/// refused.
bool isOpenableExternalUrl(std::string_view url);

/// Whether a desktop session is reachable ($DISPLAY or $WAYLAND_DISPLAY set).
bool desktopSessionAvailable();

/// Reveal through the file manager's D-Bus ShowItems call, falling back to opening the containing
/// folder; links through xdg-open. Both start and forget; nothing is reported.
class LinuxShellActions : public ShellActions {
 public:
  void revealInFileManager(const std::string& normPath) override;
  void openExternal(const std::string& url) override;
};

}  // namespace vantle
