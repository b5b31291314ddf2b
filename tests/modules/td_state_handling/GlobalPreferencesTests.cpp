/*
 * Exercises the preferences container against real files, from start-up to write-back. A test
 * usually starts an instance through the fixture, changes a preference by reference, then reads
 * the file back with juce::parseXML or as text. The change itself triggers the write, so no test
 * calls a save method. The file is shared state: several instances may work on it, and a write has
 * to merge what is already there, keep unknown elements and move an unreadable file aside. The
 * last tests cover the plain preference object and the default paths without the fixture.
 */
#include "Support/TestSupport.h"
#include "td_state_handling/GlobalPreferences.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace GlobalPreferencesTestsFile
{
using namespace TarnelDigital::StateHandling;

namespace
{
// A preference's identifier doubles as the name of its XML element; the value itself sits in that
// element's Value attribute.
const juce::Identifier defaultPresetId{"DefaultPreset"};
const juce::Identifier favouritesId{"FavouritePresets"};

// Collects what is written through juce::Logger while it lives.
struct CapturedLog : juce::Logger
{
    // The Logger keeps only a raw pointer to the current logger, so the destructor has to clear it
    // before this object goes away. Put a CapturedLog in the narrowest scope whose messages
    // matter.
    CapturedLog() { juce::Logger::setCurrentLogger(this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    bool contains(const juce::String& text) const
    {
        // Matches part of a line, for messages that carry further detail. For a whole line, use
        // contains() on the lines array instead.
        for (const auto& line : lines)
            if (line.contains(text))
                return true;
        return false;
    }
    juce::StringArray lines;
};

// Compared as a whole line, so it has to stay identical to the message the container logs when it
// skips a write.
const juce::String skipLine =
    "updateStoredState(): file contents are matching already. skipping write operation.";

// GoogleTest builds a new fixture object for each test, so a test begins with its own folder
// member and no settings file.
struct GlobalPreferencesTest : ::testing::Test
{
    juce::File file() const
    {
        return folder.getChildFile("Tarnel Digital/VARO Studio/VARO Studio.globalsettings");
    }

    // What an instance does at start-up: read the file, then make sure both preferences exist.
    std::unique_ptr<GlobalPreferencesContainer> startInstance() const
    {
        auto container = std::make_unique<GlobalPreferencesContainer>("VARO Studio", file());
        // Loading has to come before the loop below: setState() replaces the preferences held, so
        // defaults added earlier would be lost.
        container->setState(container->getStoredState());
        // Only a preference the file did not supply gets an empty default; setting it
        // unconditionally would overwrite the loaded value.
        for (const auto& id : {defaultPresetId, favouritesId})
            if (!container->getPreference(id))
                container->setPreference(id, GlobalPreference(id));
        return container;
    }

    // Looks the preference up with getPreference(), which also counts as asking for it, so that
    // later changes get written. It throws because ASSERT macros work only in functions returning
    // void. The reference points into the container and must not outlive it.
    static GlobalPreference& preference(GlobalPreferencesContainer& container, const juce::Identifier& id)
    {
        auto found = container.getPreference(id);
        if (!found)
            throw std::runtime_error("no preference " + id.toString().toStdString());
        return found->get();
    }

    void writeFile(const juce::String& text) const
    {
        file().getParentDirectory().createDirectory();
        // The null line ending leaves the text's own line breaks as they are; the default argument
        // would turn them into CR LF.
        ASSERT_TRUE(file().replaceWithText(text, false, false, nullptr));
    }

    VARO::Test::TemporaryFolder folder;
};

const char* const crlf = "\r\n";
} // namespace

TEST_F(GlobalPreferencesTest, WritesTheExactFileAndCreatesItsFolder)
{
    auto instance = startInstance();
    EXPECT_FALSE(file().exists()) << "nothing is written before a preference changes";

    preference(*instance, defaultPresetId).setValue("/User Presets/Rock & \"Roll\" <1>");

    // Pins the whole layout: a blank line after the declaration, two spaces of indent, CR LF
    // throughout, and the root named after the product without its space. The value has its &,
    // quotes, < and > escaped, and a preference without a value is an element with no attributes.
    const juce::String expected =
        juce::String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + crlf + crlf + "<VAROStudio>" + crlf +
        "  <DefaultPreset Value=\"/User Presets/Rock &amp; &quot;Roll&quot; &lt;1&gt;\"/>" + crlf +
        "  <FavouritePresets/>" + crlf + "</VAROStudio>" + crlf;
    ASSERT_TRUE(file().existsAsFile());
    // The raw bytes are compared instead of parsed XML, because a parser would hide differences in
    // line endings, indentation and escaping.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file().loadFileAsData(bytes));
    EXPECT_EQ(bytes.toString(), expected);
    // No temporary file may be left beside the settings file once the write is done.
    EXPECT_EQ(file().getParentDirectory().getNumberOfChildFiles(juce::File::findFiles, "*.tmp-*"), 0);

    // Read back by a new instance.
    auto second = startInstance();
    EXPECT_EQ(preference(*second, defaultPresetId).getValue().toString(),
              "/User Presets/Rock & \"Roll\" <1>");
}

TEST_F(GlobalPreferencesTest, KeepsUnknownPreferencesAndTakesTheLaterOfDuplicates)
{
    writeFile(R"(<?xml version="1.0" encoding="UTF-8"?>
<VAROStudio>
  <LastWindowSize Value="800x600" Extra="kept"><Child A="1"/></LastWindowSize>
  <DefaultPreset Value="/Factory/Clean Guitar 1"/>
  <DefaultPreset Value="/Factory/Solo Guitar"/>
</VAROStudio>
)");
    auto instance = startInstance();
    EXPECT_EQ(preference(*instance, defaultPresetId).getValue().toString(), "/Factory/Solo Guitar");
    // The file has no FavouritePresets element, so this is the empty default added by
    // startInstance(), whose value is void and not an empty string.
    EXPECT_TRUE(preference(*instance, favouritesId).getValue().isVoid());

    // Changing a known preference rewrites the file, which is the moment an element the container
    // has no use for could get lost. Its attributes and its nested child must both survive.
    preference(*instance, favouritesId).setValue("/Factory/Solo Guitar");

    const auto written = juce::parseXML(file());
    ASSERT_NE(written, nullptr);
    const auto* unknown = written->getChildByName("LastWindowSize");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->getStringAttribute("Value"), "800x600");
    EXPECT_EQ(unknown->getStringAttribute("Extra"), "kept");
    EXPECT_NE(unknown->getChildByName("Child"), nullptr);
    EXPECT_EQ(written->getChildByName("FavouritePresets")->getStringAttribute("Value"),
              "/Factory/Solo Guitar");

    // The preference that did not change stays as the file had it; changing it collapses the duplicates.
    preference(*instance, defaultPresetId).setValue("/Factory/Clean Guitar 1");
    const auto rewritten = juce::parseXML(file());
    int count = 0;
    // The iterator visits only the DefaultPreset elements. The file began with two, so a count of
    // 1 shows that the change replaced both and did not update just one of them.
    for (const auto* child : rewritten->getChildWithTagNameIterator("DefaultPreset"))
    {
        ++count;
        EXPECT_EQ(child->getStringAttribute("Value"), "/Factory/Clean Guitar 1");
    }
    EXPECT_EQ(count, 1);
}

TEST_F(GlobalPreferencesTest, APreferenceTheFileLacksIsAddedWithoutAValue)
{
    writeFile("<VAROStudio><DefaultPreset Value=\"/a\"/></VAROStudio>");
    auto instance = startInstance();
    // Only DefaultPreset changes, yet the write also adds the FavouritePresets default that the
    // instance holds and the file lacks.
    preference(*instance, defaultPresetId).setValue("/b");

    const auto written = juce::parseXML(file());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->getChildByName("DefaultPreset")->getStringAttribute("Value"), "/b");
    const auto* favourites = written->getChildByName("FavouritePresets");
    ASSERT_NE(favourites, nullptr);
    // No attributes at all means that a void value is left out and not written as Value="".
    EXPECT_EQ(favourites->getNumAttributes(), 0);
}

TEST_F(GlobalPreferencesTest, AnUnchangedValueLeavesTheFileAlone)
{
    auto instance = startInstance();
    preference(*instance, defaultPresetId).setValue("/Factory/Clean Guitar 1");
    const auto before = file().loadFileAsString();
    // Moves the file's time an hour back. Without this, a needless rewrite within the same second
    // would leave a time that looks unchanged.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours(1);
    ASSERT_TRUE(file().setLastModificationTime(old));

    // Created after the first setValue(), so it captures only what the repeated one logs.
    CapturedLog log;
    preference(*instance, defaultPresetId).setValue("/Factory/Clean Guitar 1");
    EXPECT_TRUE(log.lines.contains(skipLine)) << log.lines.joinIntoString("\n");
    EXPECT_EQ(file().loadFileAsString(), before);
    // Compared in whole seconds, since a file system may store times more coarsely than in
    // milliseconds.
    EXPECT_EQ(file().getLastModificationTime().toMilliseconds() / 1000, old.toMilliseconds() / 1000);
}

TEST_F(GlobalPreferencesTest, TwoInstancesOnOneFileBothKeepTheirChanges)
{
    auto first = startInstance();
    // Both instances start before the file exists, so the second knows nothing of the first one's
    // change when it writes. Writing its own state alone would drop DefaultPreset.
    auto second = startInstance();

    preference(*first, defaultPresetId).setValue("/Factory/Clean Guitar 1");
    preference(*second, favouritesId).setValue("/Factory/Solo Guitar");

    const auto written = juce::parseXML(file());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->getChildByName("DefaultPreset")->getStringAttribute("Value"),
              "/Factory/Clean Guitar 1");
    EXPECT_EQ(written->getChildByName("FavouritePresets")->getStringAttribute("Value"),
              "/Factory/Solo Guitar");

    // Each write also takes over what the other instance wrote before it.
    EXPECT_EQ(preference(*second, defaultPresetId).getValue().toString(), "/Factory/Clean Guitar 1");
    // The first instance has not written since the second one did, so it sees the new favourite
    // only after an explicit reload.
    first->reloadFromStoredState();
    EXPECT_EQ(preference(*first, favouritesId).getValue().toString(), "/Factory/Solo Guitar");
    // Finding another instance's changes in the file must not be mistaken for damage.
    EXPECT_FALSE(file().getSiblingFile(file().getFileName() + ".damaged").exists());
}

TEST_F(GlobalPreferencesTest, InstancesWritingAtTheSameTimeNeverUndoEachOther)
{
    // Two instances, each on a thread of its own, keep changing their own preference. Every write is
    // a read-modify-write of the whole file, so without the lock and the re-read one would keep
    // writing back the other's stale value.
    auto first = startInstance();
    auto second = startInstance();
    // Being constexpr, it can be read inside the lambda below without a capture.
    constexpr int rounds = 150;
    const auto run = [](GlobalPreferencesContainer& container, const juce::Identifier& id)
    {
        // Looked up once and used for all the rounds, so the container has to keep this object in
        // place while it merges in what the other instance wrote.
        auto& own = preference(container, id);
        for (int i = 1; i <= rounds; ++i)
        {
            own.setValue("/Presets/" + juce::String(i));
            // Reads the file straight after setValue(), which must have finished writing when it
            // returns. The other thread never changes this id, so any other value here means that
            // its write put back an old one.
            const auto onDisk = container.getStoredState().getChildWithName(id);
            if (onDisk.getProperty("Value").toString() != "/Presets/" + juce::String(i))
                ADD_FAILURE() << id.toString() << " lost its value " << i;
        }
    };
    // The threads hold references to locals of this test, so both must be joined before the file
    // is checked and the instances are destroyed.
    std::thread a([&] { run(*first, defaultPresetId); });
    std::thread b([&] { run(*second, favouritesId); });
    a.join();
    b.join();

    const auto written = juce::parseXML(file());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->getChildByName("DefaultPreset")->getStringAttribute("Value"), "/Presets/150");
    EXPECT_EQ(written->getChildByName("FavouritePresets")->getStringAttribute("Value"), "/Presets/150");
}

TEST_F(GlobalPreferencesTest, ADamagedFileGivesDefaultsAndIsMovedAsideOnlyWhenAPreferenceChanges)
{
    struct Case
    {
        const char* name;
        // Puts the damaged content at the given path, which does not exist yet.
        std::function<void(const juce::File&)> damage;
    };
    // Builds a damage function that writes fixed text. It captures only the pointer, which is fine
    // for the string literals passed in, as they live as long as the program.
    const auto text = [](const char* content)
    {
        return [content](const juce::File& f)
        {
            ASSERT_TRUE(f.replaceWithText(content, false, false, nullptr));
        };
    };
    // Being well-formed is not enough: the entity and other-root cases could both yield a value
    // for DefaultPreset, and the cut-off text also contains a complete element with "/a". None of
    // these values may be taken over.
    const Case cases[] = {
        {"not XML", text("this is not XML at all")},
        {"cut short", text("<?xml version=\"1.0\"?>\n<VAROStudio>\n  <DefaultPreset Value=\"/a\"/>")},
        {"entity declaration", text("<!DOCTYPE VAROStudio [<!ENTITY a \"aaaa\">]><VAROStudio><DefaultPreset "
                                    "Value=\"&a;\"/></VAROStudio>")},
        {"another root", text("<Other><DefaultPreset Value=\"/a\"/></Other>")},
        {"binary", text("\x01\x02\x03")},
        {"a folder",
         [](const juce::File& f)
         {
             // Creating the inner folder also creates its parent, so the settings path itself
             // becomes a directory.
             ASSERT_TRUE(f.getChildFile("inside").createDirectory());
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VARO::Test::TemporaryFolder caseFolder;
        const auto path = caseFolder.getChildFile("VARO Studio.globalsettings");
        c.damage(path);
        const auto wasFolder = path.isDirectory();
        const auto damagedBytes = wasFolder ? juce::String() : path.loadFileAsString();

        // Follows the same start-up steps as startInstance(), but on this case's own path.
        GlobalPreferencesContainer instance("VARO Studio", path);
        instance.setState(instance.getStoredState());
        for (const auto& id : {defaultPresetId, favouritesId})
            if (!instance.getPreference(id))
                instance.setPreference(id, GlobalPreference(id));
        EXPECT_TRUE(preference(instance, defaultPresetId).getValue().isVoid());
        // Exactly the two defaults: nothing salvaged from the damaged content may appear in the
        // state.
        EXPECT_EQ(instance.getState().getNumChildren(), 2);
        EXPECT_EQ(path.isDirectory(), wasFolder) << "the damaged file is left alone at start-up";
        if (!wasFolder)
            EXPECT_EQ(path.loadFileAsString(), damagedBytes);

        // The first real change is what moves the damaged item to "VARO
        // Studio.globalsettings.damaged" and writes a new file in its place.
        preference(instance, defaultPresetId).setValue("/Factory/Clean Guitar 1");

        const auto aside = path.getSiblingFile(path.getFileName() + ".damaged");
        ASSERT_TRUE(aside.exists());
        // A folder is moved along with its contents, while a file must keep its text unchanged.
        if (wasFolder)
            EXPECT_TRUE(aside.getChildFile("inside").isDirectory());
        else
            EXPECT_EQ(aside.loadFileAsString(), damagedBytes);

        const auto written = juce::parseXML(path);
        ASSERT_NE(written, nullptr);
        EXPECT_TRUE(written->hasTagName("VAROStudio"));
        EXPECT_EQ(written->getChildByName("DefaultPreset")->getStringAttribute("Value"),
                  "/Factory/Clean Guitar 1");
        EXPECT_NE(written->getChildByName("FavouritePresets"), nullptr);
    }
}

TEST_F(GlobalPreferencesTest, AFailedWriteIsLoggedAndTriedAgainAtTheNextChange)
{
    // The folder cannot be made: a file stands where it should be.
    const auto blocker = folder.getChildFile("Tarnel Digital");
    ASSERT_TRUE(blocker.replaceWithText("in the way", false, false, nullptr));

    auto instance = startInstance();
    {
        CapturedLog log;
        preference(*instance, defaultPresetId).setValue("/Factory/Clean Guitar 1");
        EXPECT_TRUE(log.contains("could not save the preferences")) << log.lines.joinIntoString("\n");
    }
    // The failed write must not roll the value back; memory keeps what the user chose.
    EXPECT_EQ(preference(*instance, defaultPresetId).getValue().toString(), "/Factory/Clean Guitar 1");
    EXPECT_FALSE(file().exists());

    ASSERT_TRUE(blocker.deleteFile());
    // This change touches only the favourites, yet the DefaultPreset value that could not be saved
    // before has to reach the file with it.
    preference(*instance, favouritesId).setValue("/Factory/Solo Guitar");
    const auto written = juce::parseXML(file());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->getChildByName("DefaultPreset")->getStringAttribute("Value"),
              "/Factory/Clean Guitar 1");
    EXPECT_EQ(written->getChildByName("FavouritePresets")->getStringAttribute("Value"),
              "/Factory/Solo Guitar");
}

TEST_F(GlobalPreferencesTest, OnlyPreferencesAskedForAreWritten)
{
    GlobalPreferencesContainer instance("VARO Studio", file());
    instance.setPreference(defaultPresetId, GlobalPreference(defaultPresetId));

    GlobalPreference changed(defaultPresetId);
    changed.setValue("/Factory/Clean Guitar 1");
    instance.setPreference(defaultPresetId, changed); // not asked for yet: nobody listens
    EXPECT_FALSE(file().exists());
    // The state takes the new value even though nothing was written.
    EXPECT_EQ(instance.getState().getChildWithName(defaultPresetId).getProperty("Value").toString(),
              "/Factory/Clean Guitar 1");

    // This lookup is what makes the container follow the preference. The next call passes the same
    // value again and still causes a write, because the file does not have it yet.
    ASSERT_TRUE(instance.getPreference(defaultPresetId));
    instance.setPreference(defaultPresetId, changed);
    EXPECT_TRUE(file().existsAsFile());
}

TEST_F(GlobalPreferencesTest, SetStateHoldsExactlyTheGivenPreferences)
{
    GlobalPreferencesContainer instance("VARO Studio", file());
    juce::ValueTree stored("Anything");
    stored.appendChild(juce::ValueTree(defaultPresetId, {{"Value", "/a"}}), nullptr);
    stored.appendChild(juce::ValueTree("Old", {{"Value", "x"}}), nullptr);
    // The root's type plays no part in loading: "Anything" is accepted, and getType() below still
    // gives the name derived from the product.
    instance.setState(stored);

    juce::ValueTree next("Anything");
    next.appendChild(juce::ValueTree(defaultPresetId, {{"Value", "/b"}}), nullptr);
    next.appendChild(juce::ValueTree(defaultPresetId, {{"Value", "/c"}}), nullptr);
    // The second state replaces the first and is not merged into it, so "Old" disappears. Of the
    // two DefaultPreset children the later one wins, giving "/c".
    instance.setState(next);

    EXPECT_FALSE(instance.getPreference("Old"));
    EXPECT_EQ(preference(instance, defaultPresetId).getValue().toString(), "/c");
    EXPECT_EQ(instance.getType().toString(), "VAROStudio");
}

TEST(GlobalPreferenceFolders, SettingsFolderIsTheProductFolderOfTheApplicationData)
{
    // An empty product name gives an empty File, not the company folder.
    EXPECT_EQ(getAppSettingsFolder({}), juce::File());
    EXPECT_EQ(getAppSettingsFolder("VARO Studio"),
              juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                  .getChildFile("Tarnel Digital/VARO Studio"));

    // Without a file argument the container uses the product's settings folder and names the file
    // after the product.
    GlobalPreferencesContainer container("VARO Studio");
    EXPECT_EQ(container.getSettingsFile(),
              getAppSettingsFolder("VARO Studio").getChildFile("VARO Studio.globalsettings"));
}

TEST(GlobalPreference, CopiesCarryTheStateButNotTheListeners)
{
    struct Counter : GlobalPreference::Listener
    {
        void onPreferenceUpdated(GlobalPreference&) override { ++calls; }
        int calls = 0;
    } counter;

    GlobalPreference original("DefaultPreset");
    original.addListener(&counter);
    original.setValue("/a");
    original.setValue("/a"); // tells the listeners even when nothing changed
    EXPECT_EQ(counter.calls, 2);

    GlobalPreference copy(original);
    // If the copy had taken over the listener, the count would rise to 3; if it shared its state
    // with the original, the original would now read "/b".
    copy.setValue("/b");
    EXPECT_EQ(counter.calls, 2);
    EXPECT_EQ(original.getValue().toString(), "/a");
    EXPECT_EQ(copy.getType().toString(), "DefaultPreset");
    original.removeListener(&counter);
}
} // namespace GlobalPreferencesTestsFile
