/*
 * Builds and lays out the top bar and ties its buttons to the undo manager and to runtime flags.
 * Clicks write to the flags or the undo manager; the onChange handlers and changeListenerCallback
 * bring the buttons back in line, so changes made elsewhere show up as well. The store button's
 * toggle state stands for a pending notification, and its opacity pulses while one is pending and
 * the mouse is not over it. The constructor ends by applying the current state by hand, because
 * the callbacks report only later changes.
 */
#include "UI/Header/Header.h"

#include "Common/EmbeddedResources.h"
#include "State/ApplicationState.h"

#include <cmath>

namespace
{
const juce::Rectangle<int> snapshotButtonBounds{326, 7, 95, 40};
const juce::Rectangle<int> presetMenuBounds{445, 8, 370, 37};
const juce::Rectangle<int> undoButtonBounds{840, 7, 40, 40};
const juce::Rectangle<int> redoButtonBounds{876, 7, 40, 40};
const juce::Rectangle<int> auditionLabelBounds{967, 6, 130, 40};
const juce::Rectangle<int> auditionSwitchBounds{1089, 17, 31, 21};
// Only the centre of this area, (1199, 26), positions the store button; its size comes from the 36
// x 39 canvas below, which puts its top left corner at (1181, 7).
const juce::Rectangle<int> storeButtonBounds{1182, 9, 34, 34};
const juce::Rectangle<int> storeButtonCanvas{0, 0, 36, 39};
constexpr int pulseIntervalMs = 33;

// A button whose clicks land only inside part of its bounds. Redo and the store button overlap
// their left neighbours (undo, menu) by four units of transparent margin; each of the two takes
// the clicks on its own side of the middle of the overlap, so no click reaches both or the wrong one.
class HitAreaButton : public Halcyra::SVGComponents::ButtonComponent
{
public:
    explicit HitAreaButton(const ButtonComponent& made)
        : ButtonComponent(made)
    {
    }

    bool hitTest(int x, int y) override
    {
        // The range excludes its end, so a width of 36 with trimRight 2 accepts columns 0 to 33.
        return juce::Range<int>(firstX, getWidth() - trimRight).contains(x) && y >= 0 && y < getHeight();
    }

    int firstX = 0;    // columns left of this take no clicks
    int trimRight = 0; // columns at the right edge that take no clicks
};

std::unique_ptr<HitAreaButton> hitAreaButton(std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> made)
{
    jassert(made != nullptr);
    // The button passed in is destroyed on return, so callbacks, listeners and pointers have to be
    // set on the copy.
    return made != nullptr ? std::make_unique<HitAreaButton>(*made) : nullptr;
}

std::unique_ptr<Halcyra::SVGComponents::ButtonComponent>
fourImageButton(const juce::String& name, const juce::String& off, const juce::String& on,
                const juce::String& offHover, const juce::String& onHover)
{
    const auto offData = VARO::EmbeddedResources::get(off);
    const auto onData = VARO::EmbeddedResources::get(on);
    const auto offHoverData = VARO::EmbeddedResources::get(offHover);
    const auto onHoverData = VARO::EmbeddedResources::get(onHover);
    jassert(offData.data != nullptr && onData.data != nullptr && offHoverData.data != nullptr &&
            onHoverData.data != nullptr);
    if (offData.data == nullptr || onData.data == nullptr || offHoverData.data == nullptr ||
        onHoverData.data == nullptr)
        return nullptr;
    return std::make_unique<Halcyra::SVGComponents::ButtonComponent>(
        Halcyra::SVGComponents::ButtonComponent(name, offData.data, offData.size, onData.data, onData.size)
            .withHoverImage(offHoverData.data, offHoverData.size)
            .withOnHoverImage(onHoverData.data, onHoverData.size));
}
} // namespace

Header::Header(ApplicationState& stateToUse, bool)
    : ImagePanel("background_header_bar.png")
    , presetMenu(stateToUse)
    , state(stateToUse)
    , undoManager(&stateToUse.getUndoManager())
    , snapshotButtons(stateToUse)
    , storeOverlay(stateToUse.getRuntime(), ApplicationState::ShowStoreOverlayId, nullptr, false)
    , storeNotification(stateToUse.getRuntime(), ApplicationState::StoreHasNotificationId, nullptr, false)
    , audition(stateToUse.getRuntime(), ApplicationState::AuditionId, &stateToUse.getUndoManager(), false)
{
    setName("Header");

    undoButton = VARO::PanelArt::button("UndoButton", "Button_Undo", "=");
    auto redo = hitAreaButton(VARO::PanelArt::button("RedoButton", "Button_Redo", "="));
    // The "on" images carry the dot, which is why the notification flag drives this button's
    // toggle state.
    auto store = hitAreaButton(
        fourImageButton("StoreButton", "button_store_wtext=default.svg", "button_store_wtext=default_dot.svg",
                        "button_store_wtext=hover.svg", "button_store_wtext=hover_dot.svg"));
    auto menu = hitAreaButton(VARO::PanelArt::button("MenuButton", "Button_Menu"));
    // Undo and redo overlap at x 876 to 880, the store and menu buttons at 1213 to 1217: each side
    // takes the clicks up to the middle.
    redo->firstX = 2;
    store->trimRight = 2;
    menu->firstX = 2;
    redoButton = std::move(redo);
    storeButton = std::move(store);
    menuButton = std::move(menu);
    auditionSwitch =
        fourImageButton("AuditionSwitch", "switch_Audition mode_off.svg", "switch_Audition mode_on.svg",
                        "switch_Audition mode_off_hover.svg", "switch_Audition mode_on_hover.svg");
    jassert(undoButton != nullptr && auditionSwitch != nullptr);

    // The animator keeps a bare pointer to the button, so the destructor stops its timer.
    pulse.target = storeButton.get();

    undoManager->addChangeListener(this);

    // Later children lie in front, and the hit areas count on this: redo comes after undo, and
    // store after menu.
    addAndMakeVisible(snapshotButtons);
    addAndMakeVisible(presetMenu);
    addAndMakeVisible(*undoButton);
    addAndMakeVisible(*redoButton);
    addAndMakeVisible(*menuButton);
    addAndMakeVisible(auditionLabel);
    addAndMakeVisible(*auditionSwitch);
    addAndMakeVisible(*storeButton);

    for (auto* button :
         {undoButton.get(), redoButton.get(), menuButton.get(), auditionSwitch.get(), storeButton.get()})
        button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    auditionLabel.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    undoButton->getProperties().set("Tooltip", "undo");
    redoButton->getProperties().set("Tooltip", "redo");
    menuButton->getProperties().set("Tooltip", "menu");
    auditionSwitch->getProperties().set("Tooltip", "auditionMode");
    storeButton->getProperties().set("Tooltip", "searchStoreButton");

    undoButton->onClick = [this]
    {
        undoManager->undo();
    };
    redoButton->onClick = [this]
    {
        undoManager->redo();
    };
    menuButton->onClick = [this]
    {
        if (openMenuCallback)
            openMenuCallback();
    };
    // The button flips its own state before onClick runs, so the handler below reads the new
    // state.
    auditionSwitch->setClickingTogglesState(true);
    auditionSwitch->onClick = [this]
    {
        audition.setValue(auditionSwitch->getToggleState());
    };
    auditionLabel.onClick = [this]
    {
        // The synchronous notification runs the switch's onClick, so a press on the caption takes
        // the same path as one on the switch.
        auditionSwitch->setToggleState(!auditionSwitch->getToggleState(), juce::sendNotificationSync);
    };
    storeButton->onClick = [this]
    {
        // The old state is read before the flag is flipped, so that the notification is dismissed
        // on opening only, not on closing.
        const auto wasOpen = storeOverlay.get();
        storeOverlay.setValue(!wasOpen);
        if (!wasOpen)
            state.dismissStoreNotification();
    };
    // Hovering over the child is reported to the header through this listener. The header's own
    // enter and exit events arrive in the same overrides, which is why those check eventComponent.
    storeButton->addMouseListener(this, false);

    storeNotification.onChange = [this]
    {
        updateStoreNotificationGlow();
    };
    audition.onChange = [this]
    {
        // Without dontSendNotification this would run onClick and write the flag again in response
        // to its own change.
        auditionSwitch->setToggleState(audition.get(), juce::dontSendNotification);
        auditionLabel.setActive(audition.get());
    };
    updateStoreNotificationGlow();
    auditionSwitch->setToggleState(audition.get(), juce::dontSendNotification);
    auditionLabel.setActive(audition.get());
    // Called directly once so that undo and redo start out enabled or dimmed to match the history.
    changeListenerCallback(undoManager);
}

Header::~Header()
{
    storeButton->removeMouseListener(this);
    undoManager->removeChangeListener(this);
    // These handlers capture this and must not run once destruction has begun.
    storeNotification.onChange = nullptr;
    audition.onChange = nullptr;
    pulse.stopTimer();
}

void Header::resized()
{
    snapshotButtons.setBounds(snapshotButtonBounds);
    presetMenu.setBounds(presetMenuBounds);
    undoButton->setBounds(undoButtonBounds);
    redoButton->setBounds(redoButtonBounds);
    menuButton->setBounds(menuButtonBounds);
    auditionLabel.setBounds(auditionLabelBounds);
    auditionSwitch->setBounds(auditionSwitchBounds);

    storeButton->setSize(storeButtonCanvas.getWidth(), storeButtonCanvas.getHeight());
    auto centre = storeButtonBounds.getCentre();
    // A component's position is set before its transform applies, so the wanted centre is mapped
    // back through the inverse. With a scale of 0.5 about the origin, (1199, 26) becomes (2398,
    // 52) and the left edge 2380, which appears at 1190 and puts the centre at 1199 again.
    if (storeButton->isTransformed())
        centre = centre.toFloat().transformedBy(storeButton->getTransform().inverted()).toInt();
    storeButton->setTopLeftPosition(centre.x - storeButton->getWidth() / 2,
                                    centre.y - storeButton->getHeight() / 2);
}

void Header::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source != undoManager)
        return;
    const auto canUndo = undoManager->canUndo();
    const auto canRedo = undoManager->canRedo();
    undoButton->setEnabled(canUndo);
    undoButton->setAlpha(canUndo ? 1.0f : 0.5f);
    redoButton->setEnabled(canRedo);
    redoButton->setAlpha(canRedo ? 1.0f : 0.5f);
}

void Header::mouseEnter(const juce::MouseEvent& event)
{
    if (event.eventComponent != storeButton.get())
        return;
    storeHovered = true;
    updateStoreNotificationGlow();
}

void Header::mouseExit(const juce::MouseEvent& event)
{
    if (event.eventComponent != storeButton.get())
        return;
    storeHovered = false;
    updateStoreNotificationGlow();
}

void Header::updateStoreNotificationGlow()
{
    storeButton->setToggleState(storeNotification.get(), juce::dontSendNotification);
    const auto wanted = storeNotification.get() && !storeHovered;
    // The running flag makes repeated calls harmless: a pulse under way keeps its start time and
    // does not jump back to phase 0.
    if (wanted && !pulse.running)
    {
        pulse.running = true;
        pulse.startTime = juce::Time::getMillisecondCounter();
        // Sets the opening opacity at once instead of waiting 33 ms for the first tick.
        pulse.updateAlphaFromPhase();
        pulse.startTimer(pulseIntervalMs);
    }
    else if (!wanted && pulse.running)
    {
        pulse.running = false;
        pulse.stopTimer();
        // The pulse can stop at any opacity, so full opacity is restored here.
        storeButton->setAlpha(1.0f);
    }
}

// Turns a phase p from 0 to 1 into a strength that rises from 0 to 1 at p = 0.5 and falls back to
// 0. The curves differ only in the shape of the rise; an unknown number gives a constant 0, which
// leaves the target at minimumAlpha.
float Header::PulseAnimator::curveValue(int curve, float p)
{
    // A triangle wave: p = 0.25 and p = 0.75 both give 0.5, and p = 0.5 gives 1.
    const auto t = 1.0f - 2.0f * std::abs(p - 0.5f);
    switch (curve)
    {
        case 0:
            return 0.5f - 0.5f * std::cos(6.2831855f * p);
        case 1:
            return t;
        case 2:
            return std::sin(3.1415927f * p);
        case 3:
            return t * t * (3.0f - 2.0f * t);
        case 4:
            return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
        case 5:
        {
            // This curve overshoots before settling: at t = 0.7, b is -0.3 and the result about
            // 1.08. The caller's clamp cuts that to 1.
            const auto b = t - 1.0f;
            return 1.0f + 2.70158f * b * b * b + 1.70158f * b * b;
        }
        default:
            return 0.0f;
    }
}

void Header::PulseAnimator::updateAlphaFromPhase()
{
    // A period of zero would divide by zero in the modulo below.
    if (target == nullptr || periodMs <= 0)
        return;
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    const auto elapsed = juce::Time::getMillisecondCounter() - startTime;
    // The remainder is taken on integers first, so precision does not fade as the pulse runs on;
    // with a period of 1000, an elapsed 2500 gives phase 0.5.
    const auto phase =
        static_cast<float>(elapsed % static_cast<juce::uint32>(periodMs)) / static_cast<float>(periodMs);
    const auto c = juce::jlimit(0.0f, 1.0f, curveValue(curve, phase));
    // Maps the strength onto the opacity range: from 0.4 to 1.0, a strength of 0.5 gives 0.7.
    target->setAlpha(minimumAlpha + (maximumAlpha - minimumAlpha) * c);
}
