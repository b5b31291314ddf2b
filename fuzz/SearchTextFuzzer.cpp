// The library search box: any text typed or pasted becomes a full-text query and a path search. A
// query SQLite refuses is a fault, since the words are quoted so that no syntax gets through.

#include "FuzzSupport.h"

#include "Library/Database/FileBrowserDatabase.h"

#include <cstdio>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    // Kept for the whole process, like the library keeps its connection.
    static FileBrowserDatabase* database = nullptr;

    if (database == nullptr)
    {
        const auto path =
            juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("search.db");
        database = new FileBrowserDatabase(path.getFullPathName(), false);

        if (!database->isOpen())
            __builtin_trap();

        database->onError = [](const juce::String& title, const juce::String& detail)
        {
            std::fprintf(stderr, "%s: %s\n", title.toRawUTF8(), detail.toRawUTF8());
            __builtin_trap();
        };
    }

    // Search text comes from a text field, so it is valid UTF-8.
    const auto* chars = reinterpret_cast<const char*>(data);
    if (!juce::CharPointer_UTF8::isValidString(chars, static_cast<int>(size)))
        return 0;

    const auto text = juce::String::fromUTF8(chars, static_cast<int>(size));
    (void)sanitizeFTSQuery(text);
    (void)database->searchFullText(text);
    (void)database->searchByPath(text);
    return 0;
}
