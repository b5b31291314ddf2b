#pragma once

#include <juce_core/juce_core.h>

// The folders whose places are fixed rather than chosen by the user. Each call computes the path
// afresh from the system's special locations; nothing is cached, tested or created here.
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

// The standalone recorder's folder in the user's documents.
juce::File getRecordingsDir();
} // namespace Directories
