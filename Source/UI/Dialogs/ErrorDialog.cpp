#include "UI/Dialogs/ErrorDialog.h"

#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

namespace
{
// Header 44, gap 16, gap 17, button row 32, bottom margin 16.
constexpr int boxChrome = 125;

juce::Font messageFont()
{
    return VARO::PanelArt::font(15.0f);
}

// JUCE wraps at spaces only and lets a word wider than the line run past both sides of the box: a
// long file path, mostly. Such a word is broken over lines of its own, after a path separator or
// punctuation where one falls in the line's second half, otherwise wherever the line is full.
juce::String breakOverlongWords(const juce::String& message, const juce::Font& font, float width)
{
    juce::String result;
    auto rest = message.getCharPointer();
    while (!rest.isEmpty())
    {
        auto wordEnd = rest;
        while (!wordEnd.isEmpty() && !wordEnd.isWhitespace())
            ++wordEnd;
        const juce::String word(rest, wordEnd);

        juce::String line;
        for (int i = 0; i < word.length(); ++i)
        {
            const auto next = line + word[i];
            if (line.isEmpty() || font.getStringWidthFloat(next) <= width)
            {
                line = next;
                continue;
            }
            auto cut = line.length();
            for (auto j = line.length() - 1; j > line.length() / 2; --j)
                if (juce::String("/\\-_.").containsChar(line[j]))
                {
                    cut = j + 1;
                    break;
                }
            result << line.substring(0, cut) << "\n";
            line = line.substring(cut) + word[i];
        }
        result << line;

        rest = wordEnd;
        for (; !rest.isEmpty() && rest.isWhitespace(); ++rest)
            result += juce::String::charToString(*rest);
    }
    return result;
}
} // namespace

juce::TextLayout ErrorDialog::layoutMessage(const juce::String& message)
{
    juce::AttributedString text;
    // A little slack: the layout measures glyph by glyph and may come out a pixel wider.
    text.append(breakOverlongWords(message, messageFont(), static_cast<float>(messageWidth) - 4.0f),
                messageFont(), VAROStyle::PopupStyle::bodyText);
    text.setJustification(juce::Justification::centred);
    text.setWordWrap(juce::AttributedString::byWord);
    text.setLineSpacing(0.0f);
    juce::TextLayout layout;
    layout.createLayout(text, static_cast<float>(messageWidth));
    return layout;
}

// The whole message, as tall as it needs; it sits in a viewport and is centred in a band that is
// taller than it.
class ErrorDialog::MessageText : public juce::Component
{
public:
    explicit MessageText(const juce::String& textToShow)
        : layout(layoutMessage(textToShow))
    {
        setInterceptsMouseClicks(false, false);
    }

    void paint(juce::Graphics& g) override
    {
        const auto height = layout.getHeight();
        const auto top = juce::jmax(0.0f, (static_cast<float>(getHeight()) - height) / 2.0f);
        layout.draw(g, {0.0f, top, static_cast<float>(messageWidth), height});
    }

private:
    juce::TextLayout layout;
};

ErrorDialog::ErrorDialog(const juce::String& titleText, const juce::String& messageText_,
                         const juce::String& buttonText)
    : title(titleText)
    , message(messageText_)
{
    messageHeight = juce::jmax(minimumMessageHeight,
                               static_cast<int>(std::nearbyint(layoutMessage(message).getHeight())));

    closeButton.setButtonText(buttonText);
    closeButton.setColour(juce::TextButton::buttonColourId, VAROStyle::PopupStyle::primaryButton);
    closeButton.setColour(juce::TextButton::buttonOnColourId, VAROStyle::PopupStyle::primaryButtonHover);
    closeButton.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    closeButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible(closeButton);

    messageText = std::make_unique<MessageText>(message);
    messageView.setViewedComponent(messageText.get(), false);
    messageView.setScrollBarsShown(false, false, true, false);
    messageView.setScrollBarThickness(6);
    addAndMakeVisible(messageView);
}

ErrorDialog::~ErrorDialog()
{
    messageView.setViewedComponent(nullptr, false);
}

juce::Rectangle<int> ErrorDialog::getBox() const
{
    const int wanted = messageHeight + boxChrome;
    const int room = juce::jmax(minimumMessageHeight + boxChrome, getHeight() - 2 * margin);
    const int boxHeight = juce::jmin(wanted, room);
    return {(getWidth() - boxWidth) / 2, (getHeight() - boxHeight) / 2, boxWidth, boxHeight};
}

juce::Rectangle<int> ErrorDialog::getMessageBand() const
{
    const auto box = getBox();
    return {box.getX() + 24, box.getY() + 60, messageWidth, box.getHeight() - boxChrome};
}

bool ErrorDialog::messageScrolls() const
{
    return getMessageBand().getHeight() < messageHeight;
}

void ErrorDialog::resized()
{
    const auto box = getBox();
    closeButton.setBounds(box.getX() + 125, box.getBottom() - 48, 110, 32);
    const auto band = getMessageBand();
    // The scroll bar stands in the box's right margin, clear of the text.
    messageView.setBounds(band.withWidth(messageScrolls() ? messageWidth + 14 : messageWidth));
    messageText->setBounds(0, 0, messageWidth, juce::jmax(messageHeight, band.getHeight()));
}

void ErrorDialog::mouseUp(const juce::MouseEvent& event)
{
    if (event.originalComponent != this)
        return;
    if (!getBox().contains(event.getPosition()) && onClose)
        onClose();
}

void ErrorDialog::paint(juce::Graphics& g)
{
    const auto box = getBox();
    const auto area = box.toFloat();
    g.fillAll(juce::Colour(0x26000000u));
    g.setColour(VAROStyle::PopupStyle::background);
    g.fillRoundedRectangle(area, 8.0f);
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(box.withHeight(44));
        g.setColour(VAROStyle::PopupStyle::headerBackground);
        g.fillRoundedRectangle(area, 8.0f);
    }
    g.setColour(juce::Colours::white);
    g.setFont(VARO::PanelArt::font(18.0f, "Medium"));
    g.drawText(title, box.getX() + 24, box.getY(), 312, 44, juce::Justification::centred, true);
    g.setColour(VAROStyle::PopupStyle::divider);
    g.fillRect(box.getX(), box.getY() + 44, boxWidth, 1);
    g.setColour(VAROStyle::PopupStyle::border);
    g.drawRoundedRectangle(area.getX() + 0.5f, area.getY() + 0.5f, 359.0f, area.getHeight() - 1.0f, 8.0f,
                           1.5f);
}
