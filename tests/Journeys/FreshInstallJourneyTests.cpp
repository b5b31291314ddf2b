#include "Journeys/JourneySupport.h"
#include "State/IRPropertyIds.h"
#include "Support/IrFiles.h"
#include "Support/SettingsFiles.h"
#include "UI/Common/FolderAddHelper.h"
#include "UI/LibrarySection/ItemBase.h"
#include "UI/LibrarySection/Library.h"
#include "UI/LibrarySection/LibrarySection.h"
#include "UI/Search/Search.h"
#include "UI/Setup/SetupWizard.h"

#include <gtest/gtest.h>

namespace FreshInstallJourneyTestsFile
{
namespace
{
using VARO::Test::runMessageLoopUntil;

// The row of the library tree that shows a folder of that name, or null.
LibraryTree::ItemBase* treeRowNamed(juce::TreeView& tree, const juce::String& name)
{
    for (int row = 0; row < tree.getNumRowsInTree(); ++row)
        if (auto* item = dynamic_cast<LibraryTree::ItemBase*>(tree.getItemOnRow(row));
            item != nullptr && item->name == name)
            return item;
    return nullptr;
}

juce::StringArray listedNames(Search& search)
{
    juce::StringArray names;
    for (const auto& row : search.getImpulseList().getRows())
        names.add(row.getProperty(IRPropertyIds::NameId).toString());
    names.sort(false);
    return names;
}

// A person installs the application and starts it for the first time: the setup wizard greets them,
// they browse to their folder of IRs, the scan dialog counts the IRs in it and they add it; the
// library tree then shows the folder, and the list its IRs with their spectrum thumbnails.
TEST(FreshInstallJourney, TheWizardLeadsFromAnEmptyLibraryToAFolderOfIRsWithThumbnails)
{
    VARO::Test::forgetTheLibrary();
    VARO::Test::TemporaryFolder disk;
    const auto folder = disk.getChildFile("My Cabinets");
    ASSERT_TRUE(folder.createDirectory());
    const juce::StringArray names{"Mesa V30 SM57.wav", "Marshall Greenback R121.wav",
                                  "Orange PPC212 Room.wav", "Bass 810 D112.wav"};
    for (int i = 0; i < names.size(); ++i)
        VARO::Test::writeIr(folder.getChildFile(names[i]),
                            {.channels = 1 + i % 2,
                             .length = 2048,
                             .scale = 0.8f - 0.1f * static_cast<float>(i),
                             .decay = 0.002f + 0.002f * static_cast<float>(i),
                             .kind = VARO::Test::IrShape::Kind::decayingNoise});
    // Not an IR: the scan leaves it out of the count.
    folder.getChildFile("readme.txt").replaceWithText("Recorded at home.");

    VARO::Journeys::StandaloneApp app;
    auto& view = app.view();

    // 1. The wizard stands over the empty application.
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return view.getSetupWizard() != nullptr && view.getSetupWizard()->isShowing(); }));
    auto* wizard = view.getSetupWizard();
    app.screenshot("1-1-setup-wizard.png");

    // 2. Browse: the system's folder chooser is another program; the person's choice comes back as
    // it would from there.
    juce::File startedAt;
    wizard->getFolderAddHelper().chooseFolder =
        [&](const juce::File& start, std::function<void(const juce::File&)> onChosen)
    {
        startedAt = start;
        onChosen(folder);
    };
    app.click(wizard->getBrowseButton());
    auto& helper = wizard->getFolderAddHelper();
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            auto* dialog = helper.getScanDialog();
            return dialog != nullptr && dialog->isShowing() &&
                   dialog->getState() == FolderScanDialog::State::results;
        }));
    auto* dialog = helper.getScanDialog();
    EXPECT_EQ(dialog->getResultCount(), names.size()) << "the text file is not counted";
    EXPECT_EQ(dialog->getFolderName(), "My Cabinets");
    EXPECT_TRUE(dialog->getBodyText().contains(juce::String(names.size()))) << dialog->getBodyText();
    app.screenshot("1-2-scan-dialog-counted.png");

    // 3. Add: the dialog and the wizard go; the folder is a library root, chosen in the tree.
    app.click(dialog->getConfirmButton());
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return view.getSetupWizard() == nullptr && view.getOverlayStack().empty(); }));
    auto& state = app.state();
    EXPECT_TRUE(state.getLibraryRootDirs().contains(folder.getFullPathName()));
    auto& tree = view.getLibrary().getLibrary().getTree();
    ASSERT_TRUE(runMessageLoopUntil([&] { return treeRowNamed(tree, "My Cabinets") != nullptr; }));
    EXPECT_TRUE(treeRowNamed(tree, "My Cabinets")->isSelected());

    // 4. The list shows the folder's IRs, each with its spectrum thumbnail.
    auto& search = view.getSearch();
    auto expected = names;
    expected.sort(false);
    ASSERT_TRUE(runMessageLoopUntil([&] { return listedNames(search) == expected; }))
        << listedNames(search).joinIntoString(", ");
    EXPECT_EQ(state.displayedDirectory().get(), folder);
    auto& list = search.getImpulseList();
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            for (const auto& row : list.getRows())
            {
                const auto hash = row.getProperty(IRPropertyIds::ContentHashId).toString();
                if (hash.isEmpty() || !list.getThumbnailCache().hasEntry(hash))
                    return false;
            }
            return true;
        }))
        << "every row has its thumbnail";
    app.screenshot("1-3-library-with-folder-and-thumbnails.png");

    // The next start of the application finds its library set up: no wizard.
    EXPECT_TRUE(
        static_cast<bool>(state.getSettings().getProperty(ApplicationState::SetupCompletedId, false)));
}
} // namespace
} // namespace FreshInstallJourneyTestsFile
