#pragma once
// The XDG base folders, read from the environment each call (tests point them elsewhere).
#include <QString>

namespace XdgPaths {
QString configHome(); // $XDG_CONFIG_HOME or ~/.config
QString dataHome();   // $XDG_DATA_HOME or ~/.local/share
QString stateHome();  // $XDG_STATE_HOME or ~/.local/state
QString runtimeDir(); // $XDG_RUNTIME_DIR or a private folder under /tmp
} // namespace XdgPaths
