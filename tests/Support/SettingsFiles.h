#pragma once

#include "Common/Directories.h"
#include "Library/LeaderElection.h"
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

// Removes the library database, the shared settings and the writer's record from the test's own HOME,
// so that the next test of the process starts as a fresh install.
inline void forgetTheLibrary()
{
    const auto appDir = Directories::getDefaultAppDir();
    for (const auto* name : {".ir_browser.db", ".ir_browser.db-wal", ".ir_browser.db-shm",
                             SharedSettings::fileName.toRawUTF8(), LeaderElection::recordFileName})
        appDir.getChildFile(name).deleteFile();
}
} // namespace VARO::Test
