// What the library learns about each file: its content digest at once, its tags, audio properties
// and spectrum analysis later; and the user's own marks, favourites and recently used IRs.

#include "IR/ContentHash.h"
#include "IR/SndfileAudioReader.h"
#include "Library/FileBrowserBackend.h"
#include "Library/ParallelReads.h"

#include <cerrno>
#include <fftw3.h>
#include <sys/stat.h>

namespace
{
// The reader limits of the library: anything up to 64 channels and 15.1 s is decoded; the IR
// limits (one or two channels) are applied afterwards so that such files can be marked.
SndfileAudioReader::Limits libraryLimits()
{
    return {MetadataReader::maxChannels, 1.0, MetadataReader::maxSampleRate,
            MetadataReader::maxLengthSeconds};
}

// Whether a file that the metadata reader refused is beyond the IR limits (too long, too many
// channels) rather than unreadable.
bool isBeyondIRLimits(const juce::File& file)
{
    juce::String reason;
    auto refusal = SndfileAudioReader::Refusal::none;
    auto reader = SndfileAudioReader::openFile(file, libraryLimits(), reason, &refusal);
    return reader == nullptr && (refusal == SndfileAudioReader::Refusal::tooLong ||
                                 refusal == SndfileAudioReader::Refusal::tooManyChannels);
}

// The analysis plans FFTs on the threads that read a batch at once, and FFTW's planner is not
// reentrant. Making it thread-safe must itself happen before any thread plans, so it is done while
// the library loads (the convolver does the same; a second call changes nothing).
[[maybe_unused]] const bool plannerThreadSafe = []
{
    fftwf_make_planner_thread_safe();
    return true;
}();
} // namespace

void FileBrowserBackend::populateContentHashEagerly(IREntry& entry)
{
    if (entry.isDir || entry.path.isEmpty())
        return;
    const juce::File file(entry.path);
    if (!MetadataReader::isRegularFile(file))
        return;

    ++filesHashed;
    juce::String reason;
    auto refusal = SndfileAudioReader::Refusal::none;
    auto reader = SndfileAudioReader::openFile(file, libraryLimits(), reason, &refusal);
    if (reader == nullptr)
    {
        if (refusal == SndfileAudioReader::Refusal::tooLong ||
            refusal == SndfileAudioReader::Refusal::tooManyChannels)
            entry.isValidIR = false;
        return;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        entry.isValidIR = false;
        return;
    }
    const auto digest = ContentHash::hashReaderContent(*reader);
    if (digest.isNotEmpty())
    {
        entry.contentHash = digest;
        entry.isValidIR = true;
    }
}

bool FileBrowserBackend::isKnownUnenrichable(const IREntry& entry) const
{
    const auto found = unenrichable.find(entry.pathHash);
    return found != unenrichable.end() && found->second.first == entry.lastModified &&
           found->second.second == entry.fileSize;
}

void FileBrowserBackend::rememberUnenrichable(const IREntry& entry)
{
    unenrichable[entry.pathHash] = {entry.lastModified, entry.fileSize};
}

// The steps both roles share; the writes go to the given connection. True when the file's digest
// was stored.
bool FileBrowserBackend::enrichWith(const IREntry& entry, FileBrowserDatabase& writer, bool reportFailures)
{
    return storeEnrichment(readForEnrichment(entry), writer, reportFailures);
}

FileBrowserBackend::EnrichmentRead FileBrowserBackend::readForEnrichment(const IREntry& entry)
{
    EnrichmentRead read;
    read.entry = entry;
    const juce::File file(entry.path);
    const auto pathIsGone = [&]
    {
        struct stat status
        {
        };
        return ::lstat(entry.path.toRawUTF8(), &status) != 0 && errno == ENOENT;
    };
    if (entry.path.isEmpty() || !MetadataReader::isRegularFile(file))
    {
        read.vanished = entry.path.isNotEmpty() && pathIsGone();
        return read;
    }

    read.regularFile = true;
    ++filesHashed;
    read.record = metadataReader.readFile(file);
    if (!read.record)
    {
        read.vanished = pathIsGone();
        read.beyondIRLimits = !read.vanished && isBeyondIRLimits(file);
    }
    return read;
}

bool FileBrowserBackend::storeEnrichment(const EnrichmentRead& read, FileBrowserDatabase& writer,
                                         bool reportFailures)
{
    const auto check = [&](const juce::Result& result)
    {
        if (result.failed() && reportFailures)
            reportDatabaseError("Unable to update the IR library database.", result.getErrorMessage());
        return result.wasOk();
    };

    const auto& entry = read.entry;
    // A file renamed while it was read keeps its row as it was: the move takes the digest (and with
    // it the favourites) to the new name. Clearing the digest here would lose them.
    if (read.vanished)
        return false;
    if (!read.regularFile)
    {
        check(writer.setContentHash(entry.pathHash, {}));
        return false;
    }

    const auto& record = read.record;
    if (!record)
    {
        if (read.beyondIRLimits)
            check(writer.setIsValidIR(entry.pathHash, false));
        check(writer.setContentHash(entry.pathHash, {}));
        return false;
    }
    if (record->numChannels < 1 || record->numChannels > 2)
    {
        check(writer.setIsValidIR(entry.pathHash, false));
        check(writer.setContentHash(entry.pathHash, {}));
        return false;
    }

    if (!db.hasAnalysis(record->contentHash))
    {
        // The info link is kept as the tag's text; it is opened only as an http(s) address.
        const auto stored = writer.insertAnalysis(record->contentHash, record->creator, record->collection,
                                                  record->sampleRate, record->bitDepth, record->numChannels,
                                                  record->lengthSamples, record->infoUrl, &record->analysis);
        if (!check(stored) && !reportFailures)
            return false;
    }
    return check(writer.setContentHash(entry.pathHash, record->contentHash));
}

int FileBrowserBackend::enrichInOneTransaction(const std::vector<IREntry>& entries)
{
    // Reading and analysing take the time: the files are read on a few threads at once, and the
    // write lock is held only for the writes. A stop leaves the files not read yet for later.
    std::vector<std::optional<EnrichmentRead>> found(entries.size());
    ParallelReads::forEach(entries.size(), readThreads,
                           [&](size_t i)
                           {
                               if (!threadShouldExit())
                                   found[i] = readForEnrichment(entries[i]);
                           });
    std::vector<EnrichmentRead> reads;
    reads.reserve(entries.size());
    for (auto& read : found)
        if (read)
            reads.push_back(std::move(*read));
    if (reads.empty())
        return 0;

    ScopedTransaction transaction(db.getHandle());
    if (!transaction.hasBegun())
    {
        // Busy: the files still need enrichment and are read again after the pause.
        reportDatabaseError("Unable to update the IR library database.", transaction.getError());
        if (isTransientDatabaseError(transaction.getError()))
            scheduleRetry();
        return 0;
    }

    int stored = 0;
    std::vector<const IREntry*> notStored;
    for (const auto& read : reads)
    {
        if (storeEnrichment(read, db, true))
            ++stored;
        else
            notStored.push_back(&read.entry);
    }

    if (const auto committed = transaction.commit(); committed.failed())
    {
        reportDatabaseError("Unable to update the IR library database.", committed.getErrorMessage());
        if (isTransientDatabaseError(committed.getErrorMessage()))
            scheduleRetry();
        return 0;
    }
    for (const auto* entry : notStored)
        rememberUnenrichable(*entry);
    return stored;
}

bool FileBrowserBackend::enrichFile(const IREntry& entry)
{
    const bool stored = enrichWith(entry, db, true);
    if (!stored)
        rememberUnenrichable(entry);
    return stored;
}

bool FileBrowserBackend::enrichFileViaBriefRW(const IREntry& entry, FileBrowserDatabase& brief)
{
    const bool stored = enrichWith(entry, brief, false);
    if (!stored)
        rememberUnenrichable(entry);
    return stored;
}

//==============================================================================
// Favourites and recently used IRs. A mark that cannot be written because another connection
// holds the database is kept and written again after a pause; any other failure is reported.

std::optional<IREntry> FileBrowserBackend::findMarkedIR(const juce::String& pathHash)
{
    if (pathHash.isEmpty())
        return std::nullopt;
    auto row = db.queryByPathHash(pathHash);
    if (!row || row->isDir)
        return std::nullopt;
    if (row->contentHash.isEmpty() && isLeader())
    {
        enrichFile(*row);
        row = db.queryByPathHash(pathHash);
    }
    if (!row || row->contentHash.isEmpty())
        return std::nullopt;
    return row;
}

void FileBrowserBackend::handle(const SetFavouriteCmd& cmd)
{
    const auto row = findMarkedIR(cmd.pathHash);
    if (!row)
    {
        // Not hashed yet (a follower waits for the leader): kept for a while rather than dropped.
        if (cmd.pathHash.isNotEmpty() && !isLeader())
            pendingMarks.push_back({cmd, juce::Time::getMillisecondCounter(), false});
        return;
    }

    std::vector<std::pair<juce::String, juce::String>> pairs{{row->contentHash, row->name}};
    if (row->normalizedPath.isNotEmpty())
        for (const auto& digest : db.queryContentHashesByNormalizedPath(row->normalizedPath))
            if (digest.isNotEmpty() &&
                std::none_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == digest; }))
                pairs.emplace_back(digest, row->name);

    const auto writeAll = [&](FileBrowserDatabase& writer)
    {
        for (const auto& [digest, name] : pairs)
        {
            const auto written =
                cmd.favourite ? writer.addFavourite(digest, name) : writer.removeFavourite(digest, name);
            if (written.failed())
                return written;
        }
        return juce::Result::ok();
    };

    const auto result = writeMark(writeAll);
    if (result.failed())
        markFailed(cmd, result, "Could not save the favourite.");
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const RecordRecentlyUsedCmd& cmd)
{
    const auto row = findMarkedIR(cmd.pathHash);
    if (!row)
        return;
    const auto result = writeMark([&](FileBrowserDatabase& writer)
                                  { return writer.recordRecentlyUsed(row->contentHash, row->name); });
    if (result.failed())
        markFailed(cmd, result, "Could not record recently used IR.");
    if (filter == 2)
        snapshotsDirty = true;
}

juce::Result FileBrowserBackend::writeMark(const std::function<juce::Result(FileBrowserDatabase&)>& write)
{
    if (isLeader() || !hasDatabaseFile())
        return write(db);

    auto brief = FileBrowserDatabase::openBriefWriter(dbPath);
    if (brief == nullptr || !brief->isOpen())
        return juce::Result::fail("database is locked"); // no file to write yet: try again later
    return write(*brief);
}

void FileBrowserBackend::markFailed(const BackendCommand& command, const juce::Result& result,
                                    const juce::String& title)
{
    if (isTransientDatabaseError(result.getErrorMessage()))
    {
        pendingMarks.push_back({command, juce::Time::getMillisecondCounter(), true});
        scheduleRetry();
        return;
    }
    reportDatabaseError(title, result.getErrorMessage());
}

void FileBrowserBackend::retryPendingMarks()
{
    if (pendingMarks.empty() || isRetryPending() || threadShouldExit())
        return;

    auto marks = std::move(pendingMarks);
    pendingMarks.clear();
    const auto now = juce::Time::getMillisecondCounter();
    for (auto& mark : marks)
    {
        if (now - mark.firstTriedMs > static_cast<juce::uint32>(markRetryWindowMs))
        {
            if (mark.busy)
                reportDatabaseError("Could not save the favourite.", "the IR library stayed busy");
            else
                juce::Logger::writeToLog(
                    "[FileBrowserBackend] A favourite was not saved: the IR was not hashed in time");
            continue;
        }
        const auto before = pendingMarks.size();
        std::visit([this](const auto& cmd) { handle(cmd); }, mark.command);
        // A mark that failed again keeps its first time, so it gives up after the window.
        for (auto i = before; i < pendingMarks.size(); ++i)
            pendingMarks[i].firstTriedMs = mark.firstTriedMs;
    }
}

// Favourites follow an IR's sound and name; a file renamed on disk takes its mark to the new name
// (the old pair stays while another file still carries it).
void FileBrowserBackend::carryMarksToNewName(const IREntry& old, const juce::String& newName)
{
    if (old.contentHash.isEmpty() || old.name == newName)
        return;
    const auto oldKey = (old.contentHash + "|" + old.name).toStdString();
    if (db.getAllFavouriteKeys().count(oldKey) == 0)
        return;

    const auto added = db.addFavourite(old.contentHash, newName);
    if (added.failed())
    {
        reportDatabaseError("Could not save the favourite.", added.getErrorMessage());
        return;
    }
    const auto copies = db.queryByContentHash(old.contentHash);
    if (std::none_of(copies.begin(), copies.end(), [&](const IREntry& row) { return row.name == old.name; }))
        db.removeFavourite(old.contentHash, old.name);
}
