/*
 * Takes part in the base manager's save, load and A/B snapshot steps, passing the application
 * state along as an empty tree or element. Saving adds that element to the state block, and
 * loading looks for it and restores an empty state. Each snapshot side has its own tree, and a
 * switch hands the target's tree to the same restoreState call that loading uses.
 */
#include "State/VAROStudioStateAndPresetManager.h"

#include "State/ApplicationState.h"

VAROStudioStateAndPresetManager::VAROStudioStateAndPresetManager(
    juce::AudioProcessor& processor, juce::UndoManager* undoManager,
    juce::AudioProcessorValueTreeState& parameters, TD_Core::ExternalIRProcessorManager& externalIRs,
    ApplicationState& state)
    : StateAndPresetManagerWithExternalIR(processor, undoManager, parameters, externalIRs)
    , applicationState(state)
{
}

VAROStudioStateAndPresetManager::~VAROStudioStateAndPresetManager()
{
    aSnapshotApplicationState = {};
    bSnapshotApplicationState = {};
}

void VAROStudioStateAndPresetManager::saveStateAdditional(std::unique_ptr<juce::XmlElement>& stateXml, bool)
{
    // The parent element takes ownership of the raw pointer.
    if (stateXml != nullptr)
        stateXml->addChildElement(new juce::XmlElement(ApplicationState::stateID));
}

void VAROStudioStateAndPresetManager::loadStateAdditional(std::unique_ptr<juce::XmlElement>& stateXml, bool)
{
    if (stateXml == nullptr)
        return;
    for (auto* child : stateXml->getChildIterator())
        if (child->getTagName().equalsIgnoreCase(ApplicationState::stateID.toString()))
        {
            // Attributes are not child elements, so they do not count as content here. They still
            // never reach the state, because a fresh tree is passed on instead of one parsed from
            // the element.
            if (child->getNumChildElements() == 0)
                applicationState.restoreState(juce::ValueTree(ApplicationState::stateID));
            else
                juce::Logger::writeToLog(
                    "VAROStudioStateAndPresetManager: application state with content ignored");
            return;
        }
}

void VAROStudioStateAndPresetManager::switchToSnapshotAdditional(TD_Core::SnapshotID target)
{
    const bool toB = target == TD_Core::SnapshotID::B;
    (toB ? aSnapshotApplicationState : bSnapshotApplicationState) =
        juce::ValueTree(ApplicationState::stateID);
    // Until something has been stored for the target side, its tree is default-constructed, so
    // restoreState receives an invalid tree.
    applicationState.restoreState(toB ? bSnapshotApplicationState : aSnapshotApplicationState);
}

void VAROStudioStateAndPresetManager::duplicateSnapshotAdditional(TD_Core::SnapshotID source)
{
    if (source == TD_Core::SnapshotID::B)
        bSnapshotApplicationState = aSnapshotApplicationState.createCopy();
    else
        aSnapshotApplicationState = bSnapshotApplicationState.createCopy();
}
