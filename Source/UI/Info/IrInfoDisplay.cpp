/*
 * Draws the card that describes one impulse response file: a picture, its name, the product it
 * belongs to, its folder and its audio format. Data enters through fill(), and updateDisplay()
 * turns it into ready-made strings, so paint() only has to lay them out. The product name and
 * picture can improve later: while the store catalogue isn't ready, a timer retries the lookup and
 * repaints on a match. Painting also records where the folder line landed, and the mouse handlers
 * use that position to decide what a click opens.
 */
#include "UI/Info/IrInfoDisplay.h"

#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "TD_core/DesktopLauncher.h"
#include "UI/Common/IRNameUtils.h"
#include "UI/Common/PanelArt.h"

#include <cmath>
#include <optional>

namespace
{
const juce::Colour infoFilenameColour{0xFFDFEAFFu};
const juce::Colour infoPackNameColour{0xFFF9965Bu};
const juce::Colour infoLabelColour{0xFFFFFFFFu};
const juce::Colour infoValueColour{0xFFFFFFFFu};

// File-name prefixes of the demo pack's IRs and the store products they come from; a longer prefix
// that begins with a shorter one must stand first.
struct DemoPackProduct
{
    const char* prefix;
    const char* productName;
};
constexpr DemoPackProduct demoPackMap[] = {
    {"412 V30 Closed", "Tarnel 4x12 V30 Closed Back"},
    {"412 G12M Closed", "Tarnel 4x12 Greenback Closed Back"},
    {"410 P10R Open", "Tarnel 4x10 Tweed Open Back"},
    {"410 Bass10 Closed", "Tarnel 4x10 Bass Cabinet"},
    {"810 Bass10 Closed", "Tarnel 8x10 Bass Fridge"},
    {"212 Blue Open", "Tarnel 2x12 Alnico Blue Open Back"},
    {"212 G12H Closed", "Tarnel 2x12 Heritage Closed Back"},
    {"112 C12N Open", "Tarnel 1x12 Combo Open Back"},
    {"115 Bass15 Ported", "Tarnel 1x15 Ported Bass Cabinet"},
};

// True when path is root itself or lies below it (compared at a separator).
bool isWithinFolder(const juce::String& path, const juce::String& root)
{
    // An empty root matches nothing; without this test the prefix built below would be "/", which
    // fits every absolute path.
    if (root.isEmpty())
        return false;
    // One trailing slash is dropped so that "/irs/" and "/irs" behave alike, but a lone "/" is
    // kept. Comparing with the separator added means "/irs/a" lies within "/irs" while "/irs2/a"
    // does not.
    const auto trimmedRoot = root.endsWithChar('/') && root.length() > 1 ? root.dropLastCharacters(1) : root;
    return path == trimmedRoot ||
           path.startsWith(trimmedRoot.endsWithChar('/') ? trimmedRoot : trimmedRoot + "/");
}

const juce::Rectangle<int> productArea{271, 115, 278, 48};
} // namespace

IrInfoDisplay::IrInfoDisplay(ApplicationState& state)
    : PopupCard("IrInfoDisplay", "", 582, 362, "Info_popup_background_1x.png")
    , appState(state)
{
    placeholderImage = VARO::PanelArt::image("3rd_Party_Box.png");
    getCloseButton().getProperties().set("Tooltip", "irInfoDisplayClose");
    // Opening goes through this replaceable callable, and mouseDown() does nothing when it is
    // empty. The arguments travel as a list, one string each, so spaces in a path need no quoting
    // here.
    launch = [](const juce::StringArray& arguments)
    {
        juce::SharedResourcePointer<ChildProcessLauncher> launcher;
        return launcher->launch(arguments);
    };
}

IrInfoDisplay::~IrInfoDisplay()
{
    stopTimer();
}

void IrInfoDisplay::fill(const IrInfoSource::Content& content)
{
    // An invalid entry becomes an empty tree, whose properties all read as empty text. Artwork and
    // length must be set before updateDisplay(), because the catalogue lookup inside it may
    // replace the artwork and an empty length is turned into "-" there.
    irEntry = content.entry.isValid() ? content.entry : juce::ValueTree(IRPropertyIds::EntryId);
    artwork = content.artwork;
    lengthValue = content.lengthText;
    updateDisplay();
}

// Shortens a folder to start at the name of the library root that holds it. With root
// "/home/u/IRs", the folder "/home/u/IRs/Cabs/Open" gives "IRs/Cabs/Open", and the root itself
// gives "IRs". The first matching root wins, so their order matters when roots are nested; a
// folder outside all of them is shown in full.
juce::String IrInfoDisplay::folderDisplayText(const juce::String& folder, const juce::StringArray& roots)
{
    for (const auto& root : roots)
    {
        if (!isWithinFolder(folder, root))
            continue;
        const juce::File rootFolder(root);
        // With a root that ends in a slash the remainder has lost its separator, so the next line
        // puts one back.
        const auto rest = folder.substring(root.length());
        return rootFolder.getFileName() + (rest.isEmpty() || rest.startsWithChar('/') ? rest : "/" + rest);
    }
    return folder;
}

juce::String IrInfoDisplay::sampleRateText(const juce::String& rate)
{
    if (rate.trim().isEmpty())
        return "-";
    const auto v = IRNameUtils::leadingInteger(rate);
    // Values below 1000 keep the original text and get "Hz". Larger ones become kHz: 48000 gives
    // 48 and prints "48 kHz", while 44100 gives 44.1, which is 0.1 away from 44 and so prints with
    // one decimal as "44.1 kHz".
    if (v < 1000)
        return rate + " Hz";
    const auto k = v / 1000.0;
    const auto r = std::round(k);
    if (std::abs(k - r) < 0.01)
        return juce::String(static_cast<int>(r)) + " kHz";
    return juce::String(k, 1) + " kHz";
}

juce::String IrInfoDisplay::channelsText(int channels)
{
    if (channels == 1)
        return "Mono";
    if (channels == 2)
        return "Stereo";
    if (channels >= 3)
        return juce::String(channels) + " channels";
    return "-";
}

void IrInfoDisplay::updateDisplay()
{
    irName = irEntry.getProperty(IRPropertyIds::NameId).toString();
    const auto path = irEntry.getProperty(IRPropertyIds::FilepathId).toString();
    infoUrl = irEntry.getProperty(IRPropertyIds::InfoUrlId).toString();
    packName = "IR Pack";
    if (path.isNotEmpty() && juce::File::isAbsolutePath(path))
    {
        irFile = juce::File(path);
        const auto folder = path.upToLastOccurrenceOf("/", false, false);
        auto roots = appState.getLibraryRootDirs();
        // The demo pack folder goes last, so a library root that also contains the file takes
        // precedence in the displayed path.
        roots.add(appState.getDemoPackFolder().getFullPathName());
        folderText = folderDisplayText(folder, roots);
        // The catalogue goes first and sets the pack name itself on a match. The demo table only
        // fills in when nothing matched, and a later timer lookup can still replace its name.
        tryCatalogueLookup();
        if (!catalogueMatched)
            if (const auto demo = findDemoPackProductName(irFile, appState.getDemoPackFolder());
                demo.isNotEmpty())
                packName = demo;
    }

    sampleRateValue = sampleRateText(irEntry.getProperty(IRPropertyIds::SampleRateId).toString());
    const auto bits = irEntry.getProperty(IRPropertyIds::BitDepthId).toString();
    bitDepthValue = bits.trim().isEmpty() ? juce::String("-") : bits + " bit";
    channelsValue = channelsText(
        IRNameUtils::leadingInteger(irEntry.getProperty(IRPropertyIds::NumChannelsId).toString()));
    if (lengthValue.isEmpty())
        lengthValue = "-";
    repaint();
}

// Returns the product name for a file inside the demo pack folder, or an empty string when it lies
// elsewhere or no prefix fits. The comparison is case-sensitive and the first fitting row wins:
// "412 V30 Closed 57.wav" gives "Tarnel 4x12 V30 Closed Back".
juce::String IrInfoDisplay::findDemoPackProductName(const juce::File& file, const juce::File& demoPackDir)
{
    if (demoPackDir.getFullPathName().isEmpty() ||
        !isWithinFolder(file.getFullPathName(), demoPackDir.getFullPathName()) || file == demoPackDir)
        return {};
    const auto name = file.getFileNameWithoutExtension();
    for (const auto& row : demoPackMap)
        if (name.startsWith(row.prefix))
            return row.productName;
    return {};
}

// Looks for the file's pack in two passes: first by folder keywords, then by the demo product
// name. Once a match is found, further calls return at once.
void IrInfoDisplay::tryCatalogueLookup()
{
    if (catalogueMatched || irFile == juce::File() || !irFile.exists())
        return;
    const auto shared = appState.getStoreCatalogue().getSharedState();
    const bool ready = shared != nullptr && shared->ready.load();
    // Holds a copy of the pack, so it can still be used after the lock on the shared list is
    // released.
    std::optional<StoreCatalogue::PackInfo> selected;
    if (ready)
    {
        const juce::ScopedLock hold(shared->lock);
        auto folder = irFile.getParentDirectory();
        // Checks at most five folders, starting with the file's own and moving up, so the nearest
        // matching folder beats the order of the packs. For "/irs/Brand/Pack/Mics/a.wav" the first
        // checked is "Mics", then "Pack".
        for (int level = 0; level < 5 && !selected && folder.isDirectory(); ++level)
        {
            const auto name = folder.getFileName().toLowerCase();
            for (const auto& pack : shared->packs)
            {
                // The folder name was lowercased but the keyword is used as it is, so keywords
                // must be lowercase to match. An empty one is skipped because every name contains
                // the empty string.
                for (const auto& keyword : pack.folderKeywords)
                    if (keyword.isNotEmpty() && name.contains(keyword))
                    {
                        selected = pack;
                        break;
                    }
                if (selected)
                    break;
            }
            // The file system root is its own parent, which ends the climb early.
            const auto parent = folder.getParentDirectory();
            if (parent == folder)
                break;
            folder = parent;
        }
        if (!selected)
            if (const auto demo = findDemoPackProductName(irFile, appState.getDemoPackFolder());
                demo.isNotEmpty())
                for (const auto& pack : shared->packs)
                    if (pack.productName.toLowerCase() == demo.toLowerCase())
                    {
                        selected = pack;
                        break;
                    }
    }

    if (selected)
    {
        catalogueMatched = true;
        stopTimer();
        // A pack without a picture or a name leaves the current value in place.
        if (selected->image.isValid())
            artwork = selected->image;
        if (selected->productName.isNotEmpty())
            packName = selected->productName;
        repaint();
        return;
    }
    // Polls every 200 ms while the catalogue isn't ready; a timer already running is left alone so
    // its countdown doesn't restart.
    if (!ready && !isTimerRunning())
        startTimer(200);
}

void IrInfoDisplay::timerCallback()
{
    const auto shared = appState.getStoreCatalogue().getSharedState();
    if (shared != nullptr && shared->ready.load())
        tryCatalogueLookup();
}

// Shortens text in the middle so both ends stay readable. A binary search finds the largest number
// k of characters to keep at each end: for ten characters k starts at (0 + 5) / 2 = 2, giving
// "ab...ij", then grows if that fits and shrinks if not. If nothing fits, the result is "..."
// whatever the width.
juce::String IrInfoDisplay::centerTrimPath(const juce::String& text, const juce::Font& font, int maxWidth)
{
    const auto widthOf = [&font](const juce::String& t)
    {
        // Rounding up makes a fraction of a pixel too much count as not fitting.
        return static_cast<int>(std::ceil(font.getStringWidthFloat(t)));
    };
    if (text.isEmpty() || widthOf(text) <= maxWidth)
        return text;
    const auto length = text.length();
    int low = 0, high = length / 2;
    juce::String best;
    while (low <= high)
    {
        const auto k = (low + high) / 2;
        const auto candidate = text.substring(0, k) + "..." + text.substring(length - k);
        if (widthOf(candidate) <= maxWidth)
        {
            best = candidate;
            low = k + 1;
        }
        else
        {
            high = k - 1;
        }
    }
    return best.isEmpty() ? juce::String("...") : best;
}

void IrInfoDisplay::paint(juce::Graphics& g)
{
    PopupCard::paint(g);

    const auto& picture = artwork.isValid() ? artwork : placeholderImage;
    if (picture.isValid())
    {
        // The saved state limits the rounded clip to the picture; without it the text to the right
        // would be cut off.
        juce::Graphics::ScopedSaveState saved(g);
        juce::Path clip;
        clip.addRoundedRectangle(16.0f, 16.0f, 310.0f, 330.0f, 3.0f);
        g.reduceClipRegion(clip);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(picture, juce::Rectangle<float>(-48.0f, 3.0f, 374.0f, 374.0f),
                    juce::RectanglePlacement::centred);
    }

    const auto nameFont = VARO::PanelArt::font(15.0f, "Medium");
    g.setFont(nameFont);
    g.setColour(infoFilenameColour);
    g.drawText(centerTrimPath(irName.toUpperCase(), nameFont, 470), 56, 27, 470, 20,
               juce::Justification::centred, false);

    juce::AttributedString product;
    product.append(packName.toUpperCase(), VARO::PanelArt::font(20.0f, "Medium"), infoPackNameColour);
    product.setJustification(juce::Justification::topLeft);
    product.setWordWrap(juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths(product, 278.0f);
    layout.draw(g, productArea.toFloat());
    // The folder line sits 4 pixels below the wrapped product name, which starts at y 115: a name
    // 24 pixels high puts it at 143. The value is kept for isOverFolderLine(), so hit testing
    // follows the last paint.
    pathLineY = static_cast<int>(layout.getHeight()) + 119;

    if (folderText.isNotEmpty())
    {
        const auto folderFont = VARO::PanelArt::font(12.0f, "Regular");
        g.setFont(folderFont);
        g.setColour(infoFilenameColour.withAlpha(static_cast<juce::uint8>(0x80)));
        // The cast selects the 0 to 255 overload, making the folder text about half opaque.
        g.drawText(centerTrimPath(folderText, folderFont, 278), 271, pathLineY, 278, 16,
                   juce::Justification::centredLeft, false);
    }

    g.setFont(VARO::PanelArt::font(14.0f, "Regular"));
    const std::pair<const char*, const juce::String*> table[] = {{"Sample rate:", &sampleRateValue},
                                                                 {"Bit depth:", &bitDepthValue},
                                                                 {"Length:", &lengthValue},
                                                                 {"Channels:", &channelsValue}};
    int y = 186;
    for (const auto& [label, value] : table)
    {
        g.setColour(infoLabelColour);
        g.drawText(label, 271, y, 93, 22, juce::Justification::centredLeft, false);
        g.setColour(infoValueColour);
        g.drawText(*value, 419, y, 100, 22, juce::Justification::centredRight, false);
        y += 22;
    }
}

void IrInfoDisplay::resized()
{
    getCloseButton().setBounds(528, 20, 34, 34);
}

bool IrInfoDisplay::isOverFolderLine(juce::Point<int> position) const
{
    // These limits cover the same 278 by 16 pixels in which paint() draws the folder text, and
    // must change with them.
    return folderText.isNotEmpty() && position.x >= 271 && position.x <= 548 && position.y >= pathLineY &&
           position.y <= pathLineY + 15;
}

bool IrInfoDisplay::isOverProduct(juce::Point<int> position) const
{
    return DesktopLauncher::isOpenableWebAddress(infoUrl) && productArea.contains(position);
}

void IrInfoDisplay::mouseMove(const juce::MouseEvent& e)
{
    setMouseCursor(isOverFolderLine(e.getPosition()) || isOverProduct(e.getPosition())
                       ? juce::MouseCursor::PointingHandCursor
                       : juce::MouseCursor::NormalCursor);
}

void IrInfoDisplay::mouseDown(const juce::MouseEvent& e)
{
    if (!launch)
        return;
    // The folder line is tested first because it can lie inside the product area, as at y 143
    // under a short name. The return keeps such a click from opening the product page too, even
    // when the file no longer exists.
    if (isOverFolderLine(e.getPosition()))
    {
        if (irFile.existsAsFile())
            launch({DesktopLauncher::opener, irFile.getParentDirectory().getFullPathName()});
        return;
    }
    // The product's page, only as an http(s) address and never through a shell.
    if (isOverProduct(e.getPosition()))
        launch({DesktopLauncher::opener, infoUrl});
}
