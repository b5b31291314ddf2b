// Renders the editor's main states to PNG files, for people to look at: run through
// scripts/screenshots.sh, which gives it a display server, a temporary home and the output folder.

#include "Processor/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "Support/XErrorHandler.h"
#include "UI/Dialogs/ConfirmDialog.h"
#include "UI/Dialogs/ErrorDialog.h"
#include "UI/MainComponent.h"
#include "UI/PluginEditor.h"

#include <cstdio>
#include <functional>

// JUCE's own message-queue pump (the one its modal loops use, which the product keeps disabled).
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
void pump(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    do
    {
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounter() < end);
}

bool save(juce::Component& component, const juce::File& file)
{
    // SVG images render on worker threads and arrive as posted messages: let them land.
    pump(700);
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    const bool written = out.openedOk() && png.writeImageToStream(image, out);
    std::printf("%s %s (%d x %d)\n", written ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8(),
                image.getWidth(), image.getHeight());
    return written;
}

struct Instance
{
    explicit Instance(bool freshStart)
    {
        if (!freshStart)
            processor.setupWizardDismissed = true;
        editor.reset(static_cast<PluginEditor*>(processor.createEditor()));
        editor->setSize(PluginEditor::designWidth, PluginEditor::designHeight);
        editor->addToDesktop(0);
        editor->setVisible(true);
        pump(200);
    }

    ~Instance()
    {
        editor.reset();
        pump(100);
    }

    ApplicationState& state() { return processor.getApplicationState(); }
    MainComponent& view() { return editor->getMainView(); }

    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    int failures = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        VARO::Test::installXErrorHandler();
        const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
        folder.createDirectory();
        const auto shot = [&](juce::Component& component, const char* name)
        {
            if (!save(component, folder.getChildFile(name)))
                ++failures;
        };

        {
            Instance first(true);
            shot(*first.editor, "01-fresh-start.png");
        }
        {
            Instance instance(false);
            shot(*instance.editor, "02-main-view.png");

            instance.view().showErrorDialog(
                "Error", "Could not load \"V30 Mix 57.wav\": the file holds no audio the plug-in can read.");
            shot(*instance.editor, "03-error-dialog.png");

            juce::String longText;
            for (int i = 1; i <= 40; ++i)
                longText << "Folder " << i << " of the library could not be read: permission denied. ";
            instance.view().showErrorDialog("Error", longText);
            shot(*instance.editor, "04-error-dialog-long-message.png");
            instance.view().getErrorDialog()->getCloseButton().triggerClick();
            pump(100);

            instance.view().showRemoveRootConfirmation("Cabinets 2024", [] {});
            shot(*instance.editor, "05-confirm-dialog.png");
            instance.view().getConfirmDialog()->getCancelButton().triggerClick();
            pump(100);

            instance.editor->showBurgerDropDownMenu();
            shot(*instance.editor, "06-burger-menu.png");
            instance.editor->hideBurgerDropDownMenu();

            const std::pair<juce::Identifier, const char*> popups[] = {
                {ApplicationState::ShowSettingsPopupId, "07-settings-popup.png"},
                {ApplicationState::ShowAboutPageId, "08-about-page.png"},
                {ApplicationState::ShowStoreOverlayId, "09-store-overlay.png"},
            };
            for (const auto& [flag, name] : popups)
            {
                instance.state().getRuntime().setProperty(flag, true, nullptr);
                shot(*instance.editor, name);
                instance.state().getRuntime().setProperty(flag, false, nullptr);
                pump(50);
            }

            if (auto* enabled = instance.state().getParameterState().getParameter("enabled"))
            {
                enabled->setValueNotifyingHost(0.0f);
                pump(100);
                shot(*instance.editor, "11-bypassed.png");
                enabled->setValueNotifyingHost(1.0f);
            }

            {
                // The footer with signal: a stereo instance, input near -6 dBFS, output clipping.
                // The processor publishes the channel flags from its layout.
                auto runtime = instance.state().getRuntime();
                instance.processor.setPlayConfigDetails(2, 2, 48000.0, 512);
                instance.processor.prepareToPlay(48000.0, 512);
                runtime.setProperty(ApplicationState::RoutingIsStereoId, true, nullptr);
                auto& footer = instance.view().getFooter();
                const auto keptSource = footer.meterSource;
                footer.meterSource = []
                {
                    return Footer::MeterData{0.5f, 0.35f, 1.05f, 0.8f, false, true};
                };
                pump(300);
                shot(*instance.editor, "15-footer-with-signal.png");
                shot(footer, "16-footer-stereo.png");

                // A mono-input instance with a stereo output, and the standalone's muted-input pill.
                instance.processor.setPlayConfigDetails(1, 2, 48000.0, 512);
                instance.processor.prepareToPlay(48000.0, 512);
                juce::Value muted(true);
                footer.getInputMuteIndicator().bindTo(muted);
                pump(300);
                shot(footer, "17-footer-mono-instance-input-muted.png");
                footer.getInputMuteIndicator().bindTo(juce::Value(false));
                footer.meterSource = keptSource;
                instance.processor.releaseResources();
            }

            instance.editor->setSize(630, 414);
            shot(*instance.editor, "12-scaled-0.5.png");
            instance.editor->setSize(1890, 1242);
            shot(*instance.editor, "13-scaled-1.5.png");
        }
        {
            // The pentagon: five IRs loaded (by name, as the views see them), the marker between
            // three slots, then a desktop file dragged over corner III.
            Instance instance(false);
            auto& state = instance.state();
            for (int i = 0; i < 5; ++i)
            {
                state.getSlot(i).getInfo().setProperty(ImpulseState::NameId, "Cab " + juce::String(i + 1),
                                                       nullptr);
                state.getSlot(i).getEnabledParam()->setValueNotifyingHost(1.0f);
            }
            state.selectedImpulse().setValue(2, nullptr);
            pump(150);
            state.getMixerState().setMarker({0.45f, 0.3f});
            pump(150);
            shot(*instance.editor, "18-pentagon-five-irs.png");
            auto& pentagram = instance.view().getPentagramHolder().pentagram;
            const juce::StringArray files{"/tmp/Desk Cab.wav"};
            const auto at = pentagram.slotComponents[2]->getBounds().getCentre();
            pentagram.fileDragEnter(files, at.x, at.y);
            pump(100);
            shot(*instance.editor, "19-pentagon-drag-over-target.png");
            pentagram.fileDragExit(files);
        }
        {
            // The header: the preset menu open over a factory preset, snapshot B selected with an
            // edit waiting to be undone, then audition mode on.
            Instance instance(false);
            auto& header = instance.view().getHeader();
            header.getPresetMenu().handleMenuResult(12);
            pump(300);
            // A menu closes at once while no window of the process has had the focus.
            instance.editor->toFront(true);
            pump(100);
            header.getPresetMenu().showMenu();
            pump(300);
            shot(*instance.editor, "20-header-preset-menu-open.png");
            juce::PopupMenu::dismissAllActiveMenus();
            pump(200);
            instance.processor.getSnapshotManager()->setSnapshot(TarnelDigital::Snapshots::Snapshot::B);
            pump(300);
            shot(*instance.editor, "21-header-snapshot-b.png");
            instance.state().getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);
            pump(400);
            shot(*instance.editor, "22-header-audition-on.png");
        }
        {
            // The maker's settings windows, as the standalone application shows them.
            Instance instance(false);
            instance.editor->openPreferencesWindow();
            shot(*instance.editor, "14-maker-preferences-window.png");
        }
    }
    return failures == 0 ? 0 : 1;
}
