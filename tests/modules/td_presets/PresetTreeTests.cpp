/*
 * Checks the preset tree: banks that own presets and sub-banks, the ids, paths and menu numbers
 * used to find them, and the files they are saved to and read from. Banks are built on their own
 * and then moved into a parent, after which they share one lock and report additions and removals
 * up to the root's listeners. Files enter either through a folder scan, which yields banks of
 * promises, or by loading one promise into a container. Raw pointers to nodes are good only while
 * the tree holds them, so ids needed after a removal are copied first.
 */
#include "Support/TestSupport.h"
#include "td_presets/PresetBank.h"
#include "td_presets/PresetFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace PresetTreeTestsFile
{
using namespace TarnelDigital::Presets;

namespace
{
// Gives a container with an empty PARAMETERS child, enough for the bank and file tests. Separate
// calls give distinct ids, which the tests on replacing and refusing presets rely on.
PresetContainer preset(const juce::String& name)
{
    juce::ValueTree tree(IDs::Preset);
    tree.setProperty("Name", name, nullptr);
    tree.appendChild(juce::ValueTree("PARAMETERS"), nullptr);
    PresetContainer container;
    container.setState(tree);
    container.name = name; // as a user typed it, before any cleaning
    return container;
}

// Writes each event as one line: the kind, the name of the reporting bank, the id. A root without
// a name leaves two spaces in a row, as in "added  " followed by the id. The list has no lock, so
// this is for tests on one thread.
struct Recorder : PresetBankListener
{
    void onPresetAdded(PresetBank& bank, const juce::String& id) override
    {
        events.add("added " + bank.name + " " + id);
    }
    void onPresetRemoved(PresetBank& bank, const juce::String& id) override
    {
        events.add("removed " + bank.name + " " + id);
    }
    void onSubBankRemoved(PresetBank& bank, const juce::String& id) override
    {
        events.add("bank removed " + bank.name + " " + id);
    }
    juce::StringArray events;
};

// The reference tree: one preset in the root, Factory with ten, User Presets with two and a sub-bank
// A with one.
struct ReferenceTree
{
    // The bank pointers are taken before the moves; moving a unique_ptr hands over ownership but
    // leaves the object where it is. A goes into the user bank before that bank goes into the
    // root, so a whole subtree is adopted at once. The presets add up to 1 + 10 + 2 + 1 = 14.
    ReferenceTree()
    {
        root.addPreset(preset("Factory Default"));
        auto factory = std::make_unique<PresetBank>(IDs::BankNames::Factory);
        for (int i = 1; i <= 10; ++i)
            factory->addPreset(preset("Factory " + juce::String(i)));
        auto user = std::make_unique<PresetBank>(IDs::BankNames::User);
        user->addPreset(preset("Mine 1"));
        user->addPreset(preset("Mine 2"));
        auto a = std::make_unique<PresetBank>("A");
        a->addPreset(preset("Deep"));
        userBank = user.get();
        bankA = a.get();
        user->addSubgroup(std::move(a));
        root.addSubgroup(std::move(factory));
        root.addSubgroup(std::move(user));
    }

    PresetBank root;
    PresetBank* userBank = nullptr;
    PresetBank* bankA = nullptr;
};

// Menu numbers start at 6 for the first item here. "none" stands for no item, and the visit is
// needed because an item is either a loaded preset or a promise.
juce::String nameAt(const PresetBank& bank, int menuId)
{
    const auto item = bank.getPresetByMenuId(menuId, 6);
    if (!item)
        return "none";
    return std::visit([](auto* node) { return node->name; }, *item);
}
} // namespace

TEST(PresetBankTree, MenuIdsCountAndLookupsFollowTheReferenceTree)
{
    ReferenceTree tree;
    // Numbering goes depth first, a bank's own presets before its sub-banks: the root's preset is
    // 6, Factory has 7 to 16, User Presets 17 and 18, and A has 19. So 5 and 20 lie just outside.
    EXPECT_EQ(nameAt(tree.root, 6), "Factory Default");
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(nameAt(tree.root, 6 + i), "Factory " + juce::String(i));
    EXPECT_EQ(nameAt(tree.root, 17), "Mine 1");
    EXPECT_EQ(nameAt(tree.root, 18), "Mine 2");
    EXPECT_EQ(nameAt(tree.root, 19), "Deep");
    EXPECT_EQ(nameAt(tree.root, 20), "none");
    EXPECT_EQ(nameAt(tree.root, 5), "none");
    EXPECT_EQ(tree.root.getTotalPresetCount(), 14u);

    // Menu ids belong to the very container, never to a copy.
    auto* deep = std::get<PresetContainer*>(*tree.root.getPresetByMenuId(19, 6));
    // The reverse of the look-up above. It goes by address: the copy below carries the same id and
    // still gets 0, which stands for not found.
    EXPECT_EQ(tree.root.getMenuIdForPreset(*deep, 6), 19);
    const PresetContainer copy = *deep;
    EXPECT_EQ(tree.root.getMenuIdForPreset(copy, 6), 0);

    // Paths and look-ups.
    EXPECT_EQ(deep->path, "/User Presets/A/Deep");
    auto found = findNodeByPath("/User Presets/A/Deep", tree.root);
    ASSERT_TRUE(found);
    EXPECT_EQ(&found->get(), deep);
    EXPECT_FALSE(findNodeByPath("User Presets/A/Deep", tree.root));
    EXPECT_FALSE(findNodeByPath("/User Presets", tree.root)) << "a path never names a bank but the start";
    EXPECT_FALSE(findNodeByPath("", tree.root));
    // The look-up also filters by type, so a loaded preset's id is not found as a promise.
    EXPECT_TRUE(tree.root.findItem<PresetContainer>(deep->id));
    EXPECT_FALSE(tree.root.findItem<PresetPromise>(deep->id));

    // The iterator visits the items in menu order, skipping empty banks.
    tree.root.addSubgroup(std::make_unique<PresetBank>("Empty"));
    juce::StringArray walked;
    // The empty bank comes last, so the walk has to reach its end there without yielding a
    // fifteenth item.
    for (auto it = tree.root.begin(); !it.isAtEnd(); ++it)
        walked.add(std::visit([](auto* node) { return node->name; }, *it));
    EXPECT_EQ(walked.size(), 14);
    EXPECT_EQ(walked[13], "Deep");

    PresetBank empty;
    auto end = empty.begin();
    EXPECT_TRUE(end.isAtEnd());
    EXPECT_THROW(*end, std::runtime_error);
}

TEST(PresetBankTree, RemovingABankLeavesNoLookupPointingIntoIt)
{
    ReferenceTree tree;
    Recorder recorder;
    tree.root.addListener(&recorder);

    // Added below: the root hears of it with itself as the bank.
    const auto extra = preset("Extra");
    tree.root.addPreset(extra, tree.bankA->id);
    ASSERT_EQ(recorder.events.size(), 1);
    EXPECT_EQ(recorder.events[0], "added  " + extra.id);
    ASSERT_TRUE(tree.root.findItem<PresetContainer>(extra.id));

    // Copied as strings while the nodes exist; after the removal neither the nodes nor
    // tree.userBank and tree.bankA may be read.
    juce::StringArray removedIds;
    for (auto it = tree.userBank->begin(); !it.isAtEnd(); ++it)
        removedIds.add(std::visit([](auto* node) { return node->id; }, *it));
    removedIds.add(tree.bankA->id);
    removedIds.add(tree.userBank->id);

    ASSERT_TRUE(tree.root.removeBank(tree.userBank->id));
    for (const auto& id : removedIds)
    {
        EXPECT_FALSE(tree.root.findItem<PresetContainer>(id)) << id;
        EXPECT_FALSE(tree.root.findItem<PresetBank>(id)) << id;
    }
    // There were 15 with the extra one. Taking away the 4 under User Presets (Mine 1, Mine 2, Deep
    // and Extra) leaves 11.
    EXPECT_EQ(tree.root.getTotalPresetCount(), 11u);

    // A bank removed two levels down: its ancestors rebuild too.
    ReferenceTree again;
    const auto deepId = again.bankA->getState().getChild(0); // just to touch the tree
    juce::ignoreUnused(deepId);
    auto deep = again.root.getPresetByMenuId(19, 6);
    const auto deepNodeId = std::get<PresetContainer*>(*deep)->id;
    // Called on the middle bank and not on the root, so the root has to learn of it from below to
    // drop Deep from its own look-up.
    ASSERT_TRUE(again.userBank->removeBank(again.bankA->id));
    EXPECT_FALSE(again.root.findItem<PresetContainer>(deepNodeId));
    EXPECT_FALSE(again.root.removePreset(deepNodeId));

    // The recorder is declared after the tree and so destroyed before it; it must be off the
    // listener list by then.
    tree.root.removeListener(&recorder);
}

TEST(PresetBankTree, OneIdNamesOneNode)
{
    PresetBank bank("B");
    auto first = preset("First");
    bank.addPreset(first);
    first.name = "Renamed";
    bank.addPreset(first); // the same id again: replaces the old entry
    EXPECT_EQ(bank.getNumItems(), 1);
    EXPECT_EQ(bank.findItem<PresetContainer>(first.id)->get().name, "Renamed");

    // An id another bank below already carries is refused.
    auto sub = std::make_unique<PresetBank>("Sub");
    const auto other = preset("Other");
    sub->addPreset(other);
    bank.addSubgroup(std::move(sub));
    bank.addPreset(other);
    EXPECT_EQ(bank.getNumItems(), 1);
    EXPECT_EQ(bank.getTotalPresetCount(), 2u);

    // A bank id that names a preset adds nothing.
    bank.addPreset(preset("Nowhere"), first.id);
    EXPECT_EQ(bank.getTotalPresetCount(), 2u);
}

TEST(PresetFiles, NamesBecomeSafeFileNames)
{
    // Three rules are at work: characters such as / : ? * become "_", control characters vanish,
    // and spaces and dots are stripped from both ends. "../../etc/passwd" loses its first two dots
    // but keeps the inner pair, giving "_.._etc_passwd". If nothing remains the result is empty,
    // without an extension.
    const std::pair<juce::String, juce::String> rows[] = {
        {"My/Preset?", "My_Preset_.preset"},
        {"a:b", "a_b.preset"},
        {"  .hidden.  ", "hidden.preset"},
        {"Clean <Tone> \"1\"|*\\", "Clean _Tone_ _1____.preset"},
        {juce::String("Tab\there\nnew") + juce::String::charToString(0x7f), "Tabherenew.preset"},
        {juce::CharPointer_UTF8("Gr\xc3\xbc\xc3\x9f"
                                "e"),
         juce::CharPointer_UTF8("Gr\xc3\xbc\xc3\x9f"
                                "e.preset")},
        {"../../etc/passwd", "_.._etc_passwd.preset"},
        {" . . ", ""},
        {"", ""},
    };
    for (const auto& [name, file] : rows)
        EXPECT_EQ(presetFileNameFor(name), file) << name;

    const auto longName = juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa9"), 200); // 400 bytes
    const auto fileName = presetFileNameFor(longName);
    // The limit counts the UTF-8 bytes of the stem, and 7 is the length of ".preset". The name has
    // 200 characters of 2 bytes each, so a cut at an odd byte would split one.
    EXPECT_LE(static_cast<int>(fileName.getNumBytesAsUTF8()), maxFileStemBytes + 7);
    EXPECT_TRUE(fileName.endsWith(".preset"));
    EXPECT_TRUE(
        fileName.upToLastOccurrenceOf(".", false, false).containsOnly(juce::CharPointer_UTF8("\xc3\xa9")))
        << "cut at a character boundary";
}

TEST(PresetFiles, SavesExactBytesAndRefusesToReplaceAnotherPreset)
{
    VARO::Test::TemporaryFolder folder;
    auto saved = preset("a:b");
    ASSERT_TRUE(savePresetFile(saved, folder.get()).wasOk());
    const auto file = folder.getChildFile("a_b.preset");
    ASSERT_TRUE(file.existsAsFile());
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    // The exact text is pinned, CRLF line ends included. The name inside keeps its colon although
    // the file name has "_", which lets a different preset with the same file name be told apart.
    EXPECT_EQ(bytes.toString(), juce::String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                             "<Preset Name=\"a:b\" Type=\"\" PluginVersion=\"\">\r\n"
                                             "  <PARAMETERS/>\r\n"
                                             "</Preset>\r\n"));

    // Saving the same preset again replaces it; another preset that cleans to the same file name is
    // refused unless the caller says so.
    EXPECT_TRUE(savePresetFile(saved, folder.get()).wasOk());
    // "a/b" also cleans to a_b.preset, but the file there holds "a:b". Passing true as the third
    // argument allows the replacement.
    auto other = preset("a/b");
    const auto refused = savePresetFile(other, folder.get());
    EXPECT_TRUE(refused.failed());
    EXPECT_TRUE(refused.getErrorMessage().contains("Another preset")) << refused.getErrorMessage();
    EXPECT_TRUE(savePresetFile(other, folder.get(), true).wasOk());

    auto nameless = preset(" . ");
    EXPECT_TRUE(savePresetFile(nameless, folder.get()).failed());
    const auto missing = folder.getChildFile("missing");
    const auto result = savePresetFile(saved, missing);
    EXPECT_EQ(result.getErrorMessage(),
              "Preset folder does not exist or is not a directory: " + missing.getFullPathName());
    // Saving does not make the folder; that is left to createPresetFolder.
    EXPECT_FALSE(missing.exists());

    // Folders: missing parents made; a file in the way named.
    EXPECT_TRUE(createPresetFolder(folder.getChildFile("P/A/B")).wasOk());
    EXPECT_TRUE(folder.getChildFile("P/A/B").isDirectory());
    folder.getChildFile("F").create();
    // The message names F, the part of the path that is in the way, not the F/B asked for.
    EXPECT_EQ(createPresetFolder(folder.getChildFile("F/B")).getErrorMessage(),
              "Parent path exists but is not a directory: " + folder.getChildFile("F").getFullPathName());
}

TEST(PresetFiles, HostilePresetPathsStayInsideTheUserFolder)
{
    VARO::Test::TemporaryFolder folder;
    const auto user = folder.getChildFile("Presets");
    // The last segment is the preset's own name and a leading "User Presets" is dropped, so only
    // what lies between gives folders. One doubtful segment ("~", "..", ".", an empty one or one
    // with a backslash) sends the whole path to the user folder: "/A/./B/P" does not become A/B.
    const std::pair<const char*, juce::File> rows[] = {
        {"/User Presets/A/B/P", user.getChildFile("A/B")},
        {"/User Presets/P", user},
        {"/~/x/P", user},
        {"/../../../tmp/x/P", user},
        {"/A/./B/P", user},
        {"/A//B/P", user},
        {"/User Presets/A\\..\\../P", user},
        {"P", user},
        {"", user},
    };
    for (const auto& [path, expected] : rows)
    {
        const auto target = userFolderForPresetPath(user, path);
        EXPECT_EQ(target, expected) << path;
        // Checked apart from the expected values, so a mistake in the table cannot let a target
        // outside the user folder pass.
        EXPECT_TRUE(target == user || target.isAChildOf(user)) << path;
    }
}

TEST(PresetFiles, ScanBuildsBanksOfPromisesAndSurvivesALinkLoop)
{
    VARO::Test::TemporaryFolder folder;
    const auto root = folder.getChildFile("Presets");
    for (const auto* path : {"A/a.preset", "C/D/d.preset", "top.preset"})
    {
        root.getChildFile(path).getParentDirectory().createDirectory();
        root.getChildFile(path).replaceWithText("<Preset Name=\"x\"/>");
    }
    root.getChildFile("B").createDirectory();
    // The link inside C/D points back to the scanned folder, so a scan that followed it would meet
    // the same three files again at each level.
    ASSERT_EQ(symlink(root.getFullPathName().toRawUTF8(),
                      root.getChildFile("C/D/loop").getFullPathName().toRawUTF8()),
              0);

    const auto bank = getPromisesInFolder(root);
    EXPECT_EQ(bank->name, "Presets");
    EXPECT_EQ(bank->getNumItems(), 1);
    EXPECT_EQ(bank->getTotalPresetCount(), 3u);
    EXPECT_EQ(bank->findSubBankByName("B"), nullptr);
    ASSERT_NE(bank->findSubBankByName("C"), nullptr);
    EXPECT_NE(bank->findSubBankByName("C")->findSubBankByName("D"), nullptr);
    EXPECT_TRUE(bank->containsPromiseForPath(root.getChildFile("A/a.preset")).wasOk());

    // A missing folder gives an empty bank rather than null, so the result can be used without a
    // null check.
    const auto nothing = getPromisesInFolder(folder.getChildFile("missing"));
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->name, "");
    EXPECT_EQ(nothing->getTotalPresetCount(), 0u);

    // Finding or creating a chain of banks.
    PresetBank tree;
    auto existingA = std::make_unique<PresetBank>("A");
    auto* a = existingA.get();
    tree.addSubgroup(std::move(existingA));
    tree.addSubgroup(std::make_unique<PresetBank>("a"));
    // The empty name in the list adds no level: B lands directly under the existing A. The id
    // returned is that of the last bank in the chain; for an empty list it is the start bank's
    // own.
    const auto id = findOrCreateBankPath(tree, {"A", "", "B"});
    ASSERT_NE(a->findSubBankByName("B"), nullptr);
    EXPECT_EQ(a->findSubBankByName("B")->id, id);
    EXPECT_EQ(findOrCreateBankPath(tree, {}), tree.id);
}

TEST(PresetPromiseTest, LoadsThroughTheGuardAndLeavesTheTargetOnFailure)
{
    VARO::Test::TemporaryFolder folder;
    const auto write = [&folder](const char* name, const juce::String& text)
    {
        const auto file = folder.getChildFile(name);
        file.replaceWithText(text);
        return file;
    };
    PresetContainer target = preset("Before");
    struct Row
    {
        juce::File file;
        juce::String error;
    };
    // A missing file and a folder give the same message, while the files that exist but do not
    // read as a preset give InvalidFile. The deep row closes its tags properly, so it is the 500
    // levels that make it unacceptable.
    const Row rows[] = {
        {folder.getChildFile("gone.preset"), IDs::GUIMessages::FileDoesntExist},
        {folder.get(), IDs::GUIMessages::FileDoesntExist},
        {write("empty.preset", ""), IDs::GUIMessages::InvalidFile},
        {write("text.preset", "not xml"), IDs::GUIMessages::InvalidFile},
        {write("root.preset", "<Bank Name=\"x\"/>"), IDs::GUIMessages::InvalidFile},
        {write("entity.preset", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><Preset Name=\"&a;\"/>"),
         IDs::GUIMessages::InvalidFile},
        {write("deep.preset", "<Preset>" + juce::String::repeatedString("<a>", 500) +
                                  juce::String::repeatedString("</a>", 500) + "</Preset>"),
         IDs::GUIMessages::InvalidFile},
    };
    for (const auto& row : rows)
    {
        // One target serves all the rows, so its name would show if a failed load had written to
        // it.
        const auto result = PresetPromise(row.file).load(target);
        EXPECT_EQ(result.result.getErrorMessage(), row.error) << row.file.getFileName();
        EXPECT_EQ(target.name, "Before");
    }

    const auto good =
        write("Good.preset", "<Preset Name=\"a/b:c?\" Type=\"t\" PluginVersion=\"1\"><PARAMETERS/></Preset>");
    PresetPromise promise(good);
    EXPECT_EQ(promise.name, "Good");
    ASSERT_TRUE(promise.load(target).wasOk());
    // The name now comes from the attribute in the file, with / : and ? removed rather than
    // replaced by "_" as in file names. The promise itself goes by its file name, "Good".
    EXPECT_EQ(target.name, "abc");
    EXPECT_EQ(target.type, "t");

    // Numbers no reader can hold never reach the tree.
    const auto numbers =
        write("Numbers.preset", "<Preset Name=\"n\"><PARAMETERS><PARAM id=\"output\" value=\"1e999\"/>"
                                "<PARAM id=\"input\" value=\"0.5\"/></PARAMETERS><ImpulseState>"
                                "<IMPULSES Selected=\"99999999999\"/></ImpulseState></Preset>");
    ASSERT_TRUE(PresetPromise(numbers).load(target).wasOk());
    const auto parameters = target.state.getChildWithName("PARAMETERS");
    // The whole PARAM with 1e999 is gone, so input is child 0. Selected is dropped as well:
    // 99999999999 is beyond a 32-bit int, which ends at 2147483647.
    EXPECT_EQ(parameters.getNumChildren(), 1);
    EXPECT_EQ(parameters.getChild(0)["id"].toString(), "input");
    EXPECT_FALSE(target.state.getChildWithName("ImpulseState").getChild(0).hasProperty("Selected"));
}

// One thread changes the tree from the root down (an add into a sub-bank, a removal found by
// walking down, counts) while another changes a sub-bank whose news travels up to the root: neither
// waits for the other, and the root ends up knowing every node. (With a lock per bank the two
// directions took the banks' locks in opposite orders: a deadlock, reported by ThreadSanitizer as a
// lock-order inversion.)
TEST(PresetBankTree, ChangesFromTheRootDownAndFromASubBankUpRunOnTwoThreadsAtOnce)
{
    ReferenceTree tree;
    // Callbacks can come from either thread, so the counts are atomic.
    struct Counter : PresetBankListener
    {
        void onPresetAdded(PresetBank&, const juce::String&) override { ++added; }
        void onPresetRemoved(PresetBank&, const juce::String&) override { ++removed; }
        std::atomic<int> added{0};
        std::atomic<int> removed{0};
    } counter;
    tree.root.addListener(&counter);

    constexpr int rounds = 200;
    // Made before the threads start: each thread then reads only its own vector, and the ids are
    // at hand for the checks at the end.
    std::vector<PresetContainer> fromRoot, fromBank;
    for (int i = 0; i < rounds; ++i)
    {
        fromRoot.push_back(preset("Down " + juce::String(i)));
        fromBank.push_back(preset("Up " + juce::String(i)));
    }

    std::atomic<int> ready{0};
    // Each thread spins here until the other has arrived. Without this the first could finish its
    // rounds before the second began, and nothing would overlap.
    const auto startTogether = [&ready]
    {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
    };
    std::thread down(
        [&]
        {
            startTogether();
            for (int i = 0; i < rounds; ++i)
            {
                tree.root.addPreset(fromRoot[static_cast<size_t>(i)], tree.bankA->id);
                // Odd rounds take their preset out again, so 100 of this thread's 200 remain.
                if (i % 2 == 1)
                    tree.root.removePreset(fromRoot[static_cast<size_t>(i)].id);
                juce::ignoreUnused(tree.root.getTotalPresetCount());
            }
        });
    std::thread up(
        [&]
        {
            startTogether();
            for (int i = 0; i < rounds; ++i)
            {
                tree.bankA->addPreset(fromBank[static_cast<size_t>(i)]);
                if (i % 2 == 1)
                    tree.bankA->removePreset(fromBank[static_cast<size_t>(i)].id);
                // A walk spans many calls: it holds the tree lock, or the other thread's removal
                // shifts the items under the iterator.
                const juce::ScopedLock walk(tree.root.getTreeLock());
                // The lock stays held to the end of the round. It is re-entrant, so calls made
                // during the walk can take it again on this thread.
                for (auto it = tree.root.begin(); !it.isAtEnd(); ++it)
                    juce::ignoreUnused(*it);
            }
        });
    down.join();
    up.join();

    // Two threads with 200 adds each give 400 and, with every other round removing, 200 removals.
    // The remaining 200 join Deep in bank A (201) and the 14 presets of the reference tree (214).
    EXPECT_EQ(counter.added.load(), 2 * rounds);
    EXPECT_EQ(counter.removed.load(), rounds);
    EXPECT_EQ(tree.bankA->getNumItems(), 1 + rounds);
    EXPECT_EQ(tree.root.getTotalPresetCount(), 14u + static_cast<size_t>(rounds));
    for (int i = 0; i < rounds; i += 2)
    {
        EXPECT_TRUE(tree.root.findItem<PresetContainer>(fromRoot[static_cast<size_t>(i)].id)) << i;
        EXPECT_TRUE(tree.root.findItem<PresetContainer>(fromBank[static_cast<size_t>(i)].id)) << i;
        EXPECT_FALSE(tree.root.findItem<PresetContainer>(fromRoot[static_cast<size_t>(i + 1)].id)) << i;
    }
    tree.root.removeListener(&counter);
}

// A bank made on its own and then adopted works under its new tree's lock, and so does everything
// below it: a change deep inside it reaches the root's listeners.
TEST(PresetBankTree, AnAdoptedBankAndItsSubBanksJoinTheTree)
{
    PresetBank root;
    auto outer = std::make_unique<PresetBank>("Outer");
    auto inner = std::make_unique<PresetBank>("Inner");
    auto* innerBank = inner.get();
    // Inner joins Outer before Outer joins the root, so adoption has to pass the lock on to the
    // banks below, not just to the adopted bank.
    outer->addSubgroup(std::move(inner));
    root.addSubgroup(std::move(outer));
    // The addresses are compared because it must be the very same lock; two separate ones would
    // not keep threads in the two banks apart.
    EXPECT_EQ(&innerBank->getTreeLock(), &root.getTreeLock());

    PresetBank restored;
    restored.setState(root.getState());
    ASSERT_EQ(restored.getNumSubBanks(), 1);
    ASSERT_EQ(restored.getSubBank(0)->getNumSubBanks(), 1);
    EXPECT_EQ(&restored.getSubBank(0)->getSubBank(0)->getTreeLock(), &restored.getTreeLock());

    Recorder recorder;
    root.addListener(&recorder);
    const auto deep = preset("Deep");
    innerBank->addPreset(deep);
    EXPECT_EQ(recorder.events.joinIntoString("|"), "added  " + deep.id);
    root.removeListener(&recorder);
}

TEST(PresetBankTree, RereadingAPresetKeepsItsIdAndABankTreeRoundTrips)
{
    VARO::Test::TemporaryFolder folder;
    PresetBank root;
    auto user = std::make_unique<PresetBank>(IDs::BankNames::User);
    auto* userBank = user.get();
    root.addSubgroup(std::move(user));
    auto original = preset("Crunch");
    userBank->addPreset(original);

    const auto file = folder.getChildFile("Crunch.preset");
    file.replaceWithText("<Preset Name=\"Crunch 2\"><PARAMETERS/></Preset>");
    // The Name attribute from the file replaces the name, while the id stays and the path still
    // ends in "Crunch", not "Crunch 2".
    const auto updated = root.updatePresetContainer(original.id, PresetPromise(file));
    ASSERT_TRUE(updated.wasOk());
    const auto found = root.findItem<PresetContainer>(original.id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->get().name, "Crunch 2");
    EXPECT_EQ(found->get().path, "/User Presets/Crunch");

    EXPECT_EQ(root.updatePresetContainer("no such id", PresetPromise(file)).result.getErrorMessage(),
              IDs::GUIMessages::InvalidId);
    EXPECT_EQ(root.updatePresetContainer(original.id, PresetPromise(folder.getChildFile("gone.preset")))
                  .result.getErrorMessage(),
              IDs::GUIMessages::FileDoesntExist);
    // Neither failed update has touched the content read before.
    EXPECT_EQ(root.findItem<PresetContainer>(original.id)->get().name, "Crunch 2");

    // A promise removed by its id; an unknown id removes nothing.
    PresetPromise promise(file);
    userBank->addPreset(promise);
    EXPECT_TRUE(root.containsPromiseForPath(file).wasOk());
    EXPECT_TRUE(root.removePreset(promise.id));
    EXPECT_FALSE(root.removePreset(promise.id));
    EXPECT_EQ(root.containsPromiseForPath(file).result.getErrorMessage(), IDs::GUIMessages::NotFound);

    // The bank's tree reads back into an equal tree.
    PresetBank copy;
    copy.setState(root.getState());
    EXPECT_TRUE(copy.getState().isEquivalentTo(root.getState()));
    EXPECT_EQ(copy.getTotalPresetCount(), 1u);
    // A tree of another type is ignored, so the bank keeps its one preset instead of being
    // emptied.
    copy.setState(juce::ValueTree("Other"));
    EXPECT_EQ(copy.getTotalPresetCount(), 1u);
}
} // namespace PresetTreeTestsFile
