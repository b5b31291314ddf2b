#pragma once

#include "Library/FileBrowserBackend.h"
#include "Library/LeaderElection.h"
#include "td_base/FileWatcher.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The IR library as the rest of the plug-in sees it. It owns the library worker and one recursive
// folder watcher per library root, turns the views' requests and the watchers' events into worker
// commands, and carries the worker's results to the message thread, where its listeners receive
// them. Results are coalesced: however often the worker publishes between two runs of the message
// loop, listeners see the newest list and tree once.
class FileBrowserService : public Halcyra::FileWatcher::FileWatcherListener, public LeaderElection::Listener
{
public:
    // Told of the library's results, on the message thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void irListSnapshotChanged(std::shared_ptr<IRListSnapshot> snapshot) = 0;
        virtual void directorySnapshotChanged(std::shared_ptr<DirectorySnapshot> snapshot) = 0;
        virtual void infoSnapshotChanged(std::optional<IREntry>) {}
        virtual void analysisDataReady(const FileBrowserBackend::AnalysisMap&) {}
        virtual void databaseErrorOccurred(const juce::String&) {}
    };

    // The worker opens dbPath read-only (an empty path: a private in-memory library). appDir is
    // where the instances of the user meet to elect the library's leader.
    FileBrowserService(const juce::String& dbPath, const juce::File& appDir);
    ~FileBrowserService() override;

    // Decides the role, starts the worker and sends it the host's rate and the duplicate setting.
    // electionIntervalMs: how often a follower tries to take over and a leader refreshes its record.
    void start(double dawSampleRate, DuplicateVisibility duplicates,
               int electionIntervalMs = LeaderElection::defaultIntervalMs);

    // Ends the election: a leader removes its record and lets go of the lock. Call after
    // stopWorker(), so no writer is left when another instance takes over.
    void stopElection();
    // The election between the instances on the application-data folder, or null when there is none.
    LeaderElection* getElection() { return election.get(); }

    // Stops the worker (bounded: it checks for exit between files and statements). Called by the
    // owner before it goes; the destructor calls it too.
    void stopWorker();

    // ---- Roots ---------------------------------------------------------------------------------
    // addRoot watches the folder and sends it to the worker; removeRoot the reverse. With
    // onlyWhenInLibrary the worker takes the root only when the library already holds its rows.
    void addRoot(const juce::String& path, bool onlyWhenInLibrary = false);
    void removeRoot(const juce::String& path);
    // Watches an existing folder recursively; false when it is watched already or is no folder.
    bool startWatchingRoot(const juce::String& path);
    void stopWatchingRoot(const juce::String& path);
    bool isWatchingRoot(const juce::String& path) const;

    // ---- Requests of the views ----------------------------------------------------------------
    void setViewPath(const juce::String& path);
    void setSearchTerm(const juce::String& term, bool includePaths);
    void setFavourite(const juce::String& pathHash, bool favourite);
    void setInfoIR(const juce::String& pathHash, const juce::String& contentHash,
                   const juce::String& fileName);

    // Every library file whose content digest is the given one, looked up on the worker; the callback
    // runs once on the message thread (an empty list for none, a failed query or an empty digest)
    // and never after the service has gone.
    void findEntriesByContentHash(const juce::String& contentHash,
                                  std::function<void(std::vector<IREntry>)> callback);

    // Every other command goes to the worker directly.
    FileBrowserBackend& getBackend() { return backend; }

    // Any thread. A listener added after an info entry or analysis data was delivered receives them
    // again (every listener does).
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Message thread: hands the newest results to the listeners.
    void handleAsyncUpdate();

    // ---- Watcher and election callbacks ---------------------------------------------------------
    void fileActionPerformed(const juce::File& file, const juce::File& oldFile,
                             Halcyra::FileWatcher::FileAction action) override;
    void leaderElectionRoleChanged(LeaderElection::Role role) override;

    // The audio file extensions the library takes, lower case with the dot.
    static bool hasAudioExtension(const juce::File& file);

private:
    void triggerDelivery();
    void stopAllWatchers();

    FileBrowserBackend backend;
    std::unique_ptr<LeaderElection> election;

    juce::CriticalSection resultLock;
    std::shared_ptr<IRListSnapshot> pendingList;
    std::shared_ptr<DirectorySnapshot> pendingTree;
    std::optional<IREntry> pendingInfo;
    bool infoPending = false;
    FileBrowserBackend::AnalysisMap pendingAnalysis;
    bool analysisPending = false;
    juce::String pendingError;
    bool errorPending = false;
    std::optional<IREntry> lastInfo;
    bool hasLastInfo = false;
    FileBrowserBackend::AnalysisMap lastAnalysis;

    uint64_t lastListGeneration = 0;
    uint64_t lastTreeGeneration = 0;

    juce::CriticalSection listenerLock;
    juce::ListenerList<Listener> listeners;

    mutable juce::CriticalSection watcherLock;
    std::map<juce::String, std::unique_ptr<Halcyra::FileWatcher::FileWatcher>> rootWatchers;

    juce::CriticalSection shutdownLock;
    bool shuttingDown = false;

    // One delivery is posted at a time; the posted call holds a weak guard of the service.
    std::atomic<bool> deliveryPosted{false};
    std::shared_ptr<FileBrowserService*> aliveGuard;

public:
    // Root paths taken over from the shared settings; guarded by watcherLock.
    std::vector<juce::String> knownRootPaths;
    juce::CriticalSection& getWatcherLock() const { return watcherLock; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FileBrowserService)
};
