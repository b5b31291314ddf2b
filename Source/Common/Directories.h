#pragma once

#include <juce_core/juce_core.h>

// The folders whose places are fixed rather than chosen by the user, and the folders a chooser
// starts in. Each call computes the path afresh from the system's special locations; nothing is
// cached or created here.
namespace Directories
{
// The user's application-data folder of the product: library database, shared settings file,
// leader lock file and the store's image cache.
juce::File getDefaultAppDir();

// The machine-wide folder of the demo IR pack installed with the product.
juce::File getDemoPackDir();

// The demo-pack folder below the given machine-wide application-data folder, for code that is
// tested with a base folder of its own (the machine-wide folder cannot be redirected).
juce::File getDemoPackDir(const juce::File& machineWideAppDataDir);

// The demo pack this process shows in its library: the folder that the environment variable
// VARO_DEMO_PACK_DIR names when it holds an absolute path (the install script installs there
// too), else getDemoPackDir(). Test programs set it, since the machine-wide folder cannot be
// redirected through HOME.
inline constexpr const char* demoPackVariable = "VARO_DEMO_PACK_DIR";
juce::File getInstalledDemoPackDir();

// The user's home folder when it exists, else the file-system root: a folder that exists.
juce::File getHomeDir();

// The user's desktop and documents folders as the system names them, and only when they exist:
// on Linux the XDG_DESKTOP_DIR / XDG_DOCUMENTS_DIR line of user-dirs.dirs (in $XDG_CONFIG_HOME,
// else ~/.config), else ~/Desktop / ~/Documents; the home folder when the named folder does not
// exist (many homes have neither). Choosers start here; nothing is created just to be proposed.
juce::File getDesktopDir();
juce::File getDocumentsDir();

// The folder that a user-dirs.dirs text names for a key such as "XDG_DESKTOP_DIR": "$HOME" at its
// start stands for home, anything else must be an absolute path. An invalid file when the text
// names none (no such line, an empty or relative value). The last line for the key counts.
juce::File userDirFromConfig(const juce::String& configText, const juce::String& key, const juce::File& home);

// The folder a chooser starts in: the remembered folder (a full path, as a settings file holds it)
// when it names an existing folder, else the fallback.
juce::File rememberedFolderOr(const juce::String& rememberedPath, const juce::File& fallback);

// The standalone recorder's folder: "Tarnel Digital/_Riff ideas" in the user's documents folder
// (below home when there is no documents folder). Created when the first take is recorded.
juce::File getRecordingsDir();
} // namespace Directories
