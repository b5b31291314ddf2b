#pragma once

#include "Common/Directories.h"
#include "State/SharedSettings.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace VARO::Test
{
// Writes the shared settings file of the test's own HOME with the given keys, as another instance
// (or an earlier run) would have left it.
inline void writeSharedSettings(std::initializer_list<std::pair<const char*, juce::var>> values)
{
    juce::ValueTree tree("SETTINGS");
    for (const auto& [key, value] : values)
        tree.setProperty(key, value, nullptr);
    const auto appDir = Directories::getDefaultAppDir();
    appDir.createDirectory();
    const auto xml = tree.createXml();
    ASSERT_TRUE(xml != nullptr && xml->writeTo(appDir.getChildFile(SharedSettings::fileName)));
}
} // namespace VARO::Test
