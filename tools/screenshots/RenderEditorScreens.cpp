// Renders the editor's main states to PNG files, for people to look at: run through
// scripts/screenshots.sh, which gives it a display server, a temporary home and the output folder.

#include "Dsp/Calibration/LevelCalibrationProcessor.h"
#include "Dsp/Export/ExportRenderer.h"
#include "IR/ContentHash.h"
#include "Plugin/Bouncer.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "State/ParamIds.h"
#include "State/PentagramHelper.h"
#include "Support/FakeAudioDevice.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/SyntheticMouse.h"
#include "Support/XErrorHandler.h"
#include "UI/About/AboutPage.h"
#include "UI/Common/FolderAddHelper.h"
#include "UI/Dialogs/ConfirmDialog.h"
#include "UI/Dialogs/ErrorDialog.h"
#include "UI/Info/Info.h"
#include "UI/LibrarySection/LibrarySection.h"
#include "UI/MainComponent.h"
#include "UI/PluginEditor.h"
#include "UI/Search/Search.h"
#include "UI/Settings/AudioSettingsSection.h"
#include "UI/Settings/ExportDialog.h"
#include "UI/Settings/RecordingTakeFlow.h"
#include "UI/Settings/SettingsPopup.h"
#include "UI/Setup/SetupWizard.h"
#include "UI/SpeakerDynamics/SpeakerDynamics.h"
#include "UI/Store/StoreOverlay.h"

#include <atomic>
#include <cstdio>
#include <functional>

// The standalone window's header needs the audio utilities first.
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib names an event type KeyPress, which would replace JUCE's class of that name below.
#undef KeyPress

// JUCE's own message-queue pump (the one its modal loops use, which the product keeps disabled).
namespace juce
{
// Drives the plug-in's real editor through a fixed series of states on the message thread and
// writes a PNG of each into the folder named on the command line. The program builds a new
// processor and editor for each group of pictures, changes them through their properties,
// parameters and buttons, and pumps the message loop by hand so that posted updates and worker
// results land before a snapshot. Snapshots are painted from the component tree, except the store
// page, which is read back from the X server. State carries over between pictures of one group, so
// their order matters. Failed pictures add to one counter that decides the exit status.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
// Dispatches messages for about the given time. The body runs before the clock is tested, so even
// zero milliseconds handles one waiting message, and a slow message handler can make the call last
// longer than asked. Timers, async updates and posted callbacks make progress in this program only
// while this runs.
void pump(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    do
    {
        // Passing true makes the call return at once when the queue is empty, and the
        // one-millisecond sleep then keeps the loop from spinning at full load. While messages are
        // waiting there is no sleep, so a backlog drains quickly.
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounter() < end);
}

// Paints a component into a PNG and returns whether it was written. Pass false for settle when the
// state to be shown is short-lived, such as a flash or a running count, because the wait would let
// it pass before the picture is taken.
bool save(juce::Component& component, const juce::File& file, bool settle = true)
{
    // SVG images render on worker threads and arrive as posted messages: let them land.
    if (settle)
        pump(700);
    // The component paints itself into the image at scale 1, clipped to its own bounds, so the PNG
    // has exactly the component's size in pixels and does not depend on what covers the window.
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    // A FileOutputStream on an existing file writes at its end. Without this delete, a second run
    // into the same folder would add the new PNG behind the old one and viewers would go on
    // showing the old picture.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    // The stream is tested first, so the encoder does not run when the file could not be opened,
    // for instance because the folder is missing or read-only.
    const bool written = out.openedOk() && png.writeImageToStream(image, out);
    std::printf("%s %s (%d x %d)\n", written ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8(),
                image.getWidth(), image.getHeight());
    return written;
}

// What the display shows of a window, its child windows included (the store's web view is another
// program's window embedded in the editor's, which a component snapshot cannot see).
bool saveScreenOf(juce::Component& component, const juce::File& file)
{
    // The peer belongs to the top-level window that holds the component, and the grab starts at
    // that window's corner. The component passed in should therefore be the one placed on the
    // desktop, as the editor is. Without a peer the function reports a failure.
    auto* peer = component.getPeer();
    // A connection of its own, separate from the one JUCE holds, so it can be opened and closed
    // here without touching JUCE's event handling.
    Display* display = XOpenDisplay(nullptr);
    bool written = false;
    if (peer != nullptr && display != nullptr)
    {
        const auto window = reinterpret_cast<Window>(peer->getNativeHandle());
        const auto area = component.getLocalBounds();
        // The server hands back the pixels as displayed, for the whole area in one call. A null
        // result leaves the written flag false, and the caller counts that as a failed picture.
        if (XImage* grabbed = XGetImage(display, window, 0, 0, static_cast<unsigned>(area.getWidth()),
                                        static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap))
        {
            juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, so a
                    // pixel of 0x1e2230 becomes red 0x1e, green 0x22 and blue 0x30. Bits above 23
                    // are dropped. A display with another channel layout would need other shifts.
                    const auto pixel = XGetPixel(grabbed, x, y);
                    image.setPixelAt(x, y,
                                     juce::Colour(static_cast<juce::uint8>((pixel >> 16) & 0xff),
                                                  static_cast<juce::uint8>((pixel >> 8) & 0xff),
                                                  static_cast<juce::uint8>(pixel & 0xff)));
                }
            // Frees the pixel data together with the structure, so it has to come after the
            // copying loop. The encoder below works from the JUCE image alone.
            XDestroyImage(grabbed);
            file.deleteFile();
            juce::FileOutputStream out(file);
            written = out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
        }
    }
    // Reached on each path, including a missing peer and a failed grab, so a connection that was
    // opened is closed again.
    if (display != nullptr)
        XCloseDisplay(display);
    std::printf("%s %s (screen)\n", written ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8());
    return written;
}

// Runs the message loop until the condition holds, for at most the given time.
bool pumpUntil(const std::function<bool()>& condition, int milliseconds)
{
    // The condition is tested before the clock, so one that already holds returns true without
    // pumping, and one that becomes true during the last pump still counts. After that it is
    // tested about every 20 ms. The condition runs on the message thread and may read components
    // directly.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump(20);
    }
    return true;
}

// A store page in the style of the maker's: product cards, marked when a library folder matches.
const char* const storeFixturePage =
    R"PAGE(<!doctype html><html><head><meta charset="utf-8"><style>
body { margin: 0; background: #12151c; color: #c8d3ea; font-family: Montserrat, "DejaVu Sans", sans-serif; }
header { padding: 22px 28px 8px; }
h1 { margin: 0; font-size: 22px; color: #fff; font-weight: 600; }
p.sub { margin: 6px 0 0; color: #8090b0; font-size: 13px; }
.grid { display: grid; grid-template-columns: repeat(3, 1fr); gap: 18px; padding: 18px 28px; }
.card { background: linear-gradient(#1e2230, #1a1e26); border: 1px solid #2a2e38; border-radius: 10px; padding: 14px; }
.art { height: 150px; border-radius: 6px; background: radial-gradient(circle at 30% 30%, #3e5a91, #1d253f); position: relative; }
.art span { position: absolute; left: 14px; bottom: 10px; font-size: 30px; font-weight: 700; color: rgba(255,255,255,0.85); }
.name { margin-top: 12px; font-size: 15px; color: #fff; }
.meta { font-size: 12px; color: #8090b0; margin-top: 4px; }
.row { display: flex; justify-content: space-between; align-items: center; margin-top: 12px; }
.price { color: #a6b7d7; font-size: 14px; }
.buy { background: #f36917; color: #fff; border-radius: 14px; padding: 6px 14px; font-size: 12px; }
.owned { background: #2a4060; color: #80dbfa; border-radius: 14px; padding: 6px 14px; font-size: 12px; }
</style></head><body><header><h1>VARO Studio IR Packs</h1>
<p class="sub">Cabinet impulse responses by Tarnel Digital. Packs you have installed are marked.</p></header>
<div class="grid" id="grid"></div>
<script>
var NOTIFICATION_VERSION = 3;
var MIN_SUPPORTED_VERSION = "1.0.0";
var PRODUCT_FOLDER_MAP = [
  { productId: "mesa-v30", productName: "Mesa V30 Collection", folderKeywords: ["mesa"], imageUrl: "" },
  { productId: "vintage-30", productName: "Vintage 30 Room", folderKeywords: ["vintage"], imageUrl: "" },
  { productId: "greenback", productName: "Greenback 4x12", folderKeywords: ["greenback"], imageUrl: "" },
  { productId: "alnico-blue", productName: "Alnico Blue 2x12", folderKeywords: ["alnico"], imageUrl: "" },
  { productId: "bass-810", productName: "Bass 8x10 Studio", folderKeywords: ["bass"], imageUrl: "" },
  { productId: "demo", productName: "Tarnel Digital Demo IR Pack", folderKeywords: ["demo ir pack"], imageUrl: "" }
];
async function build() {
  var folders = [];
  try { folders = await window.__VARO__.getInstalledFolders(); } catch (e) { folders = window.__VARO_FOLDERS__ || []; }
  var lower = folders.map(function (f) { return String(f).toLowerCase(); });
  var grid = document.getElementById("grid");
  PRODUCT_FOLDER_MAP.forEach(function (p, i) {
    var owned = lower.some(function (f) { return p.folderKeywords.some(function (k) { return f.indexOf(k) >= 0; }); });
    var card = document.createElement("div");
    card.className = "card";
    card.innerHTML = '<div class="art" style="filter: hue-rotate(' + (i * 40) + 'deg)" >
    <span>' + p.productName.split(" ")[0] + '</span></div><div class="name"></div><div class="meta">' +
        (24 + i * 12) + ' IRs &middot; 48 kHz</div>' + '<div class="row"><span class="price">' +
        (owned ? "In your library" : "$" + (19 + i * 5)) + '</span><span class="' +
        (owned ? "owned" : "buy") + '">' + (owned ? "Installed" : "Add to cart") + '</span></div>';
card.querySelector(".name").textContent = p.productName;
grid.appendChild(card);
});
await window.__VARO__.pageInitialized();
}
build();
</script></body></html>)PAGE";

// Lets the speaker panel's displays receive their frames for the size they show at now.
void waitForSpeakerFrames(MainComponent& view)
{
    auto& panel = view.getSpeakerPanel();
    // Up to 600 rounds of 10 ms, so about six seconds. The three displays must be up to date in
    // the same round. On a timeout a line is printed and the program goes on, so the next picture
    // is still taken, with whatever frames are there.
    for (int wait = 0; wait < 600; ++wait)
    {
        if (panel.getNumberDisplay().getResampler().isUpToDate() &&
            panel.getMeter().getResampler().isUpToDate() &&
            panel.getSpeakerAnimation().getResampler().isUpToDate())
            return;
        pump(10);
    }
    std::printf("the speaker panel's frames did not arrive\n");
}

// A cabinet-like impulse response: a sharp onset, a few early reflections and a decaying tail
// coloured by a resonance that differs per slot, written as a 24-bit WAV file.
void writeCabinetIr(const juce::File& file, int variant)
{
    // The buffer of 4096 samples lasts about 85 ms at this rate. The parent folder must exist
    // before the call, and the callers create it.
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> ir(1, 4096);
    ir.clear();
    // The seed depends on the variant alone, so each run writes the same samples and the spectra
    // in the pictures stay comparable from run to run.
    juce::Random random(31 + variant);
    // Variants 0 to 4 give 90, 125, 160, 195 and 230 Hz here, and decay times from 0.9 to 1.9 ms
    // below, so the five slots show visibly different curves.
    const auto resonance = 90.0 + 35.0 * variant;
    const auto decay = 0.0009 + 0.00025 * variant;
    double low = 0.0;
    for (int i = 0; i < ir.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        const auto noise = random.nextFloat() * 2.0 - 1.0;
        // A one-pole low-pass: the value moves 8 % of the way towards the noise at each sample.
        // With a steady input of 1 it would go 0.08, then 0.1536, and so on, which takes the fast
        // changes out of the noise.
        low += 0.08 * (noise - low); // darker tail
        const auto body =
            std::sin(2.0 * juce::MathConstants<double>::pi * resonance * t) * std::exp(-t / 0.012);
        // Mixes filtered and raw noise and lets both die away. For variant 0 the tail falls to 1/e
        // after about 43 samples, while the resonance in the body needs 576, so the end of the
        // file is mostly the resonance.
        const auto tail = (0.6 * low + 0.4 * noise) * std::exp(-t / decay);
        ir.setSample(0, i, static_cast<float>(0.5 * tail + 0.25 * body));
    }
    // These three lines overwrite samples the loop has filled, so they must follow it. For variant
    // 4 the reflections land at 37 + 36 = 73 and 111 + 52 = 163, far inside the buffer. A much
    // larger variant would have to be checked against its length.
    ir.setSample(0, 0, 0.9f);
    ir.setSample(0, 37 + 9 * variant, -0.35f);
    ir.setSample(0, 111 + 13 * variant, 0.2f);
    // The output stream would otherwise append to a file left by an earlier run.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the released stream. Its destructor at the end of the function
    // completes the header and closes the file, so callers can load the file as soon as this
    // returns. Without a writer no samples are written and nothing is reported.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(file.createOutputStream().release(), rate, 1, 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer(ir, 0, ir.getNumSamples());
}

// The export's real mix, held up after a given number of blocks until released, so that a render
// can be shown half done.
class HeldMix : public SlotMix
{
public:
    // Takes ownership of the wrapped mix but keeps only a reference to the flag, so the flag must
    // outlive the render. The count must be at least 1: with 1 the very first block is held, and
    // the caller clamps its figure to that.
    HeldMix(std::unique_ptr<SlotMix> mixToWrap, int blocksBeforeHold, const std::atomic<bool>& releaseFlag)
        : mix(std::move(mixToWrap))
        , blocksLeft(blocksBeforeHold)
        , released(releaseFlag)
    {
    }

    void prepare(double rate, int block, int channels) override { mix->prepare(rate, block, channels); }
    void process(juce::AudioBuffer<float>& buffer) noexcept override
    {
        // The count passes zero on a single call. With 3, two blocks go through, the third waits
        // before it is mixed, and after the release the rest run freely because the count is
        // negative by then. The rendering thread sleeps here, so the flag has to be set from
        // another thread.
        if (--blocksLeft == 0)
            while (!released.load())
                juce::Thread::sleep(5);
        mix->process(buffer);
    }
    // The other calls go straight to the wrapped mix, so a held render produces the same audio as
    // one without the hold and differs only in timing.
    bool installPendingIRs(int timeoutMs) override { return mix->installPendingIRs(timeoutMs); }

private:
    std::unique_ptr<SlotMix> mix;
    int blocksLeft;
    const std::atomic<bool>& released;
};

// A processor with its editor open in a window, made afresh for each group of pictures so that
// changes in one group's components do not show in the next. It lives in a block of its own in
// main and is torn down before the next one is built.
struct Instance
{
    // With freshStart the dismissed flag stays as the processor set it, which lets the first-run
    // wizard appear. Otherwise the flag is set here, before the editor exists, so that the wizard
    // is out of the way by the time the view is built.
    explicit Instance(bool freshStart)
    {
        if (!freshStart)
            processor.setupWizardDismissed = true;
        // The caller owns the returned editor, hence the unique_ptr. The cast relies on this
        // processor creating a PluginEditor and is not checked at run time.
        editor.reset(static_cast<PluginEditor*>(processor.createEditor()));
        editor->setSize(PluginEditor::designWidth, PluginEditor::designHeight);
        // Style flags of 0 give a bare window without a title bar. Being on the desktop gives the
        // editor a native peer, which the simulated mouse moves and the screen grab need.
        editor->addToDesktop(0);
        editor->setVisible(true);
        pump(200);
    }

    ~Instance()
    {
        // The editor goes first because it works on the processor. The pump afterwards delivers
        // messages the editor left in the queue while the processor is still alive.
        editor.reset();
        pump(100);
    }

    ApplicationState& state() { return processor.getApplicationState(); }
    MainComponent& view() { return editor->getMainView(); }

    // Declared before the editor on purpose: members are destroyed in reverse order, so the
    // processor would outlive the editor even without the explicit reset.
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;
};
} // namespace

int main(int argc, char** argv)
{
    // A missing argument gives exit status 2, apart from the 1 that stands for failed pictures, so
    // a calling script can tell the two cases apart.
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    // Declared outside the inner block because it is read after that block has ended and JUCE has
    // shut down.
    int failures = 0;
    {
        // Must come before any other JUCE object here and is destroyed last. The block around it
        // makes sure that each window and processor is gone before JUCE's GUI side closes.
        juce::ScopedJuceInitialiser_GUI juce;
        VARO::Test::installXErrorHandler();
        // A relative argument is resolved against the current directory, and an absolute one is
        // taken as it stands.
        const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
        folder.createDirectory();
        // Saves under the output folder and counts a failure without stopping, so one bad picture
        // does not cost the rest of the run.
        const auto shot = [&](juce::Component& component, const char* name, bool settle = true)
        {
            if (!save(component, folder.getChildFile(name), settle))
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

            // Forty numbered sentences make a message of about 2,500 characters, enough to show
            // how the dialog deals with text that cannot fit on a few lines.
            juce::String longText;
            for (int i = 1; i <= 40; ++i)
                longText << "Folder " << i << " of the library could not be read: permission denied. ";
            instance.view().showErrorDialog("Error", longText);
            shot(*instance.editor, "04-error-dialog-long-message.png");
            // The dialog is closed through its own button, so its normal closing path runs, and
            // the pump lets that finish before the next dialog is opened over the same view.
            instance.view().getErrorDialog()->getCloseButton().triggerClick();
            pump(100);

            // The confirm action is empty and the picture is followed by Cancel, so no library
            // folder is touched.
            instance.view().showRemoveRootConfirmation("Cabinets 2024", [] {});
            shot(*instance.editor, "05-confirm-dialog.png");
            instance.view().getConfirmDialog()->getCancelButton().triggerClick();
            pump(100);

            instance.editor->showBurgerDropDownMenu();
            shot(*instance.editor, "06-burger-menu.png");
            instance.editor->hideBurgerDropDownMenu();

            // Each of these popups is opened and closed by a flag in the runtime state, so the
            // table needs only the flag and the file name. A further popup that works this way can
            // be added as one more row.
            const std::pair<juce::Identifier, const char*> popups[] = {
                {ApplicationState::ShowSettingsPopupId, "07-settings-popup.png"},
                {ApplicationState::ShowAboutPageId, "08-about-page.png"},
                {ApplicationState::ShowStoreOverlayId, "09-store-overlay.png"},
            };
            for (const auto& [flag, name] : popups)
            {
                // The flag is cleared again after each picture so that the popups do not pile up.
                // The null undo manager keeps the change out of the undo history.
                instance.state().getRuntime().setProperty(flag, true, nullptr);
                shot(*instance.editor, name);
                instance.state().getRuntime().setProperty(flag, false, nullptr);
                pump(50);
            }

            {
                // The export dialog: as it opens, with a device chosen, while the save chooser is
                // open and while the blend renders.
                auto& state = instance.state();
                // Gives the processor a sample rate and block size, as a host would, before the
                // dialog opens. No audio is run for the export pictures.
                instance.processor.setRateAndBufferSizeDetails(48000.0, 512);
                state.getRuntime().setProperty(ApplicationState::ShowExportDialogId, true, nullptr);
                shot(*instance.editor, "10-export-dialog.png");
                auto* dialog = instance.view().getExportDialog();
                if (dialog != nullptr)
                {
                    dialog->getDeviceList().setSelectedId(6, juce::sendNotificationSync); // Kemper Profiler
                    shot(*instance.editor, "10b-export-dialog-device-preset.png");

                    // Holds the dialog's callback instead of answering it. The export therefore
                    // stays at the point where a file is being chosen until the callback is called
                    // with the target below, which leaves time for the picture.
                    std::function<void(const juce::File&)> answerChooser;
                    state.getExportControl().chooseFile =
                        [&answerChooser](const juce::File&, std::function<void(const juce::File&)> onChosen)
                    {
                        answerChooser = std::move(onChosen);
                    };
                    // Both the chooser and the mix factory keep references to locals of this
                    // block, so the export has to be finished before the block is left. The wait
                    // for the idle stage further down serves that.
                    std::atomic<bool> released{false};
                    state.getExportControl().makeBouncer = [&state, &released]
                    {
                        auto bouncer = std::make_unique<Bouncer>(state);
                        // Works out the hold point in blocks: settling plus rendered samples,
                        // divided by the block size, times 0.6. A total of 96,000 samples in
                        // blocks of 512 gives 187.5 blocks, and 0.6 of that, cut to a whole
                        // number, is 112.
                        bouncer->mixFactory = [&released](const ExportSource& source, double rate, int block)
                        {
                            // Held a little past half of the settling and rendering blocks.
                            const auto blocks = static_cast<int>(
                                (ExportRenderer::settleSeconds * rate +
                                 ExportRenderer::renderLength(source, static_cast<int>(rate), -1)) /
                                block * 0.6);
                            // The real offline mix is wrapped rather than replaced, so the file
                            // written is a true export. The lower limit of 1 matters for very
                            // short renders, where the figure could round down to 0 and the mix
                            // would not be held at all.
                            return std::make_unique<HeldMix>(
                                ExportRenderer::makeOfflineMix(source, rate, block), juce::jmax(1, blocks),
                                released);
                        };
                        return bouncer;
                    };
                    dialog->getExportButton().triggerClick();
                    pump(200);
                    shot(*instance.editor, "10c-export-dialog-choosing-file.png");

                    const auto target = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                            .getChildFile("VARO screenshot export")
                                            .getChildFile("Kemper V30 Blend.wav");
                    // The export writes into this folder, so it is created before the target is
                    // handed over.
                    target.getParentDirectory().createDirectory();
                    // The callback is empty if the button did not lead to the chooser, and calling
                    // an empty std::function would throw.
                    if (answerChooser)
                        answerChooser(target);
                    // Waits at most 200 rounds of 20 ms, about four seconds. The 0.4 lies below
                    // the 0.6 of the blocks at which the mix is held, so the loop can end before
                    // the hold, and the settling time of the picture lets the render run on up to
                    // it.
                    for (int wait = 0; wait < 200 && instance.state().getExportControl().getProgress() < 0.4f;
                         ++wait)
                        pump(20);
                    shot(*instance.editor, "10d-export-dialog-rendering.png");
                    // Lets the held thread go on, then waits up to about ten seconds for the
                    // export to return to idle. Without the release the render would stay in its
                    // sleep loop.
                    released = true;
                    for (int wait = 0;
                         wait < 500 && state.getExportControl().getStage() != ExportControl::Stage::idle;
                         ++wait)
                        pump(20);
                    pump(200);
                    // Printed for the person reading the log. It does not change the failure
                    // count. The file has done its work by then, so its folder is removed.
                    std::printf("export written: %s\n", target.existsAsFile() ? "yes" : "NO");
                    target.getParentDirectory().deleteRecursively();
                }
                state.getRuntime().setProperty(ApplicationState::ShowExportDialogId, false, nullptr);
                pump(50);
            }

            if (auto* enabled = instance.state().getParameterState().getParameter("enabled"))
            {
                // Host-facing values run from 0 to 1, so 0 is off and 1 is on. It is switched on
                // again after the picture because the same instance is used for the footer and the
                // scaled views.
                enabled->setValueNotifyingHost(0.0f);
                pump(100);
                shot(*instance.editor, "11-bypassed.png");
                enabled->setValueNotifyingHost(1.0f);
            }

            {
                // The footer with signal: a stereo instance, input near -6 dBFS, output clipping.
                // The processor publishes the channel flags from its layout.
                auto runtime = instance.state().getRuntime();
                // The layout is set before preparing, since the processor takes its channel flags
                // from the layout. The routing flag set after that is a separate choice.
                instance.processor.setPlayConfigDetails(2, 2, 48000.0, 512);
                instance.processor.prepareToPlay(48000.0, 512);
                runtime.setProperty(ApplicationState::RoutingIsStereoId, true, nullptr);
                auto& footer = instance.view().getFooter();
                // The footer reads its levels through this function. It is swapped for fixed
                // readings so that the picture does not depend on audio or timing, and the kept
                // one is put back at the end of the block.
                const auto keptSource = footer.meterSource;
                footer.meterSource = []
                {
                    // Linear levels: 0.5 is about -6 dBFS, and 1.05 is about +0.4 dB, just over
                    // full scale.
                    return Footer::MeterData{0.5f, 0.35f, 1.05f, 0.8f, false, true};
                };
                pump(300);
                shot(*instance.editor, "15-footer-with-signal.png");
                shot(footer, "16-footer-stereo.png");

                // A mono-input instance with a stereo output, and the standalone's muted-input pill.
                instance.processor.setPlayConfigDetails(1, 2, 48000.0, 512);
                // Prepared again because the channel layout has changed since the last call. The
                // next picture would otherwise show the flags of the stereo layout.
                instance.processor.prepareToPlay(48000.0, 512);
                // The indicator normally follows a setting of the standalone application. Here it
                // is bound to a value that is simply true, and afterwards to one that is false, so
                // the pill goes away again.
                juce::Value muted(true);
                footer.getInputMuteIndicator().bindTo(muted);
                pump(300);
                shot(footer, "17-footer-mono-instance-input-muted.png");
                footer.getInputMuteIndicator().bindTo(juce::Value(false));
                footer.meterSource = keptSource;
                instance.processor.releaseResources();
            }

            // 630 x 414 and 1890 x 1242 have the same proportions, half and one and a half times
            // 1260 x 828. The wait follows each resize because the speaker panel needs new frames
            // for the new size.
            instance.editor->setSize(630, 414);
            waitForSpeakerFrames(instance.view());
            shot(*instance.editor, "12-scaled-0.5.png");
            instance.editor->setSize(1890, 1242);
            waitForSpeakerFrames(instance.view());
            shot(*instance.editor, "13-scaled-1.5.png");
        }
        {
            // The pentagon: five IRs loaded from files (so the inspector shows the selected one's
            // spectrum), the marker between three slots, then a desktop file dragged over corner III.
            Instance instance(false);
            auto& state = instance.state();
            const auto irFolder =
                juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("VARO screenshot IRs");
            irFolder.createDirectory();
            const char* names[] = {"V30 Mix 57 Cap Edge", "Greenback R121 Blend", "Creamback 4x12 SM57",
                                   "Alnico Blue Room", "G12H Fredman"};
            // The index picks the file name, the sound variant and the slot alike, so slot 0 holds
            // the first name with variant 0, and so on up to slot 4.
            for (int i = 0; i < 5; ++i)
            {
                const auto file = irFolder.getChildFile(juce::String(names[i]) + ".wav");
                writeCabinetIr(file, i);
                // An entry carries the name, the full path and a hash of that same path. The hash
                // must be made from exactly the string stored as the path, so both use
                // getFullPathName.
                juce::ValueTree entry(IRPropertyIds::EntryId);
                entry.setProperty(IRPropertyIds::NameId, file.getFileName(), nullptr);
                entry.setProperty(IRPropertyIds::FilepathId, file.getFullPathName(), nullptr);
                entry.setProperty(IRPropertyIds::FilepathHashId,
                                  ContentHash::hashPath(file.getFullPathName()), nullptr);
                // The call returns an error text, and an empty one means success. A failure is
                // printed and the loop goes on, so the picture would show a slot without its IR.
                if (const auto error = state.loadImpulseEntry(entry, i); error.isNotEmpty())
                    std::printf("could not load %s: %s\n", names[i], error.toRawUTF8());
                state.getSlot(i).getEnabledParam()->setValueNotifyingHost(1.0f);
            }
            // Slots count from zero, so 2 is the third one. The EQ values and the dragged file
            // below use the same index, which keeps the inspector and the drop target on one slot.
            state.selectedImpulse().setValue(2, nullptr);
            pump(150);
            // The marker in the middle of slots II, III and IV: those three carry the blend.
            const auto& c = PentagramHelper::corners;
            // The mean of three corners is the centre of their triangle, at the same distance from
            // none in particular but inside all three slots' reach, while the first and fifth
            // corners lie further off.
            state.getMixerState().setMarker((c[1] + c[2] + c[3]) / 3.0f);

            // Slot III's EQ shaped: a low cut-ish shelf, a notch, a presence lift, the trim down 3 dB.
            const std::pair<const juce::ParameterID*, float> eq[] = {
                {&ParamIds::eqBand1Gain, -4.0f}, {&ParamIds::eqBand2Freq, 350.0f},
                {&ParamIds::eqBand2Gain, 3.0f},  {&ParamIds::eqBand3Freq, 900.0f},
                {&ParamIds::eqBand3Q, 3.0f},     {&ParamIds::eqBand3Gain, -7.5f},
                {&ParamIds::eqBand4Gain, 4.5f},  {&ParamIds::eqBand5Gain, -6.0f},
                {&ParamIds::eqTrim, -3.0f}};
            // The table holds real units such as decibels and hertz, while the host-facing setter
            // expects 0 to 1, so each value goes through the parameter's own range first. The id
            // is built for slot index 2, and an id that is not found is skipped.
            for (const auto& [id, value] : eq)
                if (auto* parameter = state.getParameterState().getParameter(ParamIds::getParamId(2, *id)))
                    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
            auto& inspector = instance.view().getInspector();
            // Builds the callback the display uses for choosing a band and calls it at once, which
            // selects the band as a click would without needing a mouse position.
            inspector.eqDisplay->makeBandSelectCallback(2)();
            // The spectra are worked out off the message thread.
            for (int wait = 0; wait < 100 && inspector.eqDisplay->getSpectrumImage().isNull(); ++wait)
                pump(50);
            pump(150);
            shot(*instance.editor, "18-pentagon-five-irs.png");
            shot(inspector, "20-inspector-eq-and-spectrum.png");

            auto& pentagram = instance.view().getPentagramHolder().pentagram;
            // Only a path for the drag to carry. The drag enters and leaves again without a drop,
            // so the file is not loaded and need not exist.
            const juce::StringArray files{"/tmp/Desk Cab.wav"};
            // The centre of the third slot's component, so the hover lands clearly on that slot
            // and not between two.
            const auto at = pentagram.slotComponents[2]->getBounds().getCentre();
            pentagram.fileDragEnter(files, at.x, at.y);
            pump(100);
            shot(*instance.editor, "19-pentagon-drag-over-target.png");
            // Ends the simulated drag. Without it the drop highlight would stay on in the audition
            // pictures below.
            pentagram.fileDragExit(files);

            // Audition: the inspector names the auditioned IR under its overlay.
            juce::ValueTree entry(IRPropertyIds::EntryId);
            const auto auditioned = irFolder.getChildFile("Alnico Blue Room.wav");
            entry.setProperty(IRPropertyIds::NameId, auditioned.getFileName(), nullptr);
            entry.setProperty(IRPropertyIds::FilepathId, auditioned.getFullPathName(), nullptr);
            entry.setProperty(IRPropertyIds::FilepathHashId,
                              ContentHash::hashPath(auditioned.getFullPathName()), nullptr);
            // Uses the same loading call as the five slots, with the audition index. It comes
            // before the mode is switched on, so that the overlay has an IR to name when it
            // appears.
            state.loadImpulseEntry(entry, ImpulseState::auditionSlotIndex);
            state.getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);
            pump(200);
            shot(*instance.editor, "21-audition-mode.png");
            shot(inspector, "22-inspector-audition.png");
            state.getRuntime().setProperty(ApplicationState::AuditionId, false, nullptr);
            // The files stay until the last picture of this group, since the slots and the
            // audition were loaded from them.
            irFolder.deleteRecursively();
        }
        {
            // The header: the preset menu open over a factory preset, snapshot B selected with an
            // edit waiting to be undone, then audition mode on.
            Instance instance(false);
            auto& header = instance.view().getHeader();
            // Hands the menu's result handler an item id directly, which loads a preset without
            // opening the menu. The menu is then opened for the picture with that preset already
            // current.
            header.getPresetMenu().handleMenuResult(12);
            pump(300);
            // A menu closes at once while no window of the process has had the focus.
            instance.editor->toFront(true);
            pump(100);
            header.getPresetMenu().showMenu();
            pump(300);
            shot(*instance.editor, "23-header-preset-menu-open.png");
            // The open menu is closed before the snapshot changes, so that it does not cover the
            // next pictures.
            juce::PopupMenu::dismissAllActiveMenus();
            pump(200);
            instance.processor.getSnapshotManager()->setSnapshot(TarnelDigital::Snapshots::Snapshot::B);
            pump(300);
            shot(*instance.editor, "24-header-snapshot-b.png");
            // Snapshot B is still selected at this point, so the last header picture shows
            // audition mode on top of it.
            instance.state().getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);
            pump(400);
            shot(*instance.editor, "25-header-audition-on.png");
        }
        {
            // The speaker-dynamics panel: idle, calibrating (waiting for audio, listening with its bar),
            // the completion flash and its rest, with signal in both modes, and switched off.
            Instance instance(false);
            auto& processor = instance.processor;
            auto& state = instance.state();
            auto& panel = instance.view().getSpeakerPanel();
            processor.setPlayConfigDetails(2, 2, 48000.0, 512);
            processor.prepareToPlay(48000.0, 512);
            // A single sample of 1.0 is a unit impulse, and convolving with it leaves the signal
            // as it was. The level reaching the calibration then depends on the test tone and not
            // on a cabinet's response.
            juce::AudioBuffer<float> ir(1, 1);
            ir.setSample(0, 0, 1.0f);
            // The buffer is moved into the cache, so it must not be used afterwards. The same key
            // is then given to the slot as its IR's key and as its path hash, and the three have
            // to agree for the slot to refer to this entry.
            auto cached = processor.irCache->put("screenshot unit impulse", std::move(ir), 48000.0);
            state.getSlot(0).setCurrentIR(cached, "screenshot unit impulse");
            state.getSlot(0).getInfo().setProperty(ImpulseState::FilepathHashId, "screenshot unit impulse",
                                                   nullptr);
            state.getSlot(0).getEnabledParam()->setValueNotifyingHost(1.0f);
            // Tells the processor that it is not running against a clock. The blocks below are
            // pushed from the message thread as fast as the loop can go.
            processor.setNonRealtime(true);
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            // Counts samples across blocks so that the tone runs on without a jump. One block
            // holds about 2.35 cycles of 220 Hz, so starting each block at phase zero would put a
            // click at each boundary.
            juce::int64 position = 0;
            const auto play = [&](float amplitude)
            {
                // Both channels are filled anew for each block because processBlock writes its
                // output into the same buffer.
                for (int n = 0; n < 512; ++n)
                {
                    const auto v =
                        amplitude * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 220.0 *
                                                                (position + n) / 48000.0));
                    buffer.setSample(0, n, v);
                    buffer.setSample(1, n, v);
                }
                position += 512;
                processor.processBlock(buffer, midi);
            };
            auto& calibration = *processor.getLevelCalibration();

            waitForSpeakerFrames(instance.view());
            shot(panel, "26-speaker-panel-idle.png");

            panel.getCalibrateButton().triggerClick();
            pump(100);
            // The mouse rests on the calibrate button, so the tooltip line shows the calibration.
            const auto moveMouseTo = [&](juce::Component& target)
            {
                // Sends a mouse move without buttons through the window's peer, in the editor's
                // coordinates, so JUCE finds the component under it and raises the usual enter and
                // exit events. The pointer of the display itself does not move.
                if (auto* peer = instance.editor->getPeer())
                    peer->handleMouseEvent(
                        juce::MouseInputSource::InputSourceType::mouse,
                        instance.editor->getLocalPoint(&target, target.getLocalBounds().getCentre())
                            .toFloat(),
                        {}, juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
                pump(100);
            };
            moveMouseTo(panel.getCalibrateButton());
            shot(*instance.editor, "27-speaker-calibrating-waiting-for-audio.png");
            // At most 320 blocks, about 3.4 seconds of audio, ending early once the bar has passed
            // 42 %. No messages are pumped in between, so the interface catches up during the
            // settling time of the next picture.
            for (int b = 0; b < 320 && calibration.getFill() < 0.42f; ++b)
                play(0.3f);
            shot(*instance.editor, "28-speaker-calibrating-listening.png");
            // Takes the pointer off the calibrate button and onto another control of the panel, so
            // the picture shows the panel while listening with the mouse elsewhere.
            moveMouseTo(panel.getCabOffOverlay());
            shot(panel, "29-speaker-panel-listening.png");

            panel.getCalibrateButton().triggerClick(); // an early stop: the bar runs to full
            // Polls every 5 ms, for about two seconds at most, to catch the start of the flash.
            // The picture then skips the 700 ms of settling, in which the flash could be over.
            for (int wait = 0; wait < 400 && !panel.getCalibrateButton().isFlashOn(); ++wait)
                pump(5);
            shot(panel, "30-speaker-panel-complete-flash.png", false);
            // Waits for the flash to end, so that the next picture shows the calibrated panel at
            // rest.
            for (int wait = 0; wait < 400 && panel.getCalibrateButton().isFlashing(); ++wait)
                pump(10);
            shot(panel, "31-speaker-panel-calibrated.png");

            // With signal: the scale lit by the drive and the cone pushed out.
            processor.releaseResources();
            // The levels are stored straight into the values the panel reads. No block is
            // processed after this, so nothing in this block overwrites them and the picture is
            // steady.
            processor.rmsLevel.store(0.35f);
            processor.ballisticPeakLevel.store(0.45f);
            processor.speakerLfoValue.store(0.9f);
            shot(panel, "32-speaker-panel-signal-normal.png");
            panel.getIntenseLabel().triggerClick();
            // The sign is reversed between the two modes, so the pictures show the cone at both
            // ends of its travel.
            processor.speakerLfoValue.store(-0.9f);
            shot(panel, "33-speaker-panel-signal-intense.png");
            shot(*instance.editor, "34-main-view-speaker-with-signal.png");
            panel.getPowerButton().triggerClick();
            shot(panel, "35-speaker-panel-off.png");
            // A second click switches the panel on again, and the pump lets that change finish
            // before the instance goes.
            panel.getPowerButton().triggerClick();
            pump(100);
            juce::ignoreUnused(calibration);
        }
        {
            // The library's folder tree: the demo pack and a user folder of nested cabinets, some
            // folders open, one chosen (the breadcrumb names it), then a folder's context menu.
            Instance instance(false);
            auto& state = instance.state();
            const auto userFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                        .getChildFile("VARO screenshot library")
                                        .getChildFile("My Cabinet IRs");
            // Clears what an interrupted run may have left behind, so the tree shows exactly the
            // folders listed below.
            userFolder.getParentDirectory().deleteRecursively();
            const char* files[] = {"Mesa 4x12/V30/V30 SM57 Cap Edge.wav",
                                   "Mesa 4x12/V30/V30 R121 Cone.wav",
                                   "Mesa 4x12/Rectifier Oversized/Rect 57 Edge.wav",
                                   "Marshall 1960/Greenback/GB 57 Cap.wav",
                                   "Marshall 1960/Creamback/CB 121 Edge.wav",
                                   "Fender Deluxe Reverb 1x12 Jensen C12N Room Mics Far/Room Far.wav",
                                   "Orange PPC 2x12/PPC 57.wav",
                                   "Bass Cabinets/SVT 8x10/SVT 421.wav"};
            int variant = 0;
            for (const auto* path : files)
            {
                const auto file = userFolder.getChildFile(path);
                file.getParentDirectory().createDirectory();
                // Taking the remainder by 5 keeps the variant between 0 and 4: the eight files get
                // 0, 1, 2, 3, 4, 0, 1 and 2.
                writeCabinetIr(file, variant++ % 5);
            }
            // A root is entered in two places, the state's list of library folders and the file
            // browser service. The block with the three folders below does the same pair in the
            // same order.
            state.addLibraryRootDir(userFolder);
            state.getFileBrowserService().addRoot(userFolder.getFullPathName());

            auto& library = instance.view().getLibrary().getLibrary();
            const auto rootName = LibraryTree::FolderItem::RootItemPrefix + userFolder.getFullPathName();
            // Looks an item up by its full name and gives null when it is missing or is not a
            // folder. It is called anew before each use instead of keeping a pointer, since the
            // tree can change while messages are pumped.
            const auto find = [&](const juce::String& name)
            {
                return dynamic_cast<LibraryTree::FolderItem*>(
                    findItemRecursive(&library.getRootItem(), name));
            };
            const auto subName = [&](const char* relative)
            {
                return LibraryTree::FolderItem::ItemPrefix +
                       userFolder.getChildFile(relative).getFullPathName();
            };
            // Waits up to about 20 seconds until one round finds the root present and no longer
            // scanning, a folder two levels down in the tree, and at least three items at the top
            // level.
            for (int wait = 0; wait < 400; ++wait)
            {
                auto* root = find(rootName);
                if (root != nullptr && !root->node.scanning &&
                    find(subName("Bass Cabinets/SVT 8x10")) != nullptr &&
                    library.getRootItem().getNumSubItems() >= 3)
                    break;
                pump(50);
            }
            // The folders are opened from the outside in, so that the chosen one ends up on a
            // visible row. The second true passed when selecting clears any earlier selection.
            if (auto* root = find(rootName))
                root->setOpen(true);
            if (auto* mesa = find(subName("Mesa 4x12")))
                mesa->setOpen(true);
            if (auto* v30 = find(subName("Mesa 4x12/V30")))
                v30->setSelected(true, true);
            pump(300);
            shot(*instance.editor, "36-library-tree.png");
            shot(instance.view().getLibrary(), "37-library-panel.png");

            // The breadcrumb of a folder whose name is too long for the bar, and the tree scrolled.
            if (auto* far = find(subName("Fender Deluxe Reverb 1x12 Jensen C12N Room Mics Far")))
                far->setSelected(true, true);
            pump(200);
            shot(instance.view().getLibrary(), "38-library-long-folder-name.png");

            // The context menu of the user folder's root row, opened at the row.
            if (auto* root = find(rootName))
            {
                root->setSelected(true, true);
                instance.editor->toFront(true);
                pump(100);
                // The position of an open item takes in the rows of its children as well, so the
                // height is cut to a single row. Otherwise the centre would lie somewhere in the
                // middle of the subtree.
                const auto rowArea = root->getItemPosition(true).withHeight(root->getItemHeight());
                const auto at = library.getTree().localPointToGlobal(rowArea.getCentre().translated(-60, 0));
                // Puts the display's real pointer on the row before the menu is opened, and the
                // pump lets the move arrive.
                juce::Desktop::setMousePosition(at);
                pump(100);
                root->showContextMenu();
                pump(400);
                shot(*instance.editor, "39-library-folder-context-menu.png");
                juce::PopupMenu::dismissAllActiveMenus();
                pump(200);
            }

            // The demo pack hidden: the tree without it, and the empty area's menu to show it again.
            library.setDemoPackHidden(true);
            pump(600);
            shot(instance.view().getLibrary(), "40-library-demo-pack-hidden.png");
            // Shows the demo pack again, then takes the folder out of the library before its files
            // are deleted, so that the library does not list a folder that is gone.
            library.setDemoPackHidden(false);
            state.removeLibraryRootDir(userFolder);
            userFolder.getParentDirectory().deleteRecursively();
        }
        {
            // Adding IR folders: the settings popup with no folder and with three, the scan dialog
            // counting, with its result and refusing a folder the library holds, and the first-run
            // wizard.
            Instance fresh(true);
            shot(*fresh.editor, "50-setup-wizard.png");
        }
        {
            Instance instance(false);
            auto& state = instance.state();
            const auto base = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("VARO screenshot folders");
            // Starts from an empty place, so that the number of files the scan dialog reports
            // comes from this run alone.
            base.deleteRecursively();
            state.getRuntime().setProperty(ApplicationState::ShowSettingsPopupId, true, nullptr);
            shot(*instance.editor, "51-settings-popup-no-folders.png");
            state.getRuntime().setProperty(ApplicationState::ShowSettingsPopupId, false, nullptr);
            pump(50);

            int variant = 0;
            // Three roots with three files each, nine in all. Two of them share a parent folder
            // that is itself not added.
            for (const auto* name : {"Studio Cabs/Mesa 4x12", "Studio Cabs/Marshall 1960", "Bass IRs"})
            {
                const auto root = base.getChildFile(name);
                for (const auto* file : {"57 Cap Edge.wav", "121 Cone.wav", "Room Far.wav"})
                {
                    root.createDirectory();
                    writeCabinetIr(root.getChildFile(file), variant++ % 5);
                }
                state.addLibraryRootDir(root);
                state.getFileBrowserService().addRoot(root.getFullPathName());
            }
            state.getRuntime().setProperty(ApplicationState::ShowSettingsPopupId, true, nullptr);
            shot(*instance.editor, "52-settings-popup-three-folders.png");

            // A large folder, so that the dialog is caught while it counts.
            const auto big = base.getChildFile("Impulse Archive 2009-2024");
            // The whole-number division spreads the files over fifteen folders of a hundred each:
            // number 1234 becomes Cab 1234 in Set 12. Their count is what makes the scan last long
            // enough for a picture.
            for (int i = 0; i < 1500; ++i)
            {
                const auto file = big.getChildFile("Set " + juce::String(i / 100))
                                      .getChildFile("Cab " + juce::String(i) + ".wav");
                file.getParentDirectory().createDirectory();
                writeCabinetIr(file, i % 5);
            }
            if (auto* popup = instance.view().getSettingsPopup())
            {
                auto& helper = popup->getFolderAddHelper();
                // Stands in for the system's folder chooser and answers at once with the large
                // folder. The folder is captured by value, so the callback does not depend on this
                // block's locals.
                helper.chooseFolder =
                    [big](const juce::File&, std::function<void(const juce::File&)> onChosen)
                {
                    onChosen(big);
                };
                popup->getAddFolderButton().triggerClick();
                // Long enough for the dialog to open and start counting. The picture is then taken
                // without settling, as a further 700 ms could carry the scan to its end.
                pump(250);
                shot(*instance.editor, "53-folder-scan-dialog-counting.png", false);
                // Up to about 30 seconds for the results. The dialog is asked for again in each
                // round, so one that has not appeared yet or has gone is simply waited for.
                for (int wait = 0; wait < 600; ++wait)
                {
                    if (auto* dialog = helper.getScanDialog();
                        dialog != nullptr && dialog->getState() == FolderScanDialog::State::results)
                        break;
                    pump(50);
                }
                shot(*instance.editor, "54-folder-scan-dialog-results.png");
                // Cancel, so the large folder does not join the library and the next attempt
                // starts from the same three roots.
                if (auto* dialog = helper.getScanDialog())
                    dialog->getCancelButton().triggerClick();
                pump(200);

                // The second answer is a folder that was added as a root above, which is the case
                // the dialog turns down.
                helper.chooseFolder =
                    [base](const juce::File&, std::function<void(const juce::File&)> onChosen)
                {
                    onChosen(base.getChildFile("Studio Cabs/Mesa 4x12"));
                };
                popup->getAddFolderButton().triggerClick();
                shot(*instance.editor, "55-folder-scan-dialog-refused.png");
                if (auto* dialog = helper.getScanDialog())
                    dialog->getCancelButton().triggerClick();
                pump(200);
            }
            state.getRuntime().setProperty(ApplicationState::ShowSettingsPopupId, false, nullptr);
            pump(50);
            // The roots are taken out of the library first and their files deleted after that.
            for (const auto& root : state.getLibraryRootDirs())
                state.removeLibraryRootDir(juce::File(root));
            base.deleteRecursively();
        }
        {
            // The IR list with the demo pack: sorted by name both ways, a selected row, the spectrum
            // thumbnails, the info popup of a row and a row dragged over a slot of the pentagon.
            Instance instance(false);
            auto& state = instance.state();
            auto& search = instance.view().getSearch();
            auto& list = search.getImpulseList();
            state.setDisplayedDirectory(state.getDemoPackFolder());
            // Waits up to about 20 seconds for at least ten rows. The row numbers used below, up
            // to 4, rely on the list being filled.
            for (int wait = 0; wait < 400 && list.getRows().size() < 10; ++wait)
                pump(50);
            // Thumbnails come from the worker's analysis of each IR: wait for the rows in view.
            for (int wait = 0; wait < 200; ++wait)
            {
                // Counts how many of the first twelve rows, or of all rows if there are fewer,
                // have their thumbnail in the cache, which is keyed by content hash. The wait ends
                // when the count reaches that number, or after about ten seconds.
                int ready = 0;
                for (int row = 0; row < std::min(12, list.getRows().size()); ++row)
                    if (list.getThumbnailCache().hasEntry(
                            list.getRow(row).getProperty("ContentHash").toString()))
                        ++ready;
                if (ready >= std::min(12, list.getRows().size()))
                    break;
                pump(50);
            }
            pump(300);
            shot(*instance.editor, "41-ir-list-demo-pack.png");
            shot(search, "42-ir-list-thumbnails.png");

            // The new order arrives some time after the toggle. The loop recognises it by the
            // first name sorting after the second, which needs at least two rows.
            list.toggleNameSort();
            for (int wait = 0; wait < 100; ++wait)
            {
                pump(50);
                if (list.getRows().size() > 1 && list.getRow(0).getProperty("Name").toString() >
                                                     list.getRow(1).getProperty("Name").toString())
                    break;
            }
            pump(300);
            shot(search, "43-ir-list-sorted-descending.png");
            // Back to ascending order, so that the row numbers below refer to the same list as in
            // the first pictures.
            list.toggleNameSort();
            pump(600);

            list.getTable().selectRow(2);
            pump(200);
            shot(search, "44-ir-list-selected-row.png");

            // A row loaded in the selected slot is drawn in orange; its slot pentagon is filled.
            state.loadImpulseEntry(list.getRow(4).createCopy(), 0);
            pump(600);
            shot(search, "45-ir-list-loaded-and-selected.png");

            // The popup is driven by a text value: the row as XML on one line without a header.
            // Setting the value to nothing closes it again.
            if (auto xml = list.getRow(2).createXml())
                state.displayedIrInfo().setValue(
                    xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()), nullptr);
            pump(400);
            shot(*instance.editor, "46-ir-info-popup.png");
            state.displayedIrInfo().setValue({}, nullptr);
            pump(200);

            // A row on its way to the third slot: the drop targets show and the slot under it lights.
            juce::SparseSet<int> dragged;
            // The end of a range is exclusive, so this is row 2 alone.
            dragged.addRange({2, 3});
            const juce::DragAndDropTarget::SourceDetails details(list.getDragSourceDescription(dragged),
                                                                 &list.getTable(), {});
            // The drag flag is set before the target is entered, as in a real drag, where the drag
            // is under way before it reaches a slot. The two are undone in reverse order after the
            // picture.
            state.getRuntime().setProperty(ApplicationState::FileDragActiveId, true, nullptr);
            auto& target = *instance.view().getPentagramHolder().pentagram.irTargets[2];
            target.itemDragEnter(details);
            pump(300);
            shot(*instance.editor, "47-ir-list-drag-over-slot.png");
            target.itemDragExit(details);
            state.getRuntime().setProperty(ApplicationState::FileDragActiveId, false, nullptr);
        }
        {
            // The search panel over the demo pack: a search with results, a search that finds
            // nothing, the favourites filter, audition on, the recently used IRs and a row's menu.
            Instance instance(false);
            auto& state = instance.state();
            auto& search = instance.view().getSearch();
            auto& list = search.getImpulseList();
            const auto demo = state.getDemoPackFolder();
            // Marks the demo pack as the chosen folder, as a prefix followed by its path. The
            // displayed directory is set separately on the next line, and that is what fills the
            // list.
            state.librarySelectedItem().setValue("fsr-" + demo.getFullPathName());
            state.setDisplayedDirectory(demo);
            pumpUntil([&] { return list.getRows().size() >= 10; }, 20000);
            // Waits until the panel no longer expects a new list, at most ten seconds, then gives
            // the rows time to be drawn. Used after each change that leads to another list.
            const auto settleList = [&]
            {
                pumpUntil([&] { return !search.isAwaitingList(); }, 10000);
                pump(400);
            };
            // Replaces the search text the way a user would: select all, delete, then one key
            // press per character, so the editor's own key handling and change notices run.
            const auto typeText = [&](const juce::String& text)
            {
                auto& editor = search.getSearchEditor();
                editor.selectAll();
                editor.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
                for (const auto c : text)
                    editor.keyPressed(juce::KeyPress(0, {}, c));
                // Gives the typed text a moment to start a new search. Asked at once, the panel
                // might not be waiting for a list yet, and the old rows would be pictured.
                pump(100);
                settleList();
            };

            search.enterSearchMode();
            typeText("v30 dyn57");
            shot(*instance.editor, "67-search-with-results.png");
            shot(search, "68-search-with-results-close-up.png");
            typeText("greenback");
            shot(search, "69-search-empty-result.png");
            search.exitSearchMode();
            settleList();

            // Favourites are stored by the hash of the file's path. The size is checked because
            // the wait for ten rows above may have timed out.
            for (int row : {1, 4, 7})
                if (row < list.getRows().size())
                    state.getFileBrowserService().setFavourite(
                        list.getRow(row).getProperty("FilepathHash").toString(), true);
            pump(300);
            search.favHeaderButton->triggerClick();
            pump(100);
            settleList();
            shot(search, "70-favourites-view.png");
            // The second click leaves the favourites view, so the rows selected and loaded below
            // come from the full list.
            search.favHeaderButton->triggerClick();
            pump(100);
            settleList();

            // This change goes through the undo manager, unlike the flags that are set with a null
            // one, so it becomes part of the undo history.
            state.getRuntime().setProperty(ApplicationState::AuditionId, true, &state.getUndoManager());
            pump(300);
            list.getTable().selectRow(3);
            pump(600);
            shot(*instance.editor, "71-audition-on.png");
            state.getRuntime().setProperty(ApplicationState::AuditionId, false, &state.getUndoManager());
            pump(300);

            // Row 2 goes to slot 0 and row 5 to slot 1. The loads give the recently used list
            // something to show. A copy is passed because a ValueTree refers to shared data, and
            // the list keeps its own rows.
            for (int row : {2, 5})
                if (row < list.getRows().size())
                    state.loadImpulseEntry(list.getRow(row).createCopy(), row == 2 ? 0 : 1);
            pump(300);
            search.recentHeaderButton->triggerClick();
            pump(100);
            settleList();
            shot(search, "72-recently-used.png");
            search.recentCloseButton->triggerClick();
            pump(100);
            settleList();

            list.getTable().selectRow(2);
            pump(200);
            // The cell's area is taken relative to the table, and the event below is made for the
            // same component, so both use one set of coordinates.
            const auto rowArea = list.getTable().getCellPosition(ImpulseList::nameColumn, 2, true);
            const auto at = rowArea.getCentre().toFloat();
            // Calls the list's click handler directly with a right-button event, which opens the
            // row's menu without moving the pointer.
            list.cellClicked(
                2, ImpulseList::nameColumn,
                VARO::Test::eventOn(list.getTable(), at,
                                    juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier |
                                                       juce::ModifierKeys::popupMenuClickModifier)));
            pump(400);
            shot(*instance.editor, "73-ir-row-menu.png");
            juce::PopupMenu::dismissAllActiveMenus();
            pump(200);
        }
        {
            // The store window and the about page.
            Instance instance(false);
            auto& state = instance.state();
            VARO::Test::LoopbackHttpServer server;
            server.serve("/data/varostudio", storeFixturePage);
            // Points the store at the local server, with plain HTTP to the loopback address
            // allowed for it. The struct is handed to the catalogue again after each change to it.
            StoreCatalogue::Addresses fixture;
            fixture.origin = server.origin();
            fixture.allowLoopbackHttp = true;
            state.getStoreCatalogue().setAddresses(fixture);
            ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);

            // Opens or closes the overlay through its flag. It is closed before the addresses are
            // changed, so each opening starts with the address that was set for it.
            auto showStore = [&](bool show)
            {
                state.getRuntime().setProperty(ApplicationState::ShowStoreOverlayId, show, nullptr);
                pump(50);
            };

            // The loading spinner first: a page that takes its time.
            VARO::Test::LoopbackHttpServer::Response slow;
            slow.neverAnswer = true;
            server.serve("/slow", slow);
            fixture.pagePath = "/slow";
            state.getStoreCatalogue().setAddresses(fixture);
            showStore(true);
            shot(*instance.editor, "60-store-overlay-loading.png");
            showStore(false);

            // The fixture page, through the web view.
            fixture.pagePath = "/data/varostudio";
            state.getStoreCatalogue().setAddresses(fixture);
            showStore(true);
            auto* overlay = instance.view().getStoreOverlay();
            // Either outcome ends the wait, a page that is shown or an error message, so a failing
            // load does not use up the full 30 seconds.
            if (overlay != nullptr &&
                pumpUntil([&] { return overlay->isPageShown() || overlay->getErrorMessage().isNotEmpty(); },
                          30000))
            {
                pump(1500); // the page's own drawing
                // This picture does not go through the shot helper, since the web view is missing
                // from a component snapshot, so its failure is counted here.
                if (!saveScreenOf(*instance.editor, folder.getChildFile("61-store-overlay-fixture-page.png")))
                    ++failures;
            }
            else
            {
                std::printf("FAILED the store page did not show\n");
                ++failures;
            }
            showStore(false);

            // No network: nothing answers at the store's address.
            StoreCatalogue::Addresses nowhere;
            nowhere.origin = "http://127.0.0.1:9";
            nowhere.allowLoopbackHttp = true;
            state.getStoreCatalogue().setAddresses(nowhere);
            showStore(true);
            // Asked for again because the overlay was closed and reopened since the pointer was
            // last fetched.
            overlay = instance.view().getStoreOverlay();
            pumpUntil([&] { return overlay != nullptr && overlay->getErrorMessage().isNotEmpty(); }, 30000);
            shot(*instance.editor, "62-store-overlay-no-network.png");
            showStore(false);

            // A store that needs a newer product.
            state.getRuntime().setProperty(ApplicationState::StoreVersionUnsupportedId, true, nullptr);
            showStore(true);
            shot(*instance.editor, "63-store-overlay-update-message.png");
            showStore(false);
            // Cleared so that the message does not belong to the state of the pictures that
            // follow.
            state.getRuntime().setProperty(ApplicationState::StoreVersionUnsupportedId, false, nullptr);

            state.getRuntime().setProperty(ApplicationState::ShowAboutPageId, true, nullptr);
            shot(*instance.editor, "64-about-page.png");
            // The about page is found by its type among the open overlays.
            for (auto* popup : instance.view().getOverlayStack())
                if (auto* about = dynamic_cast<AboutPage*>(popup))
                {
                    shot(*about, "65-about-page-close-up.png");
                    // Sets the hover look directly, so no mouse has to be moved over the link.
                    about->getWebLink().setState(juce::Button::buttonOver);
                    shot(*about, "66-about-page-link-hover.png");
                }
            state.getRuntime().setProperty(ApplicationState::ShowAboutPageId, false, nullptr);
            pump(50);
        }
        {
            // The maker's settings windows, as the standalone application shows them.
            Instance instance(false);
            instance.editor->openPreferencesWindow();
            shot(*instance.editor, "14-maker-preferences-window.png");
        }
        {
            // The standalone application: its window with an audio interface (a stand-in device
            // that plays when asked), the settings popup's audio section, recording and naming a take.
            juce::StandaloneFilterWindow window("VARO Studio", juce::Colours::black, nullptr, false);
            window.setVisible(true);
            auto* holder = window.getPluginHolder();
            // The window has created both the processor and its editor and owns them, so these
            // pointers hold until the window goes at the end of the block. Instance is not used
            // here for that reason.
            auto* processor = dynamic_cast<PluginProcessor*>(holder->processor.get());
            auto* editor = dynamic_cast<PluginEditor*>(processor->getActiveEditor());
            auto& view = processor->getMainComponent();
            // The processor was built together with its window, so the wizard cannot be dismissed
            // beforehand as Instance does it. Its close callback is called instead, when there is
            // one.
            if (auto* wizard = view.getSetupWizard(); wizard != nullptr && wizard->onClose)
                wizard->onClose();
            VARO::Test::FakeDeviceSpec spec;
            spec.inputChannels = {"Input 1 (Guitar)", "Input 2"};
            spec.outputChannels = {"Main L", "Main R", "Phones L", "Phones R"};
            // The device manager takes ownership of the new type. It has to be added before it can
            // be made the current one by name on the next line.
            holder->deviceManager.addAudioDeviceType(std::make_unique<VARO::Test::FakeAudioDeviceType>(
                "USB Audio", spec, juce::StringArray{"Studio Interface 2x4", "Headphone Output"}));
            holder->deviceManager.setCurrentAudioDeviceType("USB Audio", true);
            // The standalone holder can mute the input to prevent feedback. It is unmuted here so
            // that the test signal reaches the recording.
            holder->getMuteInputValue().setValue(false);
            editor->setSize(PluginEditor::designWidth, PluginEditor::designHeight);
            pump(300);

            auto runtime = processor->getApplicationState().getRuntime();
            runtime.setProperty(ApplicationState::ShowSettingsPopupId, true, nullptr);
            shot(*editor, "75-settings-popup-audio-section-top.png");
            if (auto* popup = view.getSettingsPopup();
                popup != nullptr && popup->getAudioSection() != nullptr)
            {
                auto& viewport = popup->getContentViewport();
                // Scrolls until the top of the audio section sits 60 pixels below the top of the
                // view, which keeps a little of the content above it visible.
                viewport.setViewPosition(0, popup->getAudioSection()->getY() - 60);
                shot(*editor, "76-settings-popup-audio-section.png");
            }
            runtime.setProperty(ApplicationState::ShowSettingsPopupId, false, nullptr);
            pump(100);

            auto& footer = view.getFooter();
            shot(footer, "77-footer-standalone-at-rest.png");
            // Recording starts before the device runs, so that its blocks become part of the take.
            footer.startRecording();
            // Runs 200 blocks of a sine at amplitude 0.4. The phase grows by 0.02 radians per
            // frame, about 153 Hz if the device runs at 48 kHz, and the channel number shifts it
            // by one radian per channel, so the channels differ.
            if (auto* device = VARO::Test::currentFakeDevice(holder->deviceManager))
                device->runBlocks(200,
                                  [](int channel, juce::int64 frame) {
                                      return 0.4f * std::sin(0.02f * static_cast<float>(frame) +
                                                             static_cast<float>(channel));
                                  });
            footer.getRecordBlinker().stopTimer(); // held on its lit look for the picture
            // The timer is stopped before this, since it could otherwise change the look again
            // before the picture. The toggle state is set without notifying, so no listener takes
            // it for a click.
            footer.getRecordButton().setToggleState(false, juce::dontSendNotification);
            shot(footer, "78-footer-recording.png");
            footer.stopRecording();
            pump(100);
            // A take that did not lead to the naming dialog counts as one failure, as neither of
            // its pictures could be made.
            if (auto* flow = view.getRecordingTakeFlow(); flow != nullptr && flow->getDialog() != nullptr)
            {
                shot(*editor, "79-save-recording-dialog.png");
                // The text is cleared with a change notice, and the save button is then disabled
                // by hand, so the picture shows the empty-name state whatever the notice has led
                // to.
                flow->getDialog()->getNameEditor().setText("", true);
                flow->getDialog()->getSaveButton().setEnabled(false);
                shot(*editor, "80-save-recording-dialog-empty-name.png");
                // The take is discarded through the dialog's own button, and the pump lets that
                // finish while the window is still open.
                flow->getDialog()->getDiscardButton().triggerClick();
                pump(200);
            }
            else
                ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
