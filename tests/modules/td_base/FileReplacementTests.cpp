#include "td_base/FileReplacement.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace FileReplacementTestsFile
{
// Several threads replacing files in one folder at once (an export beside a settings save and the
// library's heartbeat): each temporary file is a name of its own, every replacement succeeds, every
// target holds its last text whole and no temporary file is left behind. (A temporary name drawn
// from one generator shared by the threads showed here as a data race under ThreadSanitizer.)
TEST(FileReplacement, WritersOnSeveralThreadsEachReplaceTheirOwnFile)
{
    VARO::Test::TemporaryFolder folder;
    constexpr int numWriters = 4;
    constexpr int writesEach = 50;

    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < numWriters; ++w)
        writers.emplace_back(
            [&, w]
            {
                const auto target = folder.getChildFile("target-" + juce::String(w) + ".txt");
                ++ready;
                while (ready.load() < numWriters)
                    std::this_thread::yield();
                for (int i = 0; i < writesEach; ++i)
                    if (FileReplacement::replaceFileAtomically(target, "writer " + juce::String(w) +
                                                                           " write " + juce::String(i))
                            .failed())
                        ++failures;
            });
    for (auto& writer : writers)
        writer.join();

    EXPECT_EQ(failures.load(), 0);
    for (int w = 0; w < numWriters; ++w)
        EXPECT_EQ(folder.getChildFile("target-" + juce::String(w) + ".txt").loadFileAsString(),
                  "writer " + juce::String(w) + " write " + juce::String(writesEach - 1));
    EXPECT_EQ(folder.get().getNumberOfChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"),
              numWriters);
    EXPECT_EQ(folder.get().getNumberOfChildFiles(juce::File::findFiles, "*.tmp-*"), 0);
}
} // namespace FileReplacementTestsFile
