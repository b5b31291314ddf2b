#pragma once

#include "Library/FileBrowserService.h"
#include "UI/Attachments/SlotAwareAttachments.h"
#include "State/ValueWrapper.h"
#include "UI/Common/ContextPopupLookAndFeel.h"
#include "UI/Common/HoverableLabel.h"
#include "UI/Common/IRDragAndDropTarget.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/StrippedKnob.h"
#include "UI/Info/EQDisplay.h"
#include "UI/Info/EQTrimHandle.h"
#include "UI/Info/RoundedOutlineButton.h"
#include "td_snapshots/SnapshotManager.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ApplicationState;

// The inspector of the selected slot (518 x 264): power and polarity, the IR's name row (favourite,
// name, remove), the EQ graph between its two trim handles with the IR's spectrum behind it, the EQ
// switch, and knobs for resonance, the selected band's frequency, Q and gain, and delay. Every control
// is bound to the selected slot and rebinds when the selection changes. In audition mode an overlay
// covers it with the auditioned IR's name. It is also a drop target that loads into the selected slot.
//
// Parameter and snapshot notifications may come on other threads: they only raise a flag or post to
// the message thread.
class Info : public juce::Component,
             public IRDragAndDropTarget,
             public TarnelDigital::Snapshots::SnapshotStateProvider::Listener,
             public FileBrowserService::Listener,
             private juce::ValueTree::Listener,
             private juce::AudioProcessorValueTreeState::Listener,
             private juce::Timer
{
public:
    static constexpr int designWidth = 518;
    static constexpr int designHeight = 264;
    static constexpr int maxNameWidth = 393;
    // Far above a spectrum's 512 floats; a longer text is refused before it is decoded.
    static constexpr juce::int64 maxSpectrumBytes = 1 << 16;
    inline static const juce::Colour captionColour{0xffa5cfff};
    inline static const juce::Colour dimCaptionColour{0x59a5cfff};
    inline static const juce::Colour auditionTextColour{0xffcf5f2e};

    explicit Info(ApplicationState& state);
    ~Info() override;

    std::function<void(juce::File, juce::String)> onRevealInLibrary;
    std::function<bool(const juce::String&)> isIrVisibleInList;
    // The library files with a content digest, answered on the message thread (by default the
    // library service's lookup on its worker; tests replace it).
    std::function<void(const juce::String&, std::function<void(std::vector<IREntry>)>)> findLibraryEntries;
    // Shows a file in the desktop's file manager (set to the desktop's opener; tests replace it).
    std::function<void(const juce::File&)> revealFile;

    void update();
    void resized() override;
    void paint(juce::Graphics&) override {}
    void mouseDown(const juce::MouseEvent&) override {}

    void setInteractiveElementsEnabled(bool enabled);
    void updateEqBypassState();
    void repositionTrimHandles();
    void updateSpectrumFromState();
    void refreshAutoAlignDisable();
    // Whether a change of auto-align waits for the timer to take it up.
    bool isAutoAlignChangePending() const noexcept { return autoAlignChanged.load(); }
    void updateDragOverlayVisibility();
    void updateFilename();
    void flashIrName();
    void layoutAuditionNameRow();
    void updateAuditionRevealButton();
    // The IR name's context menu as it would open now.
    juce::PopupMenu makeNameMenu();

    void snapshotChanged(TarnelDigital::Snapshots::Snapshot current) override;
    void irListSnapshotChanged(std::shared_ptr<IRListSnapshot>) override {}
    void directorySnapshotChanged(std::shared_ptr<DirectorySnapshot>) override {}
    void infoSnapshotChanged(std::optional<IREntry> entry) override;

    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;

    // The spectrum levels a slot's "SpectrumData" text holds (a memory block's base-64 text): its whole
    // 32-bit floats, copied out (never read in place); empty for text that does not decode or fewer
    // than 4 bytes.
    static std::vector<float> decodeSpectrumBase(const juce::String& text);

    // Children, public for the main view's tests and the screenshots.
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> eqBackground, eqScreenSheen,
        auditionOverlay, dragOverlay, dragOverlayHover;
    juce::Label auditionTitleLabel, auditionNameLabel;
    RoundedOutlineButton auditionRevealButton;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> powerButton, phaseButton, removeButton,
        favouriteButton, eqBypassButton;
    HoverableLabel filename;
    StrippedKnob resonance{StrippedKnob::Style::midOnAlt}, delay{StrippedKnob::Style::midOnAlt};
    StrippedKnob eqFreqKnob{StrippedKnob::Style::midOnBipolar}, eqGainKnob{StrippedKnob::Style::midOnBipolar},
        eqQKnob{StrippedKnob::Style::midOnBipolar};
    juce::Label resonanceLabel, delayLabel, eqFreqLabel, eqGainLabel, eqQLabel;
    juce::Label eqFreqValueLabel, eqQValueLabel, eqGainValueLabel;
    std::unique_ptr<EQDisplay> eqDisplay;
    std::unique_ptr<EQTrimHandle> trimHandleLeft, trimHandleRight;

    int getSelectedEqBand() const noexcept { return selectedEqBand; }
    bool hasLibraryInfo() const noexcept { return hasLibraryEntry; }

private:
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    void makeSliderAttachments(int slot);
    void refreshNameRow();
    void layoutNameRow();
    void onAuditionChanged();
    void showNameMenu(const juce::MouseEvent& e);
    void showSlotIrInLibrary(const juce::String& contentHash, const juce::String& slotPath,
                             const juce::String& slotName);
    void setCaptionColours(bool eqUsable);
    bool isAuditionOn() const { return auditionMode.get(); }
    int currentSlot() const;

    ApplicationState& state;
    TarnelDigital::Snapshots::SnapshotStateProvider* snapshotProvider = nullptr;
    ValueWrapper<int> selectedSlot;
    ValueWrapper<bool> auditionMode;
    ValueWrapper<bool> fileDragActive;
    juce::String slotNameText;
    juce::ValueTree auditionInfoTree;

    int selectedEqBand = 0;
    juce::ValueTree slotInfoTree;
    juce::String infoContentHash, infoPathHash;
    bool hasLibraryEntry = false;
    juce::String lastSpectrumData;
    std::atomic<bool> autoAlignChanged{false};

    UI::Common::SharedContextPopupLookAndFeel contextLookAndFeel;
    juce::OwnedArray<SlotAwareButtonAttachment> buttonAttachments;
    juce::OwnedArray<SlotAwareSliderAttachment> sliderAttachments;

    JUCE_DECLARE_WEAK_REFERENCEABLE(Info)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Info)
};
