#include "UI/Search/Search.h"

#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "UI/Search/ListRows.h"

Search::Search(ApplicationState& state)
    : ImagePanel("background_IR_List_panel.png")
    , appState(state)
    , displayedDirectory(state.displayedDirectory())
    , selectedListIR(state.selectedListIR())
    , displayedInfo(state.displayedIrInfo())
    , impulseList(
          state.getFileBrowserService(), state.selectedImpulse(),
          ValueWrapper<bool>(state.getSettings(), ApplicationState::IncludePathsInSearchId, nullptr, true))
    , emptyList(VARO::PanelArt::svg("Background_Blank_IR_List.svg"))
{
    setName("Search");
    if (emptyList != nullptr)
    {
        emptyList->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*emptyList);
    }
    addChildComponent(impulseList);
    impulseList.getTable().setHeaderHeight(0);

    spinner.initFrames(LoadingSpinner::FrameSet::list);
    addChildComponent(spinner);

    impulseList.onRowDoubleClicked = [this](juce::ValueTree row)
    {
        if (row.isValid())
            appState.loadImpulseEntry(row.createCopy(), -1);
    };
    impulseList.onInfoClicked = [this](juce::ValueTree row)
    {
        if (!row.isValid())
            return;
        if (auto xml = row.createXml())
            displayedInfo.setValue(xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()),
                                   nullptr);
    };
    impulseList.onRowSelected = [this](juce::ValueTree row)
    {
        selectedListIR.setValue(row.getProperty(IRPropertyIds::FilepathHashId).toString(), nullptr);
    };

    appState.getImpulseListViewModel().onSnapshotChanged = [weak = juce::WeakReference<Search>(this)]
    {
        auto* search = weak.get();
        if (search == nullptr || search->applyPosted)
            return;
        search->applyPosted = true;
        juce::MessageManager::callAsync(
            [weak]
            {
                if (auto* panel = weak.get())
                    panel->applyListSnapshot();
            });
    };
    displayedDirectory.onChange = [this]
    {
        requestFolder();
    };
    requestFolder();
    if (appState.getImpulseListViewModel().snapshot != nullptr)
        applyListSnapshot();
}

Search::~Search()
{
    appState.getImpulseListViewModel().onSnapshotChanged = nullptr;
}

void Search::requestFolder()
{
    appState.getFileBrowserService().setViewPath(displayedDirectory.get().getFullPathName());
    spinner.start();
}

void Search::applyListSnapshot()
{
    applyPosted = false;
    const auto snapshot = appState.getImpulseListViewModel().snapshot;
    if (snapshot == nullptr)
        return;
    spinner.stop();
    impulseList.setRows(ListRows::makeRows(*snapshot));

    const auto selectedHash = selectedListIR.get();
    const auto& rows = impulseList.getRows();
    int selectedRow = -1;
    if (selectedHash.isNotEmpty())
        for (int index = 0; index < rows.size(); ++index)
            if (rows.getReference(index).getProperty(IRPropertyIds::FilepathHashId).toString() ==
                selectedHash)
            {
                selectedRow = index;
                break;
            }
    if (selectedRow >= 0)
        impulseList.selectRowByIndex(selectedRow);
    else
        impulseList.getTable().setSelectedRows({}, juce::dontSendNotification);

    impulseList.setVisible(!rows.isEmpty());
    if (emptyList != nullptr)
        emptyList->setVisible(rows.isEmpty());
    if (onListUpdated)
        onListUpdated();
}

void Search::resized()
{
    const juce::Rectangle<int> listArea(listX, listY, listWidth, listHeight);
    if (emptyList != nullptr)
        emptyList->setBounds(listArea);
    impulseList.setBounds(listArea);
    spinner.setBounds(listArea.withSizeKeepingCentre(50, 50));
}
