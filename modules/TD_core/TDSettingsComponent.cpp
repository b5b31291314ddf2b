/*
 * Builds a settings panel from named sections of titled on/off rows and carries the user's choices
 * to handlers and, for rows with a key, to the stored settings. Layout runs from the top down: the
 * panel measures the longest texts across its sections, writes shared column widths and units into
 * sections and rows, and only then sets bounds, because the resized methods below it read those
 * fields. A click travels the other way, from a row's on box through userChose to onChange and
 * then SettingsManager. Rows can be added only to an existing section, so updateSection has to run
 * first.
 */
#include "TD_core/TDSettingsComponent.h"

#include "TD_core/SettingsManager.h"

namespace
{
juce::Font settingsFontAt(juce::Font font, float height)
{
    font.setHeight(juce::jmax(0.1f, height));
    return font;
}

juce::Rectangle<float> areaOf(FloatPrecisionComponent& component)
{
    return floatDrawingArea(component, component);
}

const juce::String audioSection{"Audio"};
const juce::String preferencesSection{"Preferences"};
const juce::String inputModeTitle{"Input mode:"};
const juce::String dspQualityTitle{"DSP quality:"};
const juce::String showTooltipsTitle{"Show tooltips:"};
} // namespace

//==============================================================================
void TDSettingsTickToggleButton::paintButton(juce::Graphics& g, bool, bool)
{
    const auto area = floatDrawingArea(*this, *this);
    const float h = area.getHeight();
    const float radius = 0.05f * h;
    g.setColour(colours->colour11);
    if (getToggleState())
    {
        g.fillRoundedRectangle(area, radius);
        return;
    }
    // A stroke straddles its path, so the outline is inset by half the stroke to stay inside the
    // box: at height 10, a stroke of 0.7 is inset by 0.35.
    const float s = 0.07f * h;
    g.drawRoundedRectangle(area.reduced(s / 2.0f), radius, s);
}

//==============================================================================
TDBaseSettingsComponent::TDBaseSettingsComponent(const juce::String& title)
    : titleLabel(title, juce::Justification::centredRight)
{
    titleLabel.setMinimumHorizontalScale(1.0f);
    setTitle(title);
    addAndMakeVisible(titleLabel);
}

void TDBaseSettingsComponent::resized()
{
    const auto area = areaOf(*this);
    const float w = area.getWidth(), h = area.getHeight();
    titleLabel.setBoundsFloat(0.0f, h / 2.0f - 0.015f * w, titleColumnWidth, 0.03f * w);
    titleLabel.setFont(settingsFontAt(fonts->regularFont, 0.03f * w));
}

//==============================================================================
TDToggleSettingComponent::TDToggleSettingComponent(const juce::String& title, const juce::String& keyToUse,
                                                   int radioGroupId)
    : TDBaseSettingsComponent(title)
    , key(keyToUse)
{
    for (auto* child : std::initializer_list<juce::Component*>{&onLabel, &offLabel, &onBox, &offBox})
        addAndMakeVisible(child);
    for (auto* box : {&onBox, &offBox})
    {
        // A radio group works among siblings with the same id, so both boxes must keep this row as
        // their parent.
        box->setRadioGroupId(radioGroupId);
        box->setClickingTogglesState(true);
        box->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }
    // Ticking "off" unticks "on" through the radio group, which runs this handler too.
    onBox.onClick = [this]
    {
        userChose(onBox.getToggleState());
    };
}

// Handles both choices. onChange is told first, in the row's own terms; the store then gets the
// value, flipped where invert is set. A missing manager or a parse error skips only the storing.
void TDToggleSettingComponent::userChose(bool on)
{
    if (!on)
        offBox.setToggleState(true, juce::dontSendNotification);
    if (onChange)
        onChange(on);
    if (key.isEmpty())
        return;
    auto* manager = SettingsManager::getInstance();
    if (manager == nullptr || manager->hasParseError())
        return;
    // With invert set, as on the tooltip row, choosing On gives true != true, so false is stored;
    // choosing Off stores true.
    manager->setBool(key, on != invert);
}

// Shows a value without treating it as the user's choice: as no notifications are sent, neither
// onChange nor the store is reached.
void TDToggleSettingComponent::setChoice(bool on)
{
    (on ? onBox : offBox).setToggleState(true, juce::dontSendNotification);
    (on ? offBox : onBox).setToggleState(false, juce::dontSendNotification);
}

void TDToggleSettingComponent::setButtonLabels(const juce::String& onText, const juce::String& offText)
{
    onLabel.setText(onText, juce::dontSendNotification);
    offLabel.setText(offText, juce::dontSendNotification);
}

void TDToggleSettingComponent::setAccessibilityTexts(const TDComponentNames::Texts& onTexts,
                                                     const TDComponentNames::Texts& offTexts)
{
    onBox.setTitle(onTexts.name);
    onBox.setDescription(onTexts.description);
    onBox.setHelpText(onTexts.helpText);
    offBox.setTitle(offTexts.name);
    offBox.setDescription(offTexts.description);
    offBox.setHelpText(offTexts.helpText);
}

void TDToggleSettingComponent::resized()
{
    TDBaseSettingsComponent::resized();
    const auto area = areaOf(*this);
    const float w = area.getWidth(), h = area.getHeight();
    const float s = 0.03f * w;
    const float b = 0.85f * s;
    const float m = 0.015f * w;
    const auto font = settingsFontAt(fonts->regularFont, s);

    // With w = 400, s is 12, b is 10.2 and m is 6. A title column of 80 and an on column of 50
    // then put the on box at 86, its label at 102.2, the off box at 164.2 and its label at 180.4.
    onBox.setBoundsFloat(titleColumnWidth + m, h / 2.0f - b / 2.0f, b, b);
    const float onLabelX = titleColumnWidth + m + b + m;
    onLabel.setBoundsFloat(onLabelX, h / 2.0f - s / 2.0f, onColumnWidth, s);
    onLabel.setFont(font);
    const float offBoxX = onLabelX + onColumnWidth + 2.0f * m;
    offBox.setBoundsFloat(offBoxX, h / 2.0f - b / 2.0f, b, b);
    // Measured with the full row height as the font size, although the label is drawn at size s.
    // In a section's rows h is about 1.7 times s, so the label has room to spare.
    const float offWidth = settingsFontAt(fonts->regularFont, h).getStringWidthFloat(offLabel.getText());
    offLabel.setBoundsFloat(offBoxX + b + m, h / 2.0f - s / 2.0f, offWidth, s);
    offLabel.setFont(font);
}

//==============================================================================
TDSettingsSectionComponent::TDSettingsSectionComponent(const juce::String& name)
    : titleLabel(name, juce::Justification::centredLeft)
{
    setTitle(name);
    addAndMakeVisible(titleLabel);
}

// Compares numbers of characters, not drawn widths. The first of equally long titles wins, and a
// section without rows gives an empty string.
juce::String TDSettingsSectionComponent::getLongestTitle() const
{
    juce::String longest;
    for (auto* item : items)
        if (item->getRowTitle().length() > longest.length())
            longest = item->getRowTitle();
    return longest;
}

juce::String TDSettingsSectionComponent::getLongestOnText() const
{
    juce::String longest;
    for (auto* item : items)
        if (item->getOnText().length() > longest.length())
            longest = item->getOnText();
    return longest;
}

TDBaseSettingsComponent* TDSettingsSectionComponent::findItem(const juce::String& rowTitle) const
{
    for (auto* item : items)
        if (item->getTitle() == rowTitle)
            return item;
    return nullptr;
}

void TDSettingsSectionComponent::paint(juce::Graphics& g)
{
    const auto area = floatDrawingArea(*this, *this);
    if (area.getHeight() <= 0.0f)
        return;
    g.setColour(colours->colour08);
    g.fillRoundedRectangle(panelX, panelTop, area.getWidth() - 2.0f * panelX, area.getHeight() - panelTop,
                           0.002f * area.getWidth());
}

void TDSettingsSectionComponent::resized()
{
    const auto area = floatDrawingArea(*this, *this);
    const float w = area.getWidth();
    // The heading sits above the panel: at width 500, unit is 15 and panelTop is 35, so it runs
    // from 14.5 to 29.5.
    titleLabel.setBoundsFloat(area.getX() + panelX, panelTop - unit - 0.011f * w, 6.0f * unit, unit);
    titleLabel.setFont(settingsFontAt(fonts->regularFont, unit));

    float y = unit / 3.0f + panelTop;
    for (auto* item : items)
    {
        item->titleColumnWidth = titleColumnWidth;
        item->setBoundsFloat(panelX, y, w - 2.0f * panelX, 1.5f * unit);
        // The step is one row plus a gap of 5, which sectionHeight counts as well; the two have to
        // change together.
        y += static_cast<float>(item->getHeight()) + 5.0f;
    }
}

//==============================================================================
TDSettingsComponent::TDSettingsComponent(bool standalone, bool)
    : standaloneFlag(standalone)
{
    setLookAndFeel(&look);
    updateSection(audioSection, stereo || dspQuality);
    if (stereo)
        addStereoOption();
    else
        removeStereoOption();
    if (dspQuality)
        addDspQualityOption();
}

TDSettingsComponent::~TDSettingsComponent()
{
    // The sections go first, while the look they inherit is still set. The look is then detached
    // before it is destroyed, as JUCE requires.
    sections.clear();
    setLookAndFeel(nullptr);
}

TDSettingsSectionComponent* TDSettingsComponent::getSection(const juce::String& name) const
{
    for (auto* section : sections)
        if (section->getSectionName() == name)
            return section;
    return nullptr;
}

// Puts Recording after other titles and sorts the rest in natural order, so Audio comes before
// Preferences. Two Recording titles compare as equal, which keeps the ordering consistent for the
// sort.
int TDSettingsComponent::SectionSorter::compareElements(TDSettingsSectionComponent* a,
                                                        TDSettingsSectionComponent* b)
{
    const auto titleA = a->getTitle();
    const auto titleB = b->getTitle();
    if (titleA == "Recording")
        return titleB == "Recording" ? 0 : 1;
    if (titleB == "Recording")
        return -1;
    return titleA.compareNatural(titleB);
}

// Can be called repeatedly: an existing section is kept with its rows, and removing a section
// takes its rows with it. Sorting decides the top-to-bottom order that resized follows.
void TDSettingsComponent::updateSection(const juce::String& name, bool shouldExist)
{
    auto* section = getSection(name);
    if (section == nullptr && shouldExist)
        addAndMakeVisible(sections.add(new TDSettingsSectionComponent(name)));
    else if (section != nullptr && !shouldExist)
        sections.removeObject(section);

    if (sections.size() >= 2)
    {
        SectionSorter sorter;
        sections.sort(sorter);
    }
}

void TDSettingsComponent::addStereoOption()
{
    auto* section = getAudioSection();
    if (section == nullptr || section->findItem(inputModeTitle) != nullptr)
        return;
    auto* row = new TDToggleSettingComponent(inputModeTitle, {}, 121);
    section->items.add(row);
    section->addAndMakeVisible(row);
    row->onChange = [this](bool value)
    {
        // True stands for the on box, which is labelled Mono below.
        setMonoStatus(value);
    };
    row->setButtonLabels("Mono", "Stereo");
    row->setAccessibilityTexts(names->mono, names->stereo);
}

void TDSettingsComponent::removeStereoOption()
{
    if (auto* section = getAudioSection())
        if (auto* row = section->findItem(inputModeTitle))
            section->items.removeObject(row);
}

void TDSettingsComponent::addDspQualityOption()
{
    auto* section = getAudioSection();
    if (section == nullptr || section->findItem(dspQualityTitle) != nullptr)
        return;
    auto* row = new TDToggleSettingComponent(dspQualityTitle, {}, 123);
    section->items.add(row);
    section->addAndMakeVisible(row);
    row->onChange = [this](bool value)
    {
        setUltraQualityStatus(value);
    };
    row->setButtonLabels("High", "Normal (low CPU)");
    row->setAccessibilityTexts(names->highQuality, names->normalQuality);
}

void TDSettingsComponent::addShowTooltipSettingsOption()
{
    tooltipOption = true;
    updateSection(preferencesSection, true);
    auto* section = getSection(preferencesSection);
    if (section == nullptr || section->findItem(showTooltipsTitle) != nullptr)
        return;

    auto* row = new TDToggleSettingComponent(showTooltipsTitle, TOOLTIPS_OFF, 125);
    section->items.add(row);
    section->addAndMakeVisible(row);
    row->onChange = [this](bool value)
    {
        setTooltipsStatus(value);
    };
    row->setButtonLabels("On", "Off");
    row->setAccessibilityTexts(names->tooltipsOn, names->tooltipsOff);
    row->invert = true;

    // Show what is stored; building the row writes nothing.
    bool tooltipsOff = false;
    // Without a readable store the flag stays false, so the row shows On.
    if (auto* manager = SettingsManager::getInstance(); manager != nullptr && !manager->hasParseError())
        tooltipsOff = manager->getBool(TOOLTIPS_OFF, false);
    row->setChoice(!tooltipsOff);
}

float TDSettingsComponent::sectionHeight(const TDSettingsSectionComponent& section, float width) const
{
    // Mirrors the section's own layout: a row takes 1.5 units, which is 0.045 of the width, plus
    // the gap of 5, while 0.088 of the width covers the heading, the space before the first row
    // and the lower edge. At width 500, two rows need 2 * 27.5 + 44 = 99.
    float height = (0.045f * width + 5.0f) * static_cast<float>(section.items.size()) + 0.088f * width;
    if (section.getSectionName() == audioSection)
    {
        // These factors follow the option flags, not the number of rows: with both set, a height
        // of 99 becomes 94.05.
        if (dspQuality && stereo)
            height *= 0.95f;
        else if (dspQuality)
            height *= 0.91f;
        else if (stereo)
            height *= 0.93f;
    }
    return height;
}

void TDSettingsComponent::paint(juce::Graphics& g)
{
    g.setColour(colours->menuBackground);
    g.fillRect(floatDrawingArea(*this, *this));
}

void TDSettingsComponent::resized()
{
    const auto area = floatDrawingArea(*this, *this);
    const float w = area.getWidth();
    // Rows are 0.88 of this width and draw their text at 0.03 of their own, so this font is larger
    // than theirs: 15 against 13.2 at width 500. That and the 5 added below leave slack in both
    // columns.
    const auto font = settingsFontAt(fonts->regularFont, 0.03f * w);

    juce::String longestTitle, longestOn;
    // All sections are measured before one is placed, so the columns line up from section to
    // section.
    for (auto* section : sections)
    {
        if (const auto title = section->getLongestTitle(); title.length() > longestTitle.length())
            longestTitle = title;
        if (const auto on = section->getLongestOnText(); on.length() > longestOn.length())
            longestOn = on;
    }
    const float titleWidth = font.getStringWidthFloat(longestTitle) + 5.0f;
    const float onWidth = font.getStringWidthFloat(longestOn) + 5.0f;

    // Stacking depends on the width alone; this component's own height is not read, so the owner
    // has to make it tall enough for its sections.
    float y = 0.025f * w;
    for (auto* section : sections)
    {
        section->titleColumnWidth = titleWidth;
        for (auto* item : section->items)
            item->onColumnWidth = onWidth;
        section->unit = 0.03f * w;
        section->panelX = 0.06f * w;
        section->panelTop = 0.07f * w;
        const float height = sectionHeight(*section, w);
        section->setBoundsFloat(0.0f, y, w, height);
        y += height;
    }
}
