#pragma once

#include <juce_core/juce_core.h>

namespace VARO::BuildInfo
{
inline constexpr const char* version = "1.1.1";
inline constexpr const char* buildNumber = "1587";

// The version text shown on the about page.
inline juce::String versionWithBuild()
{
    return juce::String(version) + " (build " + buildNumber + ")";
}
} // namespace VARO::BuildInfo
