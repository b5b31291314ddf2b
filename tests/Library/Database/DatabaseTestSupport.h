#pragma once

#include "IR/ContentHash.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace VARO::Test
{
// A file row as the library scanner would store it.
inline IREntry makeFileEntry(const juce::String& path, const juce::String& contentHash = {})
{
    IREntry entry;
    entry.path = path;
    entry.pathHash = ContentHash::hashPath(path);
    entry.name = path.fromLastOccurrenceOf("/", false, false);
    entry.parentDir = path.upToLastOccurrenceOf("/", false, false);
    entry.contentHash = contentHash;
    entry.isDir = false;
    entry.isValidIR = true;
    entry.lastModified = 1700000000LL * 1000000LL;
    entry.fileSize = 4096;
    entry.normalizedPath = entry.name;
    return entry;
}

// A folder row as the library scanner would store it.
inline IREntry makeFolderEntry(const juce::String& path)
{
    auto entry = makeFileEntry(path);
    entry.isDir = true;
    entry.lastModified = 0;
    entry.fileSize = 0;
    entry.normalizedPath = {};
    return entry;
}

// A library database file in a fresh temporary folder, with the errors its reads report.
class DatabaseFixture : public ::testing::Test
{
protected:
    juce::String databasePath() const { return folder.getChildFile(".ir_browser.db").getFullPathName(); }

    // Opens a connection on the fixture's file that records the errors its reads report.
    std::unique_ptr<FileBrowserDatabase> openDatabase(bool readOnly = false)
    {
        auto database = std::make_unique<FileBrowserDatabase>(databasePath(), readOnly);
        database->onError = [this](const juce::String& title, const juce::String& detail)
        {
            errors.push_back(title + " | " + detail);
        };
        return database;
    }

    TemporaryFolder folder;
    std::vector<juce::String> errors;
};
} // namespace VARO::Test
