/*
 * Turns mouse events into a tooltip id or fallback text, and keeps the language values in step
 * with the preference tree. The mouse handlers write tooltipId and fallbackText. A change of the
 * preference runs updateLanguageId(), which sets languageId and languageIndex, and a change of
 * languageIndex from outside is written back to the preference by valueChanged().
 */
#include "td_tooltips/TooltipController.h"

#include "TD_core/PreferenceTree.h"
#include "td_tooltips/TooltipIds.h"

namespace TarnelDigital::Tooltips
{
namespace
{
namespace SettingsIds = TarnelDigital::Settings::IDs;

// The tooltip id the event's component carries, or void when it carries none (an empty text counts).
juce::var tooltipPropertyOf(const juce::MouseEvent& event)
{
    if (event.eventComponent == nullptr)
        return {};
    return event.eventComponent->getProperties()[kTooltipNode];
}
} // namespace

TooltipController::TooltipController(juce::Component& ownerToFollow, juce::ValueTree preference)
    : languagePreference(std::move(preference))
    , owner(ownerToFollow)
{
    // The second argument asks for the events of all nested components too.
    owner.addMouseListener(this, true);
    languagePreference.addListener(this);
    // Runs before the controller listens to languageIndex, so that this first setting does not
    // come back through valueChanged().
    updateLanguageId();
    languageIndex.addListener(this);
}

TooltipController::~TooltipController()
{
    // Goes through the stored reference, so the owner must outlive the controller.
    owner.removeMouseListener(this);
    languagePreference.removeListener(this);
    languageIndex.removeListener(this);
}

void TooltipController::mouseEnter(const juce::MouseEvent& event)
{
    const auto property = tooltipPropertyOf(event);
    if (!property.isVoid())
    {
        tooltipId = property.toString();
        fallbackText = juce::String();
        return;
    }

    tooltipId = juce::String();
    // A null component gives a null client here, and so an empty fallback text.
    auto* client = dynamic_cast<juce::TooltipClient*>(event.eventComponent);
    fallbackText = client != nullptr ? client->getTooltip() : juce::String();
}

void TooltipController::mouseMove(const juce::MouseEvent& event)
{
    // A component can change its property while the pointer rests on it, and no mouseEnter()
    // follows. Checking on each move picks up the new id.
    const auto property = tooltipPropertyOf(event);
    if (!property.isVoid())
    {
        if (tooltipId.toString() != property.toString())
            tooltipId = property.toString();
    }
    else if (tooltipId.toString().isNotEmpty())
    {
        tooltipId = juce::String();
    }
}

void TooltipController::mouseExit(const juce::MouseEvent& event)
{
    if (!tooltipPropertyOf(event).isVoid())
        tooltipId = juce::String();
    fallbackText = juce::String();
}

void TooltipController::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier&)
{
    // A listener on a tree also hears about its descendants, such as the constraints. Only the
    // preference node itself holds the chosen language.
    if (tree == languagePreference)
        updateLanguageId();
}

void TooltipController::updateLanguageId()
{
    const auto name = languagePreference.getProperty(SettingsIds::Value).toString();

    // A name missing from the map leaves English in place.
    juce::String id = kEnglish;
    for (const auto& [languageIdText, displayName] : languageIdsToNamesMap())
        if (displayName == name)
            id = languageIdText;

    const auto allowed = Settings::PreferencesContainer::getAllowedValues<juce::String>(languagePreference);
    // The index depends on the allowed values alone, the language id on the map. With English the
    // only allowed value, "English" gives "en" and index 1, while "Svenska" gives "sv" and index
    // 0.
    int position = -1;
    for (size_t i = 0; i < allowed.size(); ++i)
        if (allowed[i] == name)
        {
            position = static_cast<int>(i);
            break;
        }

    languageId = id;
    languageIndex = position + 1;
}

void TooltipController::valueChanged(juce::Value& value)
{
    if (!(value == languageIndex))
        return;

    const auto allowed = Settings::PreferencesContainer::getAllowedValues<juce::String>(languagePreference);
    // The index counts from 1, so 1 picks allowed[0]. Zero, which updateLanguageId() sets for a
    // value that is not allowed, changes nothing. The write below leads back to
    // updateLanguageId(), which finds the same index, and the exchange ends there.
    const int n = static_cast<int>(languageIndex.getValue());
    if (n >= 1 && n <= static_cast<int>(allowed.size()))
        languagePreference.setProperty(SettingsIds::Value, allowed[static_cast<size_t>(n - 1)], nullptr);
}

juce::ValueTree makeTooltipLanguagePreference()
{
    // The nesting is preference, then constraints, then one child for each allowed value. Another
    // language needs its own AllowedValue child, with a name from languageIdsToNamesMap().
    juce::ValueTree allowedEnglish(SettingsIds::AllowedValue, {{SettingsIds::Value, kEnglishName}});
    juce::ValueTree constraints(SettingsIds::Constraints, {{SettingsIds::Type, SettingsIds::DiscreteType}},
                                {allowedEnglish});
    return juce::ValueTree(SettingsIds::Preference,
                           {{SettingsIds::Id, "TooltipLanguage"},
                            {SettingsIds::Value, kEnglishName},
                            {SettingsIds::FollowsSnapshots, false},
                            {SettingsIds::FollowsPresets, false},
                            {SettingsIds::Undoable, false}},
                           {constraints});
}
} // namespace TarnelDigital::Tooltips
