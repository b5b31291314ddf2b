// The library search box: any text typed or pasted becomes a full-text query and a path search, run
// by the database's statements and by the worker's in-memory search index on a few rows. A query
// SQLite refuses is a fault, since the words are quoted so that no syntax gets through.

#include "FuzzSupport.h"

#include "IR/ContentHash.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Library/Database/LibrarySearchIndex.h"
#include "UI/Search/SearchText.h"
#include "td_base/UntrustedXml.h"

#include <cstdio>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    // Kept for the whole process, like the library keeps its connection.
    static FileBrowserDatabase* database = nullptr;
    static std::shared_ptr<LibrarySearchIndex>* index = nullptr;
    static const std::vector<juce::String> roots{"/irs", juce::String::fromUTF8("/\xc3\x9c")};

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

        std::vector<IREntry> rows;
        for (const auto* path : {"/irs/Mesa/V30-Mix 57.wav", "/irs/Caf\xc3\xa9/Cr\xc3\xa8me \"x\".wav",
                                 "/\xc3\x9c/\xc3\x9c\x62\x65r 100% Room_1.wav"})
        {
            IREntry row;
            row.path = juce::String::fromUTF8(path);
            row.pathHash = ContentHash::hashPath(row.path);
            row.name = row.path.fromLastOccurrenceOf("/", false, false);
            row.parentDir = row.path.upToLastOccurrenceOf("/", false, false);
            rows.push_back(row);
        }
        if (database->insertFiles(rows).failed())
            __builtin_trap();
        index = new std::shared_ptr<LibrarySearchIndex>(LibrarySearchIndex::build(*database));
        if (*index == nullptr)
            __builtin_trap();
    }

    // Search text comes from a text field, so it is valid UTF-8.
    const auto* chars = reinterpret_cast<const char*>(data);
    if (!UntrustedXml::isValidUtf8(chars, size))
        return 0;

    // The search field hands the library at most SearchText::maxLength characters.
    const auto typed = juce::String::fromUTF8(chars, static_cast<int>(size));
    const auto text = SearchText::cap(typed);
    if (text.length() > SearchText::maxLength || !typed.startsWith(text))
        __builtin_trap();
    (void)sanitizeFTSQuery(typed);
    (void)database->searchFullText(text);
    (void)database->searchByPath(text);
    if (auto marks = (*index)->matchFullText(text))
        (void)(*index)->matchPath(text, roots, *marks);
    return 0;
}
