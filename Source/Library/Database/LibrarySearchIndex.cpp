/*
 * Copies the library's usable IR rows into memory and answers word searches, path searches and
 * sorting from there instead of through SQL. The build reads rows, words and folders in one read
 * transaction, then derives lower-case paths, group numbers and flag bits, kept in arrays that
 * share the row's index. The word and path searches give one mark byte per row, and sorting gives
 * a list of row indexes. Sort orders and below-root offsets are filled on first use inside const
 * methods that take no lock, so callers must keep concurrent calls on one index apart.
 */
#include "Library/Database/LibrarySearchIndex.h"

#include "Library/Database/FileBrowserDatabase.h"
#include "Library/Database/LibraryRows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace
{
// The full-text index keeps at most this many bytes of a token, in documents and queries alike.
constexpr size_t longestIndexedToken = 32768;

// Asks SQLite for its FTS5 interface: running fts5(?1) writes the interface's address through the
// bound pointer into found. The result is null when the function does not exist on this connection
// or the step fails.
fts5_api* fullTextApiOf(sqlite3* connection)
{
    fts5_api* found = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    // The type name must be exactly this one. SQLite hands a bound pointer only to a function that
    // asks for the same name, and otherwise found would stay null.
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&found), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return found;
}

// Called by xTokenize once per token, with the vector from tokenize() as context. A token is cut
// to the index's limit, so that long words compare by the same bytes in rows and in search terms.
// Any result other than SQLITE_OK would end the tokenizing early.
int collectToken(void* context, int, const char* token, int bytes, int, int)
{
    auto& into = *static_cast<std::vector<std::string>*>(context);
    into.emplace_back(token, std::min(static_cast<size_t>(std::max(bytes, 0)), longestIndexedToken));
    return SQLITE_OK;
}

// Lowers A to Z and leaves all other bytes alone, as SQLite's built-in LIKE does when it ignores
// case. Bytes of multi-byte UTF-8 characters lie above that range and pass unchanged.
std::string asciiLowered(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Borrows the string's bytes without copying: the view holds only while the string lives
// unchanged.
std::string_view viewOf(const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

// The path equals the folder or lies below it ("/" after the folder); exact bytes.
bool pathIsBelow(std::string_view path, std::string_view folder)
{
    // An empty folder matches nothing, rather than being the beginning of every path.
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    // The byte after the folder decides: "/a/b2" begins with "/a/b" but has "2" there, so it is a
    // sibling and not below it.
    return path.size() == folder.size() || path[folder.size()] == '/';
}

// Byte offset after the first `characters` code points of a UTF-8 text.
size_t offsetAfterCharacters(std::string_view text, int characters)
{
    // Each round steps over one lead byte and the continuation bytes (10xxxxxx) after it. For
    // "é/x" and 2 characters the offset goes to 2, then to 3. A text with fewer characters gives
    // its full length.
    size_t offset = 0;
    for (int i = 0; i < characters && offset < text.size(); ++i)
    {
        ++offset;
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xc0) == 0x80)
            ++offset;
    }
    return offset;
}

// One upper-case code point per element, so that comparing two keys compares characters by number,
// ignoring case and without a locale's sorting rules.
std::u32string upperKey(const juce::String& text)
{
    std::u32string key;
    key.reserve(static_cast<size_t>(text.length()));
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        key.push_back(static_cast<char32_t>(juce::CharacterFunctions::toUpperCase(p.getAndAdvance())));
    return key;
}

// A read transaction around the build's statements, so that the rows, the folders and the counts
// describe one moment of the database; none when the connection is inside a transaction already.
class ReadTransaction
{
public:
    // A non-zero autocommit state means no transaction is open yet. handle stays null when none
    // was begun here, which keeps the destructor from committing a transaction that belongs to the
    // caller. A plain BEGIN takes its snapshot at the first read, not at this line.
    explicit ReadTransaction(sqlite3* connection)
        : handle(connection != nullptr && sqlite3_get_autocommit(connection) != 0 &&
                         sqlite3_exec(connection, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK
                     ? connection
                     : nullptr)
    {
    }
    // Also runs on build()'s early returns, so a stopped or failed build does not leave the
    // connection inside a transaction.
    ~ReadTransaction()
    {
        if (handle != nullptr)
            sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* const handle;
};

// Atomic, so that builds on different threads still get different numbers. It is raised before
// use, so the first index gets 1.
std::atomic<uint64_t> lastSerial{0};

// An estimate: with 8-byte sizes, "abc" counts 3 + 1 + 16 = 20 bytes. An empty string counts
// nothing, as it has no holder of its own.
size_t textBytes(const juce::String& text)
{
    // The shared text holder: a reference count and a size ahead of the bytes.
    return text.isEmpty() ? 0 : text.getNumBytesAsUTF8() + 1 + 2 * sizeof(size_t);
}
} // namespace

//==============================================================================
FullTextTokenizer::FullTextTokenizer()
{
    // The in-memory database holds no data; it is opened only to reach FTS5's tokenizer. Each
    // early return leaves tokenizer null, so tokenize() finds nothing, and the destructor still
    // closes the connection.
    if (sqlite3_open_v2(":memory:", &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) !=
        SQLITE_OK)
        return;
    auto* fullText = fullTextApiOf(connection);
    if (fullText == nullptr || fullText->iVersion < 2)
        return;
    void* userData = nullptr;
    if (fullText->xFindTokenizer(fullText, "unicode61", &userData, &api) != SQLITE_OK ||
        api.xCreate == nullptr)
        return;
    Fts5Tokenizer* created = nullptr;
    // Created without arguments, so unicode61 works with its default settings. Results agree with
    // a full-text table only as far as that table splits words in the same way. The pointer is
    // stored only on success, so the destructor does not delete a tokenizer that was never made.
    if (api.xCreate(userData, nullptr, 0, &created) == SQLITE_OK)
        tokenizer = created;
}

FullTextTokenizer::~FullTextTokenizer()
{
    // The tokenizer goes first, since the module that made it belongs to the connection. Closing a
    // null connection does nothing.
    if (tokenizer != nullptr)
        api.xDelete(tokenizer);
    sqlite3_close(connection);
}

std::vector<std::string> FullTextTokenizer::tokenize(const char* text, int bytes, bool query) const
{
    std::vector<std::string> found;
    // For a query the flags are those FTS5 uses for a prefix search, which fits phraseMatches()
    // taking the last token as a prefix.
    if (tokenizer != nullptr && bytes > 0)
        api.xTokenize(tokenizer, &found,
                      query ? FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX : FTS5_TOKENIZE_DOCUMENT, text,
                      bytes, collectToken);
    return found;
}

//==============================================================================
std::shared_ptr<LibrarySearchIndex> LibrarySearchIndex::build(const FileBrowserDatabase& database,
                                                              const std::function<bool()>& shouldStop)
{
    // Every failure ends in null: no tokenizer, no open database, a stop request or an SQL error.
    // A half-filled index is not handed out.
    auto index = std::make_shared<LibrarySearchIndex>();
    index->tokenizer = std::make_unique<FullTextTokenizer>();
    if (!index->tokenizer->isReady() || database.getHandle() == nullptr)
        return nullptr;

    index->serialNumber = ++lastSerial;
    const ReadTransaction transaction(database.getHandle());
    try
    {
        // The words come from the full-text entry itself: its creator and collection are those of
        // the analysis when the files row was last written, which may differ from the joined ones.
        auto statement = database.sqlppConnection.prepare(
            "SELECT " + sqlpp_tables::joinedRowColumns +
            ", files_fts.name, files_fts.creator, files_fts.collection FROM " + sqlpp_tables::joinedTables +
            " LEFT OUTER JOIN files_fts ON files_fts.rowid = files.id WHERE " +
            sqlpp_tables::irFileCondition +
            // Read in name order, the rows' texts lie in memory roughly in the list's usual order.
            " ORDER BY files.name");
        while (statement.step())
        {
            // Asks at 0, 1024, 2048 and so on rows, so a stop can come before the first row but
            // costs little per row. The later steps do not ask.
            if (shouldStop && (index->rows.size() & 1023) == 0 && shouldStop())
                return nullptr;
            index->rows.push_back(sqlpp_tables::readJoinedRow(statement));
            // Row i owns the tokens from firstToken[i] up to firstToken[i + 1]. Rows with 3 and 2
            // tokens give 0, 3 and, once the loop is over, 5.
            index->firstToken.push_back(static_cast<uint32_t>(index->tokens.size()));
            for (int column = 0; column < 3; ++column)
            {
                // The three words columns stand right after the 19 joined ones: 19 name, 20
                // creator, 21 collection.
                const auto text = statement.stdTextAt(sqlpp_tables::joinedRowColumnCount + column);
                for (auto& token :
                     index->tokenizer->tokenize(text.data(), static_cast<int>(text.size()), false))
                {
                    // The offset is the length of tokenText before this token is appended, so this
                    // must come ahead of the append. Offsets are stored instead of pointers
                    // because the text moves as it grows.
                    index->tokens.push_back({static_cast<uint32_t>(index->tokenText.size()),
                                             static_cast<uint32_t>(token.size()),
                                             static_cast<uint32_t>(column)});
                    index->tokenText += token;
                }
            }
        }

        // The same statements as the database's queryDirectories, getFileCountsByParentDir and
        // getFileCount.
        auto& folderData = index->folderContent;
        auto folders =
            database.sqlppConnection.prepare("SELECT " + sqlpp_tables::fileRowColumns +
                                             " FROM files WHERE files.isDir = 1 ORDER BY files.path ASC");
        while (folders.step())
            folderData.folders.push_back(sqlpp_tables::readFilesRow(folders));
        auto perParent =
            database.sqlppConnection.prepare("SELECT files.parentDir, COUNT(files.id) AS count_ FROM files "
                                             "WHERE files.isDir = 0 GROUP BY files.parentDir");
        // Files without a parent folder form a NULL group, which is left out. The counts take in
        // all files, not just valid IRs, and rowCount below takes in folders as well.
        while (perParent.step())
            if (!perParent.isNull(0))
                folderData.filesPerParent[perParent.textAt(0)] = perParent.intAt(1);
        auto counted = database.sqlppConnection.prepare("SELECT COUNT(files.id) AS count_ FROM files");
        if (counted.step())
            folderData.rowCount = counted.intAt(0);
    }
    catch (const sqlpp::exception&)
    {
        return nullptr;
    }
    // Closes the last row's range. phraseMatches() reads the entry after the row's own, which
    // would not exist for the last row without this.
    index->firstToken.push_back(static_cast<uint32_t>(index->tokens.size()));

    const auto count = index->rows.size();
    index->lowerPaths.start.reserve(count + 1);
    index->asciiLowerPaths.start.reserve(count + 1);
    // Rows share one holder of the text they all start with, and of their folder's path.
    const auto& noSlot = index->rows.empty() ? juce::String() : index->rows.front().loadedSlot;
    std::unordered_map<juce::String, juce::String> folders;
    index->variantGroups.assign(count, 0);
    index->copyGroups.assign(count, 0);
    index->rowBits.assign(count, 0);
    std::unordered_map<std::string, uint32_t> variantGroupByPath;
    for (size_t i = 0; i < count; ++i)
    {
        auto& row = index->rows[i];
        // readJoinedRow() does not set loadedSlot, so the rows hold equal text here and only the
        // storage becomes shared.
        row.loadedSlot = noSlot;
        // The first row of a folder supplies the string and later rows take a copy of it, which
        // shares its holder by reference count. memoryBytes() relies on this when it counts each
        // holder once.
        row.parentDir = folders.try_emplace(row.parentDir, row.parentDir).first->second;
        const auto path = row.path.toStdString();
        const auto lower = row.path.toLowerCase().toStdString();
        const auto ascii = asciiLowered(path);
        // An empty entry means both ways of lowering give the same text, so a second copy is
        // stored just for paths where a non-ASCII letter changes. matchPath() reads empty in this
        // sense.
        index->asciiLowerPaths.add(ascii == lower ? std::string_view() : std::string_view(ascii));
        index->lowerPaths.add(lower);

        if (!row.isDir && row.normalizedPath.isNotEmpty())
        {
            // Rows with the same normalizedPath get the same number, and rows without one keep 0.
            // The counter is shared with the copy groups, so a number is not used in both and
            // either list can have gaps.
            auto [found, added] =
                variantGroupByPath.try_emplace(row.normalizedPath.toStdString(), index->nextGroup);
            if (added)
                ++index->nextGroup;
            index->variantGroups[i] = found->second;
        }
        if (row.contentHash.isNotEmpty())
            index->rowBits[i] |= hasDigestBit;
        if (!row.isDir && row.contentHash.isNotEmpty() && row.name.isNotEmpty())
            index->rowBits[i] |= copyRuleBit;
        // Every row gets a copy group, even one without a digest, whose key is then "|" and the
        // name. Whether a digest is there has to be read from rowBits, not from the group number.
        auto [found, added] = index->copyGroupByKey.try_emplace(
            (row.contentHash + "|" + row.name).toStdString(), index->nextGroup);
        if (added)
            ++index->nextGroup;
        index->copyGroups[i] = found->second;
    }
    return index;
}

// The key must be spelled as in build(): digest, "|", file name. A key that no row has gives 0.
uint32_t LibrarySearchIndex::copyGroupOf(const std::string& favouriteKey) const
{
    const auto found = copyGroupByKey.find(favouriteKey);
    return found != copyGroupByKey.end() ? found->second : 0;
}

//==============================================================================
bool LibrarySearchIndex::phraseMatches(uint32_t index, const std::vector<std::string>& phrase) const
{
    // Looks for the phrase as neighbouring tokens of one column, the last as a prefix and the
    // others whole. "room", "mi" is found in "room mic" but not in "rooms mic", since "rooms" has
    // 5 bytes and not 4.
    const auto begin = firstToken[index];
    const auto end = firstToken[index + 1];
    const auto length = static_cast<uint32_t>(phrase.size());
    for (auto start = begin; start + length <= end; ++start)
    {
        bool matches = true;
        for (uint32_t k = 0; k < length && matches; ++k)
        {
            const auto& token = tokens[start + k];
            const auto& wanted = phrase[k];
            const bool last = k + 1 == length;
            // The column test keeps a phrase from beginning at the end of the name and going on in
            // the creator. The length test must come before memcmp, so that the comparison stays
            // within this token's bytes.
            matches = token.column == tokens[start].column &&
                      (last ? token.length >= wanted.size() : token.length == wanted.size()) &&
                      std::memcmp(tokenText.data() + token.offset, wanted.data(), wanted.size()) == 0;
        }
        if (matches)
            return true;
    }
    return false;
}

std::optional<std::vector<uint8_t>> LibrarySearchIndex::matchFullText(const juce::String& term) const
{
    // A term without words marks no row, which is an answer and not a failure.
    std::vector<uint8_t> marks(rows.size(), 0);
    const auto words = ftsSearchWords(term);
    if (words.isEmpty())
        return marks;

    std::vector<std::vector<std::string>> phrases;
    for (const auto& word : words)
    {
        auto phrase = tokenizer->tokenize(word.toRawUTF8(), static_cast<int>(word.getNumBytesAsUTF8()), true);
        // A word that yields no token cannot be looked up here. Returning nothing lets the caller
        // tell this from a search that ran and found no row.
        if (phrase.empty())
            return std::nullopt;
        phrases.push_back(std::move(phrase));
    }

    // Every word has to be found in the row, but in any order, and different words may match in
    // different columns.
    for (uint32_t i = 0; i < rows.size(); ++i)
        marks[i] =
            std::all_of(phrases.begin(), phrases.end(),
                        [&](const std::vector<std::string>& phrase) { return phraseMatches(i, phrase); })
                ? 1
                : 0;
    return marks;
}

const std::vector<uint32_t>& LibrarySearchIndex::restOffsets(const std::vector<juce::String>& roots) const
{
    // Remembers the last set of roots only, so a call with other roots overwrites the vector that
    // an earlier reference points to. The rows do not change after the build, so the roots alone
    // decide whether it still fits. matchPath() asks only when there are roots.
    if (restOffsetsRoots == roots)
        return restOffsetsCache;

    // With nested roots the rest below the outer one holds the rest below the inner one, so the
    // outermost root decides alone.
    restOffsetsCache.assign(rows.size(), notBelowRoots);
    for (const auto& root : roots)
    {
        const auto rootBytes = viewOf(root);
        const auto characters = root.length();
        // Whether a row is below the root is tested on the path as written, but the offset is into
        // the lower-case path. It is counted in characters because lowering can change a letter's
        // byte length. Root "/A" and path "/A/x" give offset 2, leaving "/x". The minimum needs
        // notBelowRoots to be greater than any real offset.
        for (uint32_t i = 0; i < rows.size(); ++i)
            if (pathIsBelow(viewOf(rows[i].path), rootBytes))
                restOffsetsCache[i] =
                    std::min(restOffsetsCache[i],
                             static_cast<uint32_t>(offsetAfterCharacters(lowerPaths.at(i), characters)));
    }
    restOffsetsRoots = roots;
    return restOffsetsCache;
}

// Adds to marks: rows marked by an earlier call stay marked and are skipped, so several terms can
// be joined as alternatives. False means the term was not searched and marks is untouched. An
// empty term returns true without marking or resizing anything.
bool LibrarySearchIndex::matchPath(const juce::String& term, const std::vector<juce::String>& roots,
                                   std::vector<uint8_t>& marks) const
{
    const auto bytes = term.toStdString();
    if (bytes.empty())
        return true;
    const auto escapes = static_cast<size_t>(
        std::count_if(bytes.begin(), bytes.end(), [](char c) { return c == '%' || c == '_' || c == '\\'; }));
    // Counts the length of the LIKE pattern this search stands for: one more byte for each escaped
    // character and a "%" at both ends. "a_b" makes 3 + 1 + 2 = 6.
    if (bytes.size() + escapes + 2 > likePatternLimit)
        return false;

    const auto likeTerm = asciiLowered(bytes);
    const auto lowerTerm = term.toLowerCase().toStdString();
    // Where lower case is ASCII's alone, in the term and in a path, a match below a root is also a
    // match of the LIKE: one test is enough.
    const bool termLowersAsASCII = likeTerm == lowerTerm;
    const auto* rests = roots.empty() ? nullptr : &restOffsets(roots);
    marks.resize(rows.size(), 0);
    for (uint32_t i = 0; i < rows.size(); ++i)
    {
        if (marks[i] != 0)
            continue;
        const auto lower = lowerPaths.at(i);
        const bool pathLowersAsASCII = asciiLowerPaths.at(i).empty();
        if (rests == nullptr || !termLowersAsASCII || !pathLowersAsASCII)
        {
            // With no separate ASCII entry, lowerPaths already holds the text that LIKE would
            // compare.
            const auto likeText = pathLowersAsASCII ? lower : asciiLowerPaths.at(i);
            if (likeText.find(likeTerm) == std::string_view::npos)
                continue;
        }
        if (rests != nullptr)
        {
            const auto rest = (*rests)[i];
            // With roots, the term must also occur below the root: under "/irs", the term "irs"
            // does not match "/irs/cab.wav", whose rest is "/cab.wav". The notBelowRoots test has
            // to come first, because substr throws for an offset past the end.
            if (rest == notBelowRoots || lower.substr(rest).find(lowerTerm) == std::string_view::npos)
                continue;
        }
        marks[i] = 1;
    }
    return true;
}

//==============================================================================
const std::vector<uint32_t>& LibrarySearchIndex::ascendingOrder(int column) const
{
    // Columns 0 to 4 are name, creator, collection, modification time and size; any other number
    // sorts by path. Each order is made on first use and kept, and a full-sized list counts as
    // done.
    const auto slot = static_cast<size_t>(column >= 0 && column <= 4 ? column : 5);
    auto& order = orders[slot];
    if (order.size() == rows.size())
        return order;

    order.resize(rows.size());
    for (uint32_t i = 0; i < rows.size(); ++i)
        order[i] = i;

    // Breaks ties by path bytes. std::sort may put equal elements in any order, so without it rows
    // with the same name or size would have no settled place.
    const auto byPath = [this](uint32_t a, uint32_t b)
    {
        return std::strcmp(rows[a].path.toRawUTF8(), rows[b].path.toRawUTF8()) < 0;
    };

    if (slot <= 2)
    {
        std::vector<std::u32string> keys;
        keys.reserve(rows.size());
        // The keys are made once per row, not in every comparison. They are indexed by row number,
        // which does not change while order is being sorted.
        for (const auto& row : rows)
            keys.push_back(upperKey(slot == 0 ? row.name : (slot == 1 ? row.creator : row.collection)));
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b)
                  {
                      const auto c = keys[a].compare(keys[b]);
                      return c != 0 ? c < 0 : byPath(a, b);
                  });
    }
    else if (slot <= 4)
    {
        const auto value = [this, slot](uint32_t i)
        {
            return slot == 3 ? rows[i].lastModified : rows[i].fileSize;
        };
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b)
                  { return value(a) != value(b) ? value(a) < value(b) : byPath(a, b); });
    }
    else
        std::sort(order.begin(), order.end(), byPath);
    return order;
}

// Adds up an estimate from capacities, so reserved but unused space counts too. The figure grows
// after the build, once path searches and sorts fill their caches.
size_t LibrarySearchIndex::memoryBytes() const
{
    size_t bytes = sizeof(*this) + rows.capacity() * sizeof(IREntry);
    std::unordered_set<const char*> shared; // texts whose holder rows share, counted once
    for (const auto& row : rows)
    {
        for (const auto* text :
             {&row.name, &row.path, &row.pathHash, &row.contentHash, &row.creator, &row.collection,
              &row.infoUrl, &row.normalizedPath, &row.detectedSampleRate, &row.detectedBitDepth})
            bytes += textBytes(*text);
        // These two fields share holders between rows, so a text is counted when its address is
        // first seen. Counting it per row would charge a folder's path once for every file in it.
        for (const auto* text : {&row.parentDir, &row.loadedSlot})
            if (shared.insert(text->toRawUTF8()).second)
                bytes += textBytes(*text);
    }
    bytes +=
        firstToken.capacity() * sizeof(uint32_t) + tokens.capacity() * sizeof(Token) + tokenText.capacity();
    for (const auto* paths : {&lowerPaths, &asciiLowerPaths})
        bytes += paths->text.capacity() + paths->start.capacity() * sizeof(uint32_t);
    bytes += restOffsetsCache.capacity() * sizeof(uint32_t);
    bytes += folderContent.folders.capacity() * sizeof(IREntry);
    // The pointers added here and for the copy groups are a flat allowance for each map entry's
    // links, not a measured size.
    for (const auto& [folder, files] : folderContent.filesPerParent)
        bytes += textBytes(folder) + sizeof(folder) + sizeof(files) + 4 * sizeof(void*);
    bytes += (variantGroups.capacity() + copyGroups.capacity()) * sizeof(uint32_t) + rowBits.capacity();
    for (const auto& [key, group] : copyGroupByKey)
        bytes += sizeof(key) + key.capacity() + 1 + sizeof(group) + 2 * sizeof(void*);
    for (const auto& order : orders)
        bytes += order.capacity() * sizeof(uint32_t);
    return bytes;
}
