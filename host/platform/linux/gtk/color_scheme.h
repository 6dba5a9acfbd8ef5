#pragma once

namespace vantle {

/// Makes GTK, and with it the window decorations and the page's prefers-color-scheme, follow the
/// desktop's dark or light preference now and whenever it changes. The preference comes from the
/// settings portal (org.freedesktop.appearance color-scheme), else from GNOME's
/// org.gnome.desktop.interface color-scheme; without either the GTK theme decides.
void followDesktopColorScheme();

/// The portal's color-scheme value: 1 means dark, 2 light, 0 no preference.
bool colorSchemePrefersDark(unsigned value);

}  // namespace vantle
