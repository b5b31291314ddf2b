/*
 * Turns one slot's EQ parameters into a graph and mouse input on that graph back into parameter
 * edits. A changed value lands in an atomic cache; a refresh on the message thread then computes
 * the curve from the cache and renders it to an image, which paint stretches into place between
 * the spectrum and the nodes. Mouse handlers set the parameters, never the cache: the listener
 * call brings the new value back, so host automation and dragging share one path. The constructor
 * resolves no parameters, so attachToSlot or setSlot has to run before edits take effect.
 */
#include "UI/Info/EQDisplay.h"

#include "Common/EmbeddedResources.h"
#include "State/ParamIds.h"
#include "State/ParameterActions.h"
#include "UI/Common/ImageUtils.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"
#include "td_base/FloatCompare.h"

#include <cmath>

namespace
{
// The column order (frequency, Q, gain) is the layout of the whole class: cache and parameters
// hold band * 3 + column, and parameterFor takes the same column number. Changing it here alone
// would swap values between the three.
const juce::ParameterID* const bandParamIds[EQDisplay::numBands][3] = {
    {&ParamIds::eqBand1Freq, &ParamIds::eqBand1Q, &ParamIds::eqBand1Gain},
    {&ParamIds::eqBand2Freq, &ParamIds::eqBand2Q, &ParamIds::eqBand2Gain},
    {&ParamIds::eqBand3Freq, &ParamIds::eqBand3Q, &ParamIds::eqBand3Gain},
    {&ParamIds::eqBand4Freq, &ParamIds::eqBand4Q, &ParamIds::eqBand4Gain},
    {&ParamIds::eqBand5Freq, &ParamIds::eqBand5Q, &ParamIds::eqBand5Gain},
};

// A fixed point of the frequency axis, with its position as a fraction of the width. Both
// directions of the mapping interpolate between neighbouring points on log10 of the frequency.
struct AxisPoint
{
    float frequency;
    float position;
};
// Both columns must rise, and the ends must stay at 0 and 1 to match the clamps in the two mapping
// functions. The span is three decades, so 200 Hz, one decade above 20 Hz, sits at a third of the
// width.
constexpr AxisPoint axis[] = {{20.0f, 0.0f},       {100.0f, 0.233f},    {200.0f, 0.33333f},
                              {1000.0f, 0.56633f}, {2000.0f, 0.66667f}, {10000.0f, 0.89967f},
                              {20000.0f, 1.0f}};

const juce::Colour spectrumColour{0xff909fd9};
const juce::Colour readoutColour{0xffa5cfff};

// Converts an opacity of 0 to 1 into a colour byte, clamping outside that range. With the default
// rounding mode 0.1 gives 25.5, which goes to the even neighbour 26.
juce::uint8 alphaByte(float alpha)
{
    if (alpha <= 0.0f)
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(std::nearbyint(alpha * 255.0f)); // halves to even
}

} // namespace

// Fills the cache with neutral values and starts the timer, but registers no listeners. Until a
// slot is attached, the getters and the curve work from these defaults.
EQDisplay::EQDisplay(juce::AudioProcessorValueTreeState& parametersToUse, juce::UndoManager* undoManagerToUse,
                     int slot, std::function<double()> source, Clock clockToUse)
    : parameterState(parametersToUse)
    , undoManager(undoManagerToUse)
    , slotIndex(slot)
    , sampleRateSource(std::move(source))
    , clock(clockToUse ? std::move(clockToUse)
                       : Clock([] { return juce::Time::getMillisecondCounterHiRes(); }))
    , dbLabelFont(VARO::PanelArt::font(9.0f))
    , readoutFont(VARO::PanelArt::font(11.0f))
{
    setOpaque(false);
    for (int band = 0; band < numBands; ++band)
    {
        cache[static_cast<size_t>(band * 3)] = defaultFreqs[static_cast<size_t>(band)];
        cache[static_cast<size_t>(band * 3 + 1)] = 1.0f;
        cache[static_cast<size_t>(band * 3 + 2)] = 0.0f;
    }
    trimDb = 0.0f;
    // A notification for a real parameter carries an index of zero or more, so -1 keeps unresolved
    // entries from matching one.
    for (auto& index : parameterIndices)
        index = -1;
    curveDb.fill(0.0f);

    nodeImage = ImageUtils::renderSvgResourceAtTwice("EQ_Node.svg");
    nodeHoverImage = ImageUtils::renderSvgResourceAtTwice("EQ_Node_hover.svg");
    nodeSelectedImage = ImageUtils::renderSvgResourceAtTwice("EQ_Node_select.svg");
    nodeSelectedHoverImage = ImageUtils::renderSvgResourceAtTwice("EQ_Node_select_hover.svg");
    const auto mid = VARO::EmbeddedResources::get("EQ_MidLine.svg");
    // Without usable data midLine stays null, and paint leaves the line out.
    if (mid.data != nullptr && mid.size > 0)
        midLine = juce::Drawable::createFromImageData(mid.data, static_cast<size_t>(mid.size));

    // Changes flagged by other threads wait for the next tick, so they show up after about 33 ms
    // at most while the message thread is free.
    startTimerHz(30);
}

// Listeners go first: a notification arriving after the cancel could otherwise queue a new update
// for an object that is being destroyed.
EQDisplay::~EQDisplay()
{
    detachFromSlot();
    stopTimer();
    cancelPendingUpdate();
}

// Gives null for a band or column out of range as well as for an unresolved parameter. The gesture
// helpers rely on this by passing -1 for "no parameter". The trim, in the last entry, cannot be
// reached from here.
juce::RangedAudioParameter* EQDisplay::parameterFor(int band, int which) const
{
    if (band < 0 || band >= numBands || which < 0 || which > 2)
        return nullptr;
    return parameters[static_cast<size_t>(band * 3 + which)];
}

// Resolves the slot's parameters, seeds the cache from their current values, then registers the
// listener. It does not rebuild the curve; setSlot does that after calling it.
void EQDisplay::attachToSlot()
{
    if (attached)
        return;
    const auto slot = slotIndex.load();
    for (int k = 0; k < numParameters; ++k)
    {
        // The first fifteen entries are bands, the last is the trim. For example k = 7 gives band
        // 2, column 1, which is eqBand3Q.
        const auto& base = k < numBands * 3 ? *bandParamIds[k / 3][k % 3] : ParamIds::eqTrim;
        auto* parameter = parameterState.getParameter(ParamIds::getParamId(slot, base));
        parameters[static_cast<size_t>(k)] = parameter;
        parameterIndices[static_cast<size_t>(k)] = parameter != nullptr ? parameter->getParameterIndex() : -1;
        // The listener hears of changes only, so the starting value has to be read here.
        // Parameters report 0 to 1, while the cache holds Hz, Q and dB.
        if (parameter != nullptr)
            cache[static_cast<size_t>(k)] = parameter->convertFrom0to1(parameter->getValue());
        else if (k < numBands * 3)
            cache[static_cast<size_t>(k)] = k % 3 == 0   ? defaultFreqs[static_cast<size_t>(k / 3)]
                                            : k % 3 == 1 ? 1.0f
                                                         : 0.0f;
        else
            cache[static_cast<size_t>(k)] = 0.0f;
    }
    // Registration waits until the whole table is filled, because a callback may come from another
    // thread at once and searches all entries.
    for (auto* parameter : parameters)
        if (parameter != nullptr)
            parameter->addListener(this);
    attached = true;
}

// Does nothing when not attached. The cache keeps its last values, so the graph still shows them,
// but edits find null parameters and change nothing.
void EQDisplay::detachFromSlot()
{
    if (!attached)
        return;
    // Once removed, no notification of these parameters is running or can start for this display.
    for (auto* parameter : parameters)
        if (parameter != nullptr)
            parameter->removeListener(this);
    for (auto& index : parameterIndices)
        index = -1;
    // Cleared only after the listeners are gone, since the callback reads these pointers.
    parameters.fill(nullptr);
    attached = false;
}

void EQDisplay::setSlot(int slot)
{
    // The attached test matters: after detachFromSlot, the same slot number must still attach
    // again.
    if (slot == slotIndex.load() && attached)
        return;
    detachFromSlot();
    // Has to change between the detach and the attach, because attachToSlot builds the parameter
    // ids from it.
    slotIndex = slot;
    // Forgets the last wheel step, so the next one opens a new undo transaction.
    lastWheelTime.reset();
    attachToSlot();
    recalculateCurve();
    repaint();
}

void EQDisplay::parameterValueChanged(int parameterIndex, float newValue)
{
    // Any thread: store, flag, nothing else (no lock, no allocation, no message from the audio thread).
    for (int k = 0; k < numParameters; ++k)
        if (parameterIndices[static_cast<size_t>(k)].load(std::memory_order_relaxed) == parameterIndex)
        {
            // newValue is normalised; the cache needs real units. The store comes before the flag
            // below, so a timer tick that sees the flag also sees the value.
            if (auto* parameter = parameters[static_cast<size_t>(k)])
                cache[static_cast<size_t>(k)] = parameter->convertFrom0to1(newValue);
            break;
        }
    // triggerAsyncUpdate posts a message, so it is kept to the message thread; several changes
    // before it is delivered lead to one refresh. Other threads raise the flag for the timer.
    if (juce::Thread::getCurrentThreadId() == messageThread)
        triggerAsyncUpdate();
    else
        refreshPending = true;
}

void EQDisplay::handleAsyncUpdate()
{
    refresh();
}

void EQDisplay::refresh()
{
    // Cleared before the cache is read: a change that arrives during the rebuild raises the flag
    // again and gets its own refresh.
    refreshPending = false;
    recalculateCurve();
    if (onCurveChanged)
        onCurveChanged();
    repaint();
}

void EQDisplay::refreshNow()
{
    if (isUpdatePending() || refreshPending.load())
    {
        // Drops the queued callback, which would otherwise repeat the same refresh later.
        cancelPendingUpdate();
        refresh();
    }
}

// Takes up the flag from other threads first. A tick that refreshes skips the rate and scale
// check, which then runs on a later tick.
void EQDisplay::timerCallback()
{
    if (refreshPending.exchange(false))
    {
        refresh();
        return;
    }
    // The host may report its rate only after the editor opened; the editor scales by a transform, so
    // a new size on screen does not always come with a resize.
    const auto scale = currentRenderScale();
    if (!VARO::approximatelyEqual(currentSampleRate(), curveSampleRate) ||
        std::abs(scale - renderScale) > 0.01f)
    {
        // Must be stored before the two rebuilds, which size their images from it.
        renderScale = scale;
        recalculateCurve();
        rebuildSpectrumPath();
        repaint();
    }
}

// Without a source the rate is 44100. With a source that reports zero, a negative or a non-finite
// rate, it is fallbackSampleRate, so the filter design gets a positive number either way.
double EQDisplay::currentSampleRate() const
{
    if (!sampleRateSource)
        return 44100.0;
    const auto rate = sampleRateSource();
    return std::isfinite(rate) && rate > 0.0 ? rate : fallbackSampleRate;
}

// Multiplies the component's own transform scale by that of the display under its centre: an
// editor scaled by 1.5 on a display of scale 2 gives 3. An unusable result becomes 1, which keeps
// the image sizes valid.
float EQDisplay::currentRenderScale() const
{
    auto scale = juce::Component::getApproximateScaleFactorForComponent(const_cast<EQDisplay*>(this));
    const auto centre = getScreenBounds().getCentre();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(centre))
        scale *= static_cast<float>(display->scale);
    return scale > 0.0f && std::isfinite(scale) ? scale : 1.0f;
}

EQDisplay::BandValues EQDisplay::getBand(int band) const
{
    if (band < 0 || band >= numBands)
        return {0.0f, 0.0f, 0.0f};
    return {cache[static_cast<size_t>(band * 3)].load(), cache[static_cast<size_t>(band * 3 + 1)].load(),
            cache[static_cast<size_t>(band * 3 + 2)].load()};
}

// Finds the table segment holding the frequency and interpolates on its logarithm. 500 Hz lies
// between 200 and 1000 Hz, 0.569 of the way along in log10, so the result is 0.33333 + 0.569 *
// 0.233, about 0.466.
float EQDisplay::getXPositionForFrequency(float hz) const
{
    if (std::isnan(hz))
        return 0.5f;
    if (hz <= 20.0f)
        return 0.0f;
    if (hz >= 20000.0f)
        return 1.0f;
    for (size_t i = 0; i + 1 < std::size(axis); ++i)
    {
        const auto& lo = axis[i];
        const auto& hi = axis[i + 1];
        if (hz >= lo.frequency && hz <= hi.frequency)
            return lo.position + (std::log10(hz) - std::log10(lo.frequency)) /
                                     (std::log10(hi.frequency) - std::log10(lo.frequency)) *
                                     (hi.position - lo.position);
    }
    // The clamps above leave a value inside the table, and neighbouring segments share their end
    // points, so the loop has already returned by now.
    return 0.5f;
}

// The inverse of getXPositionForFrequency, but taking pixels instead of a fraction. At a width of
// 600, x = 300 is t = 0.5, which comes out near 632 Hz. Positions beyond the edges give 20 or
// 20000 Hz.
float EQDisplay::xToFreq(float x) const
{
    const auto w = static_cast<float>(getWidth());
    if (w <= 0.0f)
        return 20.0f;
    const auto t = x / w;
    // Written as a negation so that NaN also ends here.
    if (!(t > 0.0f))
        return 20.0f;
    if (t >= 1.0f)
        return 20000.0f;
    for (size_t i = 0; i + 1 < std::size(axis); ++i)
    {
        const auto& lo = axis[i];
        const auto& hi = axis[i + 1];
        if (t >= lo.position && t <= hi.position)
        {
            const auto u = hi.position > lo.position ? (t - lo.position) / (hi.position - lo.position) : 0.0f;
            return std::pow(10.0f, std::log10(lo.frequency) +
                                       u * (std::log10(hi.frequency) - std::log10(lo.frequency)));
        }
    }
    return 20.0f;
}

// Y grows downwards, so louder is smaller: at a height of 300, 0 dB is at 150 and +12 dB at 30.
// The result is not clamped, and very low levels fall below the bottom edge.
float EQDisplay::yForDb(float db) const
{
    return (1.0f - (db + 15.0f) / 30.0f) * static_cast<float>(getHeight());
}

// Spaces the points evenly in log10 from 20 Hz: 1.30103 is log10(20), and the last point, 511,
// adds the full three decades to reach 20000 Hz.
float EQDisplay::curveFrequency(int point)
{
    return static_cast<float>(std::pow(10.0, 1.30103 + 3.0 * point / (numCurvePoints - 1)));
}

void EQDisplay::recalculateCurve()
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // Stored before the size check, so that the timer's comparison settles even while the
    // component has no area.
    curveSampleRate = currentSampleRate();
    if (w < 1.0f || h < 1.0f)
        return;

    // The response the audio applies: the slot filters' own band table and design.
    Filters::SlotEqResponse response;
    response.setSampleRate(curveSampleRate);
    // Only the five bands go into the response. The trim does not bend the curve; paint shows it
    // separately.
    for (int band = 0; band < numBands; ++band)
    {
        const auto values = getBand(band);
        response.setBand(band, values.frequency, values.q, values.gainDb);
    }

    curvePath.clear();
    for (int i = 0; i < numCurvePoints; ++i)
    {
        const auto f = static_cast<double>(curveFrequency(i));
        const auto product = response.magnitudeAt(f);
        // The magnitude is a linear gain, so 2 becomes about 6 dB. Zero has no finite logarithm,
        // and such values are held at -100 dB to keep the path drawable.
        const auto db =
            product > 0.0 && std::isfinite(product) ? std::max(-100.0, 20.0 * std::log10(product)) : -100.0;
        curveDb[static_cast<size_t>(i)] = static_cast<float>(db);
        const juce::Point<float> p{getXPositionForFrequency(static_cast<float>(f)) * w,
                                   yForDb(static_cast<float>(db))};
        if (i == 0)
            curvePath.startNewSubPath(p);
        else
            curvePath.lineTo(p);
    }
    rebuildCurveImage();
}

// Renders the curve once at the screen's real resolution, so a repaint for hover or selection need
// not stroke 512 points again. A 600 x 200 graph at scale 2 gets a 1200 x 400 image.
void EQDisplay::rebuildCurveImage()
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    if (curvePath.isEmpty() || w < 1.0f || h < 1.0f)
    {
        curveImage = {};
        return;
    }
    curveImage = juce::Image(juce::Image::ARGB, juce::jmax(1, juce::roundToInt(w * renderScale)),
                             juce::jmax(1, juce::roundToInt(h * renderScale)), true);
    juce::Graphics g(curveImage);
    // Lets the drawing below use component coordinates, the same ones curvePath was built in.
    g.addTransform(juce::AffineTransform::scale(renderScale));
    auto fill = curvePath;
    // Closing along the middle, where 0 dB lies, shades the area between curve and zero line, for
    // boost and cut alike.
    fill.lineTo(w, h / 2.0f);
    fill.lineTo(0.0f, h / 2.0f);
    fill.closeSubPath();
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x14)));
    g.fillPath(fill);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xB8)));
    g.strokePath(curvePath,
                 juce::PathStrokeType(1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void EQDisplay::setSpectrumData(std::vector<float> levelsDb)
{
    spectrumDb = std::move(levelsDb);
    rebuildSpectrumPath();
    repaint();
}

// Leaves the repaint to the caller, unlike setSpectrumData.
void EQDisplay::clearSpectrum()
{
    spectrumDb.clear();
    spectrumPath.clear();
    spectrumImage = {};
}

// Spreads the levels over equal logarithmic steps from 20 Hz to 20 kHz and puts each at the centre
// of its step. Three levels land near 63, 632 and 6325 Hz.
void EQDisplay::rebuildSpectrumPath()
{
    spectrumPath.clear();
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    if (spectrumDb.empty() || w < 1.0f || h < 1.0f)
    {
        spectrumImage = {};
        return;
    }
    const auto n = spectrumDb.size();
    // The floor and ceiling give a range of 70 dB, so a level of -25 dB stands at half height. The
    // max and min calls keep the divisor above zero if those constants are changed.
    const auto top = std::max(0.0f, spectrumCeilingDb);
    const auto bottom = std::min(top, spectrumFloorDb);
    const auto range = std::max(top - bottom, 0.000001f);
    float lastX = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const auto f =
            juce::jlimit(20.0f, 20000.0f,
                         static_cast<float>(20.0 * std::pow(1000.0, (static_cast<double>(i) + 0.5) /
                                                                        static_cast<double>(n))));
        // A NaN or infinite level counts as the floor, so it cannot break the path.
        const auto level = std::isfinite(spectrumDb[i]) ? spectrumDb[i] : bottom;
        const juce::Point<float> p{getXPositionForFrequency(f) * w,
                                   h - h * juce::jlimit(0.0f, 1.0f, (level - bottom) / range)};
        lastX = p.x;
        if (i == 0)
            spectrumPath.startNewSubPath(p);
        else
            spectrumPath.lineTo(p);
    }
    // One level makes a start point but no line, so no image is drawn for it.
    if (n < 2)
    {
        spectrumImage = {};
        return;
    }
    spectrumImage = juce::Image(juce::Image::ARGB, juce::jmax(1, juce::roundToInt(w * renderScale)),
                                juce::jmax(1, juce::roundToInt(h * renderScale)), true);
    juce::Graphics g(spectrumImage);
    g.addTransform(juce::AffineTransform::scale(renderScale));
    auto fill = spectrumPath;
    // The last point lies half a step before the right edge, so the fill drops from there, not
    // from the corner.
    fill.lineTo(lastX, h);
    fill.lineTo(0.0f, h);
    fill.closeSubPath();
    g.setColour(spectrumColour.withAlpha(alphaByte(0.1f)));
    g.fillPath(fill);
    g.setColour(spectrumColour.withAlpha(alphaByte(1.0f)));
    g.strokePath(spectrumPath, juce::PathStrokeType(1.5f));
}

// Does not call onBandSelected, so the owner can set the selection from that callback without a
// loop. -1 means no selection.
void EQDisplay::setSelectedBand(int band)
{
    if (band == selectedBand)
        return;
    selectedBand = band;
    repaint();
}

// Besides dimming the graph, this blocks new edits in the mouse handlers. A drag under way stops
// changing values, yet mouseUp still closes its gestures.
void EQDisplay::setBypassed(bool shouldBeBypassed)
{
    if (shouldBeBypassed == bypassed)
        return;
    bypassed = shouldBeBypassed;
    repaint();
}

void EQDisplay::setShowTrimReadout(bool show)
{
    showTrimReadout = show;
    repaint();
}

// A node sits at its own band's gain, which need not lie on the combined curve. The frequency is
// clamped to keep the node within the width.
juce::Point<float> EQDisplay::nodePosition(int band) const
{
    const auto values = getBand(band);
    return {getXPositionForFrequency(juce::jlimit(20.0f, 20000.0f, values.frequency)) *
                static_cast<float>(getWidth()),
            yForDb(values.gainDb)};
}

// Searches backwards because paint draws the bands in rising order: where nodes overlap, the one
// on top is found. The radius reaches past the 18-pixel picture, whose half width is 9.
int EQDisplay::findNodeAt(juce::Point<float> position) const
{
    for (int band = numBands - 1; band >= 0; --band)
        if (nodePosition(band).getDistanceFrom(position) <= nodeHitRadius)
            return band;
    return -1;
}

// The trim readout takes precedence over the frequency. 1500 Hz reads "1.5 kHz"; below 1000 the
// fraction is cut off, so 440.7 reads "440 Hz".
juce::String EQDisplay::readoutText() const
{
    if (showTrimReadout)
        return juce::String(getTrimDb(), 1) + " dB";
    if (!showFrequencyReadout)
        return {};
    const auto f = hoverFrequency;
    // Covers NaN and the initial -1, before any frequency was hovered.
    if (!(f >= 20.0f))
        return {};
    if (f >= 1000.0f)
        return juce::String(f / 1000.0f, 1) + " kHz";
    return juce::String(static_cast<int>(f)) + " Hz";
}

void EQDisplay::resized()
{
    // Comes first because the curve and spectrum images below are sized by it.
    renderScale = currentRenderScale();
    recalculateCurve();
    if (!spectrumDb.empty() && getWidth() >= 1 && getHeight() >= 1)
        rebuildSpectrumPath();
    else
    {
        spectrumPath.clear();
        spectrumImage = {};
    }
}

void EQDisplay::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const auto bounds = getLocalBounds().toFloat();

    // The images hold renderScale times as many pixels as the component, so stretching them to the
    // bounds returns them to their proper size.
    const auto drawStretched = [&](const juce::Image& image, float opacity)
    {
        if (!image.isValid())
            return;
        g.setOpacity(opacity);
        g.drawImage(image, bounds, juce::RectanglePlacement::stretchToFit);
        g.setOpacity(1.0f);
    };
    drawStretched(spectrumImage, bypassed ? 0.5f : 1.0f);

    g.setColour(VAROStyle::midText.withAlpha(static_cast<juce::uint8>(0x99)));
    g.setFont(dbLabelFont);
    const std::pair<float, const char*> labels[] = {
        {-12.0f, "-12"}, {-6.0f, "-6"}, {6.0f, "+6"}, {12.0f, "+12"}};
    for (const auto& [db, text] : labels)
        g.drawText(text, juce::Rectangle<float>(2.0f, yForDb(db) - 6.0f, 26.0f, 12.0f),
                   juce::Justification::centredLeft, false);

    const auto trim = getTrimDb();
    if (!bypassed && !VARO::approximatelyEqual(trim, 0.0f))
    {
        const auto yT = yForDb(trim);
        g.setColour(VAROStyle::brightOrangeText.withAlpha(static_cast<juce::uint8>(0x1F)));
        // A boost lies above the middle and a cut below it, hence the min and abs. At a height of
        // 300, +6 dB fills from 90 to 150 and -6 dB from 150 to 210.
        g.fillRect(juce::Rectangle<float>(0.0f, std::min(h / 2.0f, yT), w, std::abs(yT - h / 2.0f)));
        if (w > 0.0f)
        {
            g.setColour(VAROStyle::brightOrangeText.withAlpha(static_cast<juce::uint8>(0xCC)));
            g.fillRect(juce::Rectangle<float>(0.0f, static_cast<float>(static_cast<int>(yT)), w, 1.0f));
        }
    }

    drawStretched(curveImage, bypassed ? 0.4f : 1.0f);

    if (midLine != nullptr)
        midLine->drawWithin(g, {0.0f, h / 2.0f - 1.0f, w, 2.0f}, juce::RectanglePlacement::stretchToFit,
                            1.0f);

    for (int band = 0; band < numBands; ++band)
    {
        const auto hovered = band == hoveredBand;
        const auto selected = band == selectedBand;
        const juce::Image* image = &nodeImage;
        // While bypassed, a hovered node loses its hover picture, but the selected one keeps its
        // selected picture, dimmed.
        if (selected)
            image = hovered && !bypassed ? &nodeSelectedHoverImage : &nodeSelectedImage;
        else if (hovered && !bypassed)
            image = &nodeHoverImage;
        if (!image->isValid())
            continue;
        const auto centre = nodePosition(band);
        g.setOpacity(bypassed ? 0.3f : 1.0f);
        g.drawImage(*image, juce::Rectangle<float>(18.0f, 18.0f).withCentre(centre),
                    juce::RectanglePlacement::centred);
        g.setOpacity(1.0f);
    }

    if (const auto text = readoutText(); text.isNotEmpty())
    {
        g.setFont(readoutFont);
        g.setColour(readoutColour);
        const auto tw = readoutFont.getStringWidthFloat(text);
        g.drawText(text, juce::Rectangle<float>(w - (tw + 8.0f) - 4.0f, 4.0f, tw + 8.0f, 16.0f),
                   juce::Justification::centred, true);
    }
}

//==============================================================================
float EQDisplay::normalisedValue(juce::RangedAudioParameter* parameter) const
{
    // Zero for a missing parameter lets the callers take undo snapshots without checks of their
    // own.
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

// The host expects a matching end for each begin, so endGestures must get the same q flag. During
// a drag, adjustingQ remembers it.
void EQDisplay::beginGestures(int band, bool q)
{
    // Q alone, or frequency then gain.
    const int which[] = {q ? 1 : 0, q ? -1 : 2};
    for (auto w : which)
        if (auto* parameter = parameterFor(band, w))
            parameter->beginChangeGesture();
}

void EQDisplay::endGestures(int band, bool q)
{
    const int which[] = {q ? 1 : 0, q ? -1 : 2};
    for (auto w : which)
        if (auto* parameter = parameterFor(band, w))
            parameter->endChangeGesture();
}

// The returned function is stored in undo actions, which can outlive the display, so it holds a
// weak reference and does nothing once the display is gone. The owner is told even when the band
// was already selected.
std::function<void()> EQDisplay::makeBandSelectCallback(int band)
{
    juce::WeakReference<EQDisplay> weak(this);
    return [weak, band]
    {
        auto* display = weak.get();
        if (display == nullptr)
            return;
        if (display->selectedBand != band)
        {
            display->selectedBand = band;
            display->repaint();
        }
        if (display->onBandSelected)
            display->onBandSelected(band);
    };
}

void EQDisplay::mouseMove(const juce::MouseEvent& e)
{
    if (bypassed)
    {
        hoveredBand = -1;
        showFrequencyReadout = false;
        setMouseCursor(juce::MouseCursor::NormalCursor);
        repaint();
        return;
    }
    const auto band = findNodeAt(e.position);
    if (band != hoveredBand)
    {
        hoveredBand = band;
        setMouseCursor(band >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        if (band >= 0)
            getProperties().set("Tooltip", "eqBand" + juce::String(band + 1));
        else
            getProperties().remove("Tooltip");
    }
    // Over a node the readout gives the band's exact frequency; elsewhere it gives the one under
    // the pointer.
    hoverFrequency = band >= 0 ? getBand(band).frequency : xToFreq(e.position.x);
    showFrequencyReadout = true;
    repaint();
}

void EQDisplay::mouseExit(const juce::MouseEvent&)
{
    hoveredBand = -1;
    getProperties().remove("Tooltip");
    // A drag may leave the component, and its readout stays until the pointer exits without one.
    if (draggingBand < 0)
        showFrequencyReadout = false;
    repaint();
}

void EQDisplay::mouseDown(const juce::MouseEvent& e)
{
    if (bypassed)
        return;
    mouseDownPosition = e.position;
    const auto band = findNodeAt(e.position);
    if (band < 0)
    {
        selectedBand = -1;
        if (onBandSelected)
            onBandSelected(-1);
        repaint();
        return;
    }
    if (e.mods.isAltDown())
    {
        resetBandToDefaults(band);
        return;
    }
    draggingBand = band;
    dragMoved = false;
    // In JUCE this is the Command key on macOS and Ctrl on other systems.
    adjustingQ = e.mods.isCommandDown();
    lastDragPosition = e.position;
    setMouseCursor(juce::MouseCursor::NoCursor);
    // The undo step needs the values from before the drag. All three are kept, because the
    // modifier key can switch between Q and frequency with gain midway.
    startFrequency = normalisedValue(parameterFor(band, 0));
    startQ = normalisedValue(parameterFor(band, 1));
    startGain = normalisedValue(parameterFor(band, 2));
    selectedBand = band;
    // A drag opens a transaction of its own: a following wheel step never joins the wheel's last one.
    lastWheelTime.reset();
    if (onBandSelected)
        onBandSelected(band);
    beginGestures(band, adjustingQ);
    repaint();
}

void EQDisplay::mouseDrag(const juce::MouseEvent& e)
{
    if (bypassed || draggingBand < 0)
        return;
    if (!dragMoved)
    {
        // Movement under 4 pixels counts as a click. lastDragPosition stays at the press until
        // then, so the first step that counts includes the whole distance travelled.
        if (e.position.getDistanceFrom(mouseDownPosition) < 4.0f)
            return;
        dragMoved = true;
    }
    const auto band = draggingBand;
    const auto factor = e.mods.isShiftDown() ? 0.2f : 1.0f;
    const auto delta = e.position - lastDragPosition;
    lastDragPosition = e.position;

    // When the modifier changes during the drag, the old gestures close before the new ones open,
    // which keeps begin and end calls paired for each parameter.
    if (e.mods.isCommandDown() != adjustingQ)
    {
        endGestures(band, adjustingQ);
        adjustingQ = e.mods.isCommandDown();
        beginGestures(band, adjustingQ);
    }

    // Each step builds on the cached value. setValueNotifyingHost calls the listener before it
    // returns, so the cache already holds the previous step's result.
    const auto values = getBand(band);
    if (adjustingQ)
    {
        if (auto* q = parameterFor(band, 1))
        {
            // Dragging down raises Q in proportion to its present value: from 1.0, 30 pixels give
            // 1.5, or 1.1 with Shift.
            const auto newQ = juce::jlimit(0.1f, 10.0f, values.q * (1.0f + delta.y * factor / 60.0f));
            q->setValueNotifyingHost(q->convertTo0to1(newQ));
        }
    }
    else
    {
        const auto w = static_cast<float>(getWidth());
        const auto h = static_cast<float>(getHeight());
        if (auto* frequency = parameterFor(band, 0))
        {
            // The step is added in pixels and converted back, so equal distances cover equal
            // frequency ratios anywhere on the axis.
            const auto x = getXPositionForFrequency(juce::jlimit(20.0f, 20000.0f, values.frequency)) * w +
                           delta.x * factor;
            frequency->setValueNotifyingHost(
                frequency->convertTo0to1(juce::jlimit(20.0f, 20000.0f, xToFreq(x))));
        }
        if (auto* gain = parameterFor(band, 2); gain != nullptr && h > 0.0f)
        {
            const auto y = yForDb(values.gainDb) + delta.y * factor;
            // Reverses yForDb. At a height of 300, 10 pixels up from 0 dB give y = 140 and so +1
            // dB. Gain stops at 12 dB either way, short of the axis ends at 15.
            gain->setValueNotifyingHost(
                gain->convertTo0to1(juce::jlimit(-12.0f, 12.0f, (1.0f - y / h) * 30.0f - 15.0f)));
        }
    }
    // Read back after the edits, so the readout shows the stored value. The repaint comes from the
    // refresh that the parameter change triggers.
    hoverFrequency = getBand(band).frequency;
    showFrequencyReadout = true;
}

void EQDisplay::mouseUp(const juce::MouseEvent&)
{
    if (draggingBand >= 0)
    {
        const auto band = draggingBand;
        // The hidden pointer moves freely while the node follows scaled, clamped steps, so the two
        // drift apart. This puts the pointer back on the node before it reappears.
        if (getPeer() != nullptr)
            juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(
                localPointToGlobal(nodePosition(band)));
        endGestures(band, adjustingQ);

        if (dragMoved && undoManager != nullptr)
        {
            auto* frequency = parameterFor(band, 0);
            auto* q = parameterFor(band, 1);
            auto* gain = parameterFor(band, 2);
            const auto nowFrequency = normalisedValue(frequency);
            const auto nowQ = normalisedValue(q);
            const auto nowGain = normalisedValue(gain);
            // A drag that ends where it began leaves no entry in the undo history.
            if (!VARO::approximatelyEqual(nowFrequency, startFrequency) ||
                !VARO::approximatelyEqual(nowQ, startQ) || !VARO::approximatelyEqual(nowGain, startGain))
            {
                undoManager->beginNewTransaction("EQ Band " + juce::String(band + 1) +
                                                 (adjustingQ ? " Q" : ""));
                // The UndoManager takes ownership of the action. The parameters already hold the
                // end values from the drag; the start values are what undo needs.
                undoManager->perform(new EQBandAction(
                    frequency, q, gain, startFrequency, startQ, startGain, nowFrequency, nowQ, nowGain,
                    makeBandSelectCallback(band), slotIndex.load(), selectSlot));
            }
        }
    }
    draggingBand = -1;
    dragMoved = false;
    adjustingQ = false;
    setMouseCursor(juce::MouseCursor::NormalCursor);
}

void EQDisplay::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (bypassed)
        return;
    const auto band = findNodeAt(e.position);
    if (band < 0)
        return;
    // Closes a drag that is still open, so the reset's own gestures do not nest inside it.
    if (draggingBand >= 0)
    {
        endGestures(draggingBand, adjustingQ);
        draggingBand = -1;
        dragMoved = false;
        adjustingQ = false;
    }
    resetBandToDefaults(band);
}

// Puts all three values of a band back to their parameter defaults, as one undo step when there is
// an undo manager. The gestures surround the change in both cases.
void EQDisplay::resetBandToDefaults(int band)
{
    auto* frequency = parameterFor(band, 0);
    auto* q = parameterFor(band, 1);
    auto* gain = parameterFor(band, 2);
    const std::array<juce::RangedAudioParameter*, 3> three{frequency, q, gain};
    for (auto* parameter : three)
        if (parameter != nullptr)
            parameter->beginChangeGesture();
    const auto defaultOf = [](juce::RangedAudioParameter* p)
    {
        return p != nullptr ? p->getDefaultValue() : 0.0f;
    };
    if (undoManager != nullptr)
    {
        lastWheelTime.reset();
        undoManager->beginNewTransaction("Reset EQ Band " + juce::String(band + 1));
        // Takes the present values as the state to undo to and the defaults as the new one.
        // Nothing else in this branch writes the parameters; that is left to the action perform
        // runs.
        undoManager->perform(new EQBandAction(frequency, q, gain, normalisedValue(frequency),
                                              normalisedValue(q), normalisedValue(gain), defaultOf(frequency),
                                              defaultOf(q), defaultOf(gain), makeBandSelectCallback(band),
                                              slotIndex.load(), selectSlot));
    }
    else
    {
        for (auto* parameter : three)
            if (parameter != nullptr)
                parameter->setValueNotifyingHost(parameter->getDefaultValue());
    }
    for (auto* parameter : three)
        if (parameter != nullptr)
            parameter->endChangeGesture();
}

void EQDisplay::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The graph keeps every wheel event (none reaches the parent).
    if (bypassed || hoveredBand < 0 || hoveredBand != selectedBand)
        return;
    const auto band = hoveredBand;
    auto* q = parameterFor(band, 1);
    if (q == nullptr)
        return;
    // Read before the write below, as this is the value undo returns to.
    const auto oldValue = q->getValue();
    const auto s = e.mods.isShiftDown() ? 0.5f : 1.5f;
    // The step is relative to the present Q: from 2.0, a deltaY of 0.1 gives 2.3, or 2.1 with
    // Shift.
    const auto newQ = juce::jlimit(0.1f, 10.0f, getBand(band).q * (1.0f + wheel.deltaY * s));
    const auto newValue = q->convertTo0to1(newQ);
    // At either limit the value stops changing, and further wheel steps make no gesture or undo
    // entry.
    if (VARO::approximatelyEqual(oldValue, newValue))
        return;

    q->beginChangeGesture();
    q->setValueNotifyingHost(newValue);
    q->endChangeGesture();

    if (undoManager == nullptr)
        return;
    const auto now = clock();
    const auto slot = slotIndex.load();
    const auto name = "EQ Band " + juce::String(band + 1) + " Q";
    // Join the wheel's own last transaction only: same slot and band, within the window, and nothing
    // recorded since (the newest transaction is still the wheel's, with the actions it left there).
    const auto joins = lastWheelTime.has_value() && now - *lastWheelTime <= wheelCoalesceMs &&
                       slot == lastWheelSlot && band == lastWheelBand &&
                       undoManager->getUndoDescription() == lastWheelTransaction &&
                       undoManager->getNumActionsInCurrentTransaction() == lastWheelActionCount;
    if (!joins)
        undoManager->beginNewTransaction(name);
    auto* frequency = parameterFor(band, 0);
    auto* gain = parameterFor(band, 2);
    // Frequency and gain go in with equal old and new values, so the step records a change of Q
    // alone.
    undoManager->perform(new EQBandAction(frequency, q, gain, normalisedValue(frequency), oldValue,
                                          normalisedValue(gain), normalisedValue(frequency), newValue,
                                          normalisedValue(gain), makeBandSelectCallback(band), slot,
                                          selectSlot));
    // The window runs from the latest step, not the first: steps at 0, 400 and 800 ms all share
    // one transaction.
    lastWheelTime = now;
    lastWheelSlot = slot;
    lastWheelBand = band;
    lastWheelTransaction = name;
    // Counted after perform, so it includes this step; an action added later by other code makes
    // the numbers differ and stops the next step from joining.
    lastWheelActionCount = undoManager->getNumActionsInCurrentTransaction();
}
