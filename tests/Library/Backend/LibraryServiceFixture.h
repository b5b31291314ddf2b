#pragma once

#include "IR/ContentHash.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Library/FileBrowserService.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace VARO::Test
{
// Records what the library service delivers on the message thread.
struct RecordingListener : FileBrowserService::Listener
{
    void irListSnapshotChanged(std::shared_ptr<IRListSnapshot> snapshot) override
    {
        lists.push_back(snapshot);
    }
    void directorySnapshotChanged(std::shared_ptr<DirectorySnapshot> snapshot) override
    {
        trees.push_back(snapshot);
    }
    void infoSnapshotChanged(std::optional<IREntry> entry) override { infos.push_back(entry); }
    void analysisDataReady(const FileBrowserBackend::AnalysisMap& data) override { analyses.push_back(data); }
    void databaseErrorOccurred(const juce::String& message) override { errors.push_back(message); }

    std::vector<std::shared_ptr<IRListSnapshot>> lists;
    std::vector<std::shared_ptr<DirectorySnapshot>> trees;
    std::vector<std::optional<IREntry>> infos;
    std::vector<FileBrowserBackend::AnalysisMap> analyses;
    std::vector<juce::String> errors;
};

// Names of a list snapshot's rows, in order.
inline std::vector<juce::String> namesOf(const IRListSnapshot& snapshot)
{
    std::vector<juce::String> names;
    for (const auto& entry : snapshot.entries)
        names.push_back(entry.name);
    return names;
}

// A library database file in a temporary folder, filled through the database's own upsert, and a
// service on it whose results a listener records. The service starts as a follower unless a test
// asks for the leader, so the rows are exactly what the test wrote.
class LibraryServiceFixture : public ::testing::Test
{
protected:
    juce::String databasePath() const { return folder.getChildFile(".ir_browser.db").getFullPathName(); }

    // A read-write connection on the fixture's file (creating it).
    std::unique_ptr<FileBrowserDatabase> openWriter()
    {
        return std::make_unique<FileBrowserDatabase>(databasePath(), false);
    }

    static IREntry fileRow(const juce::String& path, const juce::String& contentHash = {})
    {
        IREntry entry;
        entry.path = path;
        entry.pathHash = ContentHash::hashPath(path);
        entry.name = path.fromLastOccurrenceOf("/", false, false);
        entry.parentDir = path.upToLastOccurrenceOf("/", false, false);
        entry.contentHash = contentHash;
        entry.lastModified = 1000;
        entry.fileSize = 100;
        return entry;
    }

    static IREntry folderRow(const juce::String& path)
    {
        auto entry = fileRow(path);
        entry.isDir = true;
        return entry;
    }

    // displayClock: the worker's clock for how long it shows a root as scanning (default: the system's).
    // beforeStart: anything else to set on the worker before its thread starts.
    void startService(LeaderElection::Role role = LeaderElection::Role::Follower,
                      std::function<juce::uint32()> displayClock = {},
                      const std::function<void(FileBrowserBackend&)>& beforeStart = {})
    {
        openWriter(); // the library exists before a follower opens it read-only
        service = std::make_unique<FileBrowserService>(databasePath(), folder.get());
        service->getBackend().setDemoPackPath(demoPack);
        service->getBackend().setDisplayClock(std::move(displayClock));
        if (beforeStart)
            beforeStart(service->getBackend());
        service->addListener(&listener);
        service->leaderElectionRoleChanged(role);
        service->start(0.0, DuplicateVisibility::untouched);
    }

    void send(BackendCommand command) { service->getBackend().enqueueCommand(std::move(command)); }

    // Runs the message loop until a delivered list snapshot satisfies the condition; returns it.
    std::shared_ptr<IRListSnapshot> waitForList(const std::function<bool(const IRListSnapshot&)>& condition)
    {
        std::shared_ptr<IRListSnapshot> found;
        runMessageLoopUntil(
            [&]
            {
                if (!listener.lists.empty() && condition(*listener.lists.back()))
                    found = listener.lists.back();
                return found != nullptr;
            });
        return found;
    }

    // Asks the worker for a list answering every command sent before; returns the request's number.
    uint64_t requestList()
    {
        const auto request = service->getBackend().newListRequest();
        send(ListRequestCmd{request});
        return request;
    }

    // Runs the message loop until the list answering the request has been delivered; returns the
    // first delivered list that answers it (null only when the worker hangs).
    std::shared_ptr<IRListSnapshot> waitForAnswer(uint64_t request)
    {
        std::shared_ptr<IRListSnapshot> found;
        size_t seen = 0;
        runMessageLoopUntil(
            [&]
            {
                for (; seen < listener.lists.size() && found == nullptr; ++seen)
                    if (listener.lists[seen]->request >= request)
                        found = listener.lists[seen];
                return found != nullptr;
            });
        return found;
    }

    std::shared_ptr<DirectorySnapshot>
    waitForTree(const std::function<bool(const DirectorySnapshot&)>& condition)
    {
        std::shared_ptr<DirectorySnapshot> found;
        runMessageLoopUntil(
            [&]
            {
                if (!listener.trees.empty() && condition(*listener.trees.back()))
                    found = listener.trees.back();
                return found != nullptr;
            });
        return found;
    }

    // Waits until the worker has handled every command sent before the call and gone idle again, and
    // what it posted meanwhile has been delivered: an idle wait that begins after one that began after
    // this call comes after a drain of the queue.
    bool workerHasHandledEverythingSent()
    {
        auto& backend = service->getBackend();
        const auto idleBefore = backend.getIdleWaits();
        return waitUntil([&] { return backend.getIdleWaits() >= idleBefore + 2; }) && deliverPostedMessages();
    }

    // Asks for a fresh publication (a refresh always republishes), waits until the worker has
    // handled everything sent before and gone idle, and returns the list then delivered.
    std::shared_ptr<IRListSnapshot> settle()
    {
        auto& backend = service->getBackend();
        const auto idleBefore = backend.getIdleWaits();
        send(RefreshCmd{});
        if (!waitUntil([&] { return backend.getIdleWaits() >= idleBefore + 2; }))
            return nullptr;
        deliverPostedMessages();
        runMessageLoopUntil([this] { return !listener.lists.empty(); });
        return listener.lists.empty() ? nullptr : listener.lists.back();
    }

    void TearDown() override
    {
        if (service != nullptr)
            service->removeListener(&listener);
        service.reset();
    }

    TemporaryFolder folder;
    juce::String demoPack{"/nonexistent-demo-pack"};
    RecordingListener listener;
    std::unique_ptr<FileBrowserService> service;
};
} // namespace VARO::Test
