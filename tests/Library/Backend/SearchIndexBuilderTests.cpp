// The search index builder's thread also frees what the worker lets go of (a replaced index), so
// that the worker never spends a keystroke's time on it.

#include "Library/Backend/LibraryServiceFixture.h"
#include "Library/SearchIndexBuilder.h"

#include <atomic>
#include <thread>

namespace SearchIndexBuilderTestsFile
{
using namespace VARO::Test;

namespace
{
// Records which thread destroyed it.
struct FreedOn
{
    explicit FreedOn(std::atomic<std::thread::id>& freedOn)
        : where(freedOn)
    {
    }
    ~FreedOn() { where = std::this_thread::get_id(); }
    std::atomic<std::thread::id>& where;
};

class SearchIndexBuilderTest : public LibraryServiceFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openWriter()
                        ->insertFiles({fileRow(folder.get().getFullPathName() + "/Lib/Cab.wav", "c-1")})
                        .wasOk());
    }
};
} // namespace

TEST_F(SearchIndexBuilderTest, RetiredObjectsAreFreedOnTheBuildersThreadOrLeftWithTheCaller)
{
    std::atomic<int> builds{0};
    SearchIndexBuilder builder(databasePath(), [&builds] { ++builds; });

    // Before the thread runs, nothing is taken: the caller keeps its reference.
    std::atomic<std::thread::id> freedEarly{};
    std::shared_ptr<const void> early = std::make_shared<FreedOn>(freedEarly);
    EXPECT_FALSE(builder.retire(early));
    ASSERT_NE(early, nullptr);
    early.reset();
    EXPECT_EQ(freedEarly.load(), std::this_thread::get_id());

    builder.request(1);
    ASSERT_TRUE(waitUntil([&builds] { return builds.load() == 1; }));
    auto built = builder.take();
    ASSERT_TRUE(built.has_value());
    ASSERT_NE(built->index, nullptr);
    EXPECT_EQ(built->index->size(), 1u);

    // A retired object and a retired index are freed on the builder's thread, not the caller's.
    std::atomic<std::thread::id> freedOn{};
    std::shared_ptr<const void> object = std::make_shared<FreedOn>(freedOn);
    EXPECT_TRUE(builder.retire(object));
    EXPECT_EQ(object, nullptr);
    ASSERT_TRUE(waitUntil([&freedOn] { return freedOn.load() != std::thread::id(); }));
    EXPECT_NE(freedOn.load(), std::this_thread::get_id());

    std::weak_ptr<const LibrarySearchIndex> index = built->index;
    EXPECT_TRUE(builder.retire(std::move(built->index)));
    ASSERT_TRUE(waitUntil([&index] { return index.expired(); }));

    // Once stopped, the builder takes nothing more.
    builder.stop();
    std::shared_ptr<const void> late = std::make_shared<int>(1);
    EXPECT_FALSE(builder.retire(late));
    EXPECT_NE(late, nullptr);
}
} // namespace SearchIndexBuilderTestsFile
