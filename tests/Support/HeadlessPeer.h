#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VARO::Test
{
// A desktop window with no display server behind it: it records the areas its component asks to
// repaint and paints them into an image when told to. Nothing else (another window closing over it,
// an expose event, the window manager) ever repaints it, so a test can count the repaints a
// component asks for on its own, whatever runs beside it on the same display.
//
// Use it from a component that overrides createNewPeer:
//     juce::ComponentPeer* createNewPeer(int flags, void*) override
//     { return new VARO::Test::HeadlessPeer(*this, flags); }
class HeadlessPeer final : public juce::ComponentPeer
{
public:
    HeadlessPeer(juce::Component& owner, int styleFlags)
        : juce::ComponentPeer(owner, styleFlags)
    {
        bounds = owner.getBounds();
    }

    // Paints what was asked for since the last call; the number of repaint requests so far.
    int repaintRequests() const noexcept { return requests; }
    bool hasPendingRepaints() const noexcept { return !pending.isEmpty(); }

    void repaint(const juce::Rectangle<int>& area) override
    {
        ++requests;
        pending.add(area.getIntersection(bounds.withZeroOrigin()));
    }

    void performAnyPendingRepaintsNow() override
    {
        if (pending.isEmpty() || bounds.isEmpty())
            return;
        juce::Image image(juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
        juce::LowLevelGraphicsSoftwareRenderer context(image);
        context.clipToRectangleList(pending);
        pending.clear();
        handlePaint(context);
    }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>& newBounds, bool) override
    {
        bounds = newBounds;
        handleMovedOrResized();
    }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal(juce::Point<float> p) override
    {
        return p + bounds.getPosition().toFloat();
    }
    juce::Point<float> globalToLocal(juce::Point<float> p) override
    {
        return p - bounds.getPosition().toFloat();
    }
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    bool contains(juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains(p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return false; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {"Software Renderer"}; }

private:
    juce::Rectangle<int> bounds;
    juce::RectangleList<int> pending;
    int requests = 0;
};
} // namespace VARO::Test
