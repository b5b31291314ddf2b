#pragma once

#include "Library/LibraryRecords.h"

#include <juce_core/juce_core.h>

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class FileBrowserDatabase;

// SQLite's own full-text tokenizer ("unicode61", the one the files_fts table uses), run outside any
// query on a private in-memory connection: the words it gives are folded exactly as the full-text
// index folds them (case, diacritics, separators). One thread at a time.
class FullTextTokenizer
{
public:
    FullTextTokenizer();
    ~FullTextTokenizer();

    FullTextTokenizer(const FullTextTokenizer&) = delete;
    FullTextTokenizer& operator=(const FullTextTokenizer&) = delete;

    bool isReady() const noexcept { return tokenizer != nullptr; }

    // The tokens of a UTF-8 text in order, each cut to the length the full-text index keeps.
    // Empty when the tokenizer is not ready.
    std::vector<std::string> tokenize(const char* text, int bytes, bool query) const;

private:
    sqlite3* connection = nullptr;
    fts5_tokenizer api{};
    Fts5Tokenizer* tokenizer = nullptr;
};

// Every valid IR file of the library held in memory for the search box: the rows as the IR list
// shows them, the words of their full-text entries, their lower-cased paths and their sort orders,
// so that a keystroke is answered without a statement. Built on the library worker from its own
// connection and read only there; a new build replaces it whenever the database changed.
//
// The matching repeats the database's own searches rule for rule: a row matches a term when every
// word of the term (ftsSearchWords) matches in one of the name, creator or collection of its
// full-text entry as a phrase whose last token is a prefix; the path search is the LIKE of
// searchByPath (ASCII letters regardless of case, every other character literal) followed by the
// worker's test of the path below a library root.
class LibrarySearchIndex
{
public:
    // The longest LIKE pattern SQLite accepts (bytes); a longer path term fails in SQL, and the index
    // leaves such a term to the statement.
    static constexpr size_t likePatternLimit = 50000;

    // Reads the rows through the connection; nothing when a statement failed (the caller then uses
    // the statements) or the tokenizer is missing.
    // shouldStop, when given, is asked between rows; a build it stops gives nothing.
    static std::shared_ptr<LibrarySearchIndex> build(const FileBrowserDatabase& database,
                                                     const std::function<bool()>& shouldStop = {});

    size_t size() const noexcept { return rows.size(); }
    const IREntry& row(uint32_t index) const { return rows[index]; }

    // Marks (1) the rows that the full-text search finds for the term. Nothing when the term holds a
    // word that the tokenizer turns into no token at all: that case is left to SQLite.
    std::optional<std::vector<uint8_t>> matchFullText(const juce::String& term) const;

    // Marks the rows that the path search finds for the term, as the worker keeps them (below a
    // root when there are roots). False when the term is too long for LIKE (left to SQLite).
    bool matchPath(const juce::String& term, const std::vector<juce::String>& roots,
                   std::vector<uint8_t>& marks) const;

    // Where each path goes on below one of these roots, which the path search needs; worked out on
    // first use for the roots and kept (the builder asks ahead, so that the first path search on a
    // new index does not wait for it).
    const std::vector<uint32_t>& rootOffsets(const std::vector<juce::String>& roots) const
    {
        return restOffsets(roots);
    }
    // Whether the row lies below one of the roots (the path equals a root or goes on below it with
    // "/"), by the roots' offsets.
    bool isBelowRoots(uint32_t index, const std::vector<uint32_t>& offsets) const
    {
        return offsets[index] != notBelowRoots;
    }

    // Every row, in the IR list's order for the column (0 name, 1 creator, 2 collection, 3 date,
    // 4 size, any other: path), ascending; built on first use.
    const std::vector<uint32_t>& ascendingOrder(int column) const;

    // Group numbers of the duplicate rules: rows with the same non-empty normalizedPath, and rows
    // with the same favourite key (content digest and name). 0 for none.
    uint32_t variantGroup(uint32_t index) const { return variantGroups[index]; }
    // Whether the row has a content digest, and whether it takes part in the copy rule (a file with
    // a digest and a name); kept beside the groups so that a list's passes do not visit the rows.
    bool hasContentHash(uint32_t index) const { return (rowBits[index] & hasDigestBit) != 0; }
    bool takesPartInCopies(uint32_t index) const { return (rowBits[index] & copyRuleBit) != 0; }
    uint32_t copyGroup(uint32_t index) const { return copyGroups[index]; }
    uint32_t groupCount() const noexcept { return nextGroup; }
    // The copy group of a favourite key ("contentHash|name"), 0 when no row has it.
    uint32_t copyGroupOf(const std::string& favouriteKey) const;

    // Bytes the index holds (rows, words, paths, maps), roughly.
    size_t memoryBytes() const;

    // What the folder tree and the library's row count are made of, read in the same read
    // transaction as the rows: the folder rows by path, the file rows (valid IRs or not) per parent
    // folder, and every row of the files table.
    struct FolderData
    {
        std::vector<IREntry> folders;
        std::map<juce::String, int> filesPerParent;
        int rowCount = 0;
    };
    const FolderData& folderData() const noexcept { return folderContent; }

    // Tells indexes apart: every build gets a new number, never reused in the process.
    uint64_t serial() const noexcept { return serialNumber; }

private:
    struct Token
    {
        uint32_t offset = 0;
        uint32_t length = 0;
        uint32_t column = 0;
    };

    // Texts of every row packed end to end.
    struct PackedTexts
    {
        std::string text;
        std::vector<uint32_t> start{0};

        void add(std::string_view next)
        {
            text.append(next);
            start.push_back(static_cast<uint32_t>(text.size()));
        }
        std::string_view at(uint32_t index) const
        {
            return std::string_view(text).substr(start[index], start[index + 1] - start[index]);
        }
    };

    static constexpr uint32_t notBelowRoots = 0xffffffff;

    bool phraseMatches(uint32_t index, const std::vector<std::string>& phrase) const;
    // Per row, where its lower-cased path goes on below the outermost root that holds it.
    const std::vector<uint32_t>& restOffsets(const std::vector<juce::String>& roots) const;

    std::vector<IREntry> rows;
    std::vector<uint32_t> firstToken; // per row, into tokens; one more entry than rows
    std::vector<Token> tokens;
    std::string tokenText;
    PackedTexts lowerPaths;      // juce lower case, UTF-8
    PackedTexts asciiLowerPaths; // ASCII letters lowered only; empty when equal to lowerPaths
    std::vector<uint32_t> variantGroups, copyGroups;
    static constexpr uint8_t hasDigestBit = 1, copyRuleBit = 2;
    std::vector<uint8_t> rowBits;
    std::unordered_map<std::string, uint32_t> copyGroupByKey;
    uint32_t nextGroup = 1;
    std::unique_ptr<FullTextTokenizer> tokenizer;
    FolderData folderContent;
    uint64_t serialNumber = 0;
    mutable std::array<std::vector<uint32_t>, 6> orders;
    mutable std::vector<uint32_t> restOffsetsCache;
    mutable std::optional<std::vector<juce::String>> restOffsetsRoots;
};
