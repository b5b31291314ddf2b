/*
 * Turns analysis data into small heat pictures with a spectrum curve, keeps them by content hash
 * and paints them in a list cell. markRequested() notes a hash and the time, analysisDataReady()
 * turns the answer into an entry, and expireRequests() gives a hash left unanswered a blank one.
 * The entries and the lruOrder list must stay in step, since an entry holds its own position in
 * the list; store() and listReplaced() change both together. The cell keeps a plain pointer to the
 * cache and uses it while painting, so the cache must outlive that use.
 */
#include "UI/Search/ImpulseList/SpectrogramPreview.h"

#include "UI/Common/PanelArt.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float thumbMinLevelDb = -300.0f;
constexpr float thumbMaxLevelDb = 20.0f;

void clampThumbLevels(std::vector<float>& values)
{
    for (auto& value : values)
        value = std::clamp(value, thumbMinLevelDb, thumbMaxLevelDb);
}

// The heat colour ramp: transparent black, mid blue, light blue, white at 0, 1/3, 2/3 and 1.
juce::Colour thumbHeatColour(float level)
{
    if (level <= 0.0f)
        return juce::Colour(0x00000000u);
    if (level >= 1.0f)
        return juce::Colour(0xFFFFFFFFu);
    static constexpr float positions[] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    const juce::Colour stops[] = {juce::Colour(0x00000000u), juce::Colour(0xFF3E5A91u),
                                  juce::Colour(0xFF909FD9u), juce::Colour(0xFFFFFFFFu)};
    // A level of 0.5 falls in the second segment, halfway between 1/3 and 2/3, and so mixes mid
    // blue and light blue equally.
    for (int segment = 0; segment < 3; ++segment)
        if (level >= positions[segment] && level <= positions[segment + 1])
            return stops[segment].interpolatedWith(stops[segment + 1],
                                                   (level - positions[segment]) /
                                                       (positions[segment + 1] - positions[segment]));
    return stops[3];
}

// Takes the values by copy because sorting must not reorder the caller's bands. It interpolates
// between neighbours: for 0, 10, 20, 30 and a percentile of 65 the position is 1.95, which gives
// 19.5.
float thumbPercentile(std::vector<float> values, float percentile)
{
    if (values.empty())
        return 0.0f;
    std::sort(values.begin(), values.end());
    const auto p = static_cast<double>(std::clamp(percentile, 0.0f, 100.0f));
    const auto pos = p * static_cast<double>(values.size() - 1) / 100.0;
    const auto lower = static_cast<size_t>(std::floor(pos));
    const auto upper = static_cast<size_t>(std::ceil(pos));
    return static_cast<float>(values[lower] + (values[upper] - values[lower]) * (pos - std::floor(pos)));
}
} // namespace

SpectrogramImageCache::SpectrogramImageCache(FileBrowserService& serviceToUse)
    : service(serviceToUse)
{
    entries.max_load_factor(1.0f);
    requestedHashes.max_load_factor(1.0f);
    service.addListener(this);
}

// The service is held by reference and used here, so it must outlive the cache.
SpectrogramImageCache::~SpectrogramImageCache()
{
    service.removeListener(this);
}

SpectrogramImageCache::RenderSettings SpectrogramImageCache::defaultSettings()
{
    RenderSettings made;
    made.analysis.heatmapRows = 32;
    made.analysis.heatmapDbScale = 3.0f;
    made.analysis.tiltDbPerOctave = 1.0f;
    made.analysis.heatmapSmoothingSigma = 10.0f;
    made.analysis.heatmapReferencePercentile = 65.0f;
    made.analysis.spectrumSmoothingSigma = 5.0f;
    made.analysis.heatmapGamma = 1.5f;
    made.analysis.heatmapGain = 0.95f;
    made.analysis.tiltPivotHz = 1000.0f;
    return made;
}

// Maps frequency to the x axis, with one colour per column repeated down the rows. The order of
// steps matters: tilt, shift of the peak to 0 dB, contrast, smoothing, then a percentile taken
// from the smoothed levels as the dark end of the scale. A wrong band count or no rows gives an
// invalid image, which analysisDataReady() takes as unusable data.
juce::Image SpectrogramImageCache::renderHeatStrip(const std::vector<float>& heatmapBaseDb,
                                                   const RenderSettings& renderSettings)
{
    const auto& s = renderSettings.analysis;
    constexpr int bands = IRAnalysis::heatmapBandCount;
    if (heatmapBaseDb.size() != static_cast<size_t>(bands) || s.heatmapRows <= 0)
        return {};

    auto v = heatmapBaseDb;
    // Replaced before the other steps, because one NaN would spread through the smoothing and
    // upset the sorting.
    for (auto& value : v)
        if (!std::isfinite(value))
            value = thumbMinLevelDb;

    if (s.tiltDbPerOctave != 0.0f && s.tiltPivotHz > 0.0f)
    {
        // Band edges are spaced evenly in logarithm from 20 Hz to 20 kHz, so the edge halfway
        // along lies at about 632 Hz.
        const auto edge = [](int i)
        {
            return i >= bands
                       ? 20000.0
                       : std::exp(std::log(20.0) + (static_cast<double>(i) / bands) * std::log(1000.0));
        };
        // The geometric mean of a band's edges is its centre. With a pivot of 1000 Hz and 1 dB per
        // octave, a centre of 2000 Hz gains 1 dB and one of 500 Hz loses 1 dB.
        for (int i = 0; i < bands; ++i)
            v[static_cast<size_t>(i)] += static_cast<float>(
                std::log2(std::sqrt(edge(i) * edge(i + 1)) / static_cast<double>(s.tiltPivotHz)) *
                static_cast<double>(s.tiltDbPerOctave));
        // Shifts the loudest band to 0 dB, the level that the scale below maps to full brightness.
        const auto largest = *std::max_element(v.begin(), v.end());
        if (largest != 0.0f && std::isfinite(largest))
            for (auto& value : v)
                value -= largest;
        clampThumbLevels(v);
    }
    else
    {
        clampThumbLevels(v);
    }

    // Multiplying dB values stretches the distance from 0: with a factor of 3, -20 becomes -60,
    // and -150 is held at -300 by the clamp.
    const auto contrast = std::max(0.0f, s.heatmapDbScale);
    if (contrast != 1.0f)
    {
        for (auto& value : v)
            value *= contrast;
        clampThumbLevels(v);
    }

    if (s.heatmapSmoothingSigma > 0.0f)
        IRAnalysis::gaussianFilter1dNearest(v, s.heatmapSmoothingSigma);

    // Maps the percentile level to 0 and 0 dB to 1. With a floor of -40, a level of -10 gives
    // 0.75, which a gamma of 1.5 and a gain of 0.95 turn into about 0.62. A floor of 0 or more
    // gives a scale of 0 and thus a transparent strip.
    const auto floor = thumbPercentile(v, s.heatmapReferencePercentile);
    const auto scale = (0.0f - floor) > 0.0f ? 1.0f / (0.0f - floor) : 0.0f;
    // Kept above zero because a power of 0 would turn a level of 0 into 1.
    const auto gamma = std::max(0.001f, s.heatmapGamma);
    const auto intensity = std::clamp(s.heatmapGain, 0.0f, 1.0f);

    juce::Image image(juce::Image::ARGB, thumbnailWidth, s.heatmapRows, true);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int x = 0; x < thumbnailWidth; ++x)
    {
        // A column spans 12 bands: column 50 averages bands 600 to 611. The clamps keep both ends
        // inside the band array, and where they leave fewer than two bands, one is read so that
        // the division below has a count.
        const auto a = std::clamp(
            static_cast<int>(static_cast<float>(static_cast<float>(x) / 100.0f) * 1200.0f), 0, bands - 1);
        const auto b = std::clamp(
            static_cast<int>(static_cast<float>(static_cast<float>(x + 1) / 100.0f) * 1200.0f), 0, bands - 1);
        auto count = b - a;
        if (count < 2)
            count = 1;
        double sum = 0.0;
        for (int i = a; i < a + count; ++i)
            sum += v[static_cast<size_t>(i)];
        auto level = std::clamp((static_cast<float>(sum / count) - floor) * scale, 0.0f, 1.0f);
        if (gamma != 1.0f)
            level = std::pow(level, gamma);
        level = std::clamp(level * intensity, 0.0f, 1.0f);
        const auto colour = thumbHeatColour(level);
        for (int y = 0; y < s.heatmapRows; ++y)
            pixels.setPixelColour(x, y, colour);
    }
    return image;
}

// Made on first use and then shared: juce::Image is a reference-counted handle, so blank entries
// do not hold pixels of their own.
juce::Image SpectrogramImageCache::blankImage()
{
    if (!sharedBlank.isValid())
        sharedBlank =
            juce::Image(juce::Image::ARGB, thumbnailWidth, std::max(1, settings.analysis.heatmapRows), true);
    return sharedBlank;
}

// More than a lookup: it moves the entry to the front of lruOrder, so pictures being painted are
// the last to be evicted. hasEntry() and findEntry() leave the order alone.
juce::Image SpectrogramImageCache::getImage(const juce::String& contentHash)
{
    const auto found = entries.find(contentHash.toStdString());
    if (found == entries.end())
        return {};
    lruOrder.splice(lruOrder.begin(), lruOrder, found->second.lruPosition);
    return found->second.image;
}

bool SpectrogramImageCache::hasEntry(const juce::String& contentHash) const
{
    return entries.count(contentHash.toStdString()) != 0;
}

bool SpectrogramImageCache::isRequested(const juce::String& contentHash) const
{
    return requestedHashes.count(contentHash.toStdString()) != 0;
}

const SpectrogramImageCache::CacheEntry*
SpectrogramImageCache::findEntry(const juce::String& contentHash) const
{
    const auto found = entries.find(contentHash.toStdString());
    return found == entries.end() ? nullptr : &found->second;
}

// True tells the caller to ask for the analysis. A hash that is pending or has an entry, even a
// blank one, gives false, so a failed hash is not asked for again until its blank entry is gone.
bool SpectrogramImageCache::markRequested(const juce::String& contentHash)
{
    if (contentHash.isEmpty())
        return false;
    const auto key = contentHash.toStdString();
    if (entries.count(key) != 0 || requestedHashes.count(key) != 0)
        return false;
    requestedHashes.emplace(key, clock());
    return true;
}

bool SpectrogramImageCache::expireRequests()
{
    const auto now = clock();
    // Keys are gathered first, since erasing inside the loop would invalidate its iterator.
    std::vector<std::string> expired;
    for (const auto& [key, askedAt] : requestedHashes)
        if (now - askedAt >= requestTimeoutMs)
            expired.push_back(key);
    for (const auto& key : expired)
    {
        requestedHashes.erase(key);
        if (entries.count(key) == 0)
            store(key, blankImage(), {}, {}, true);
    }
    if (!expired.empty() && onImagesUpdated)
        onImagesUpdated();
    return !expired.empty();
}

// Drops pending requests and blank entries so that those hashes can be asked for again, and keeps
// real pictures. The list node goes first, because its position is stored in the entry.
void SpectrogramImageCache::listReplaced()
{
    requestedHashes.clear();
    for (auto it = entries.begin(); it != entries.end();)
    {
        if (it->second.blank)
        {
            lruOrder.erase(it->second.lruPosition);
            it = entries.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

// An existing key is updated in place, and its curve image is cleared because it was drawn from
// the old curve. A new key first evicts from the back of lruOrder: with a limit of 3 and a, b, c
// stored in that order and untouched since, adding d drops a.
void SpectrogramImageCache::store(const std::string& key, juce::Image image,
                                  const IRAnalysis::IRAnalysisData& analysis, std::vector<float> curve,
                                  bool blank)
{
    if (auto found = entries.find(key); found != entries.end())
    {
        found->second.image = std::move(image);
        found->second.analysis = analysis;
        found->second.miniSpectrumDb = std::move(curve);
        found->second.blank = blank;
        found->second.curveImage = {};
        lruOrder.splice(lruOrder.begin(), lruOrder, found->second.lruPosition);
        return;
    }
    while (static_cast<int>(entries.size()) >= std::max(1, maxEntries) && !lruOrder.empty())
    {
        entries.erase(lruOrder.back());
        lruOrder.pop_back();
    }
    lruOrder.push_front(key);
    CacheEntry entry;
    entry.image = std::move(image);
    entry.analysis = analysis;
    entry.miniSpectrumDb = std::move(curve);
    entry.blank = blank;
    entry.lruPosition = lruOrder.begin();
    entries.emplace(key, std::move(entry));
}

void SpectrogramImageCache::analysisDataReady(const FileBrowserBackend::AnalysisMap& data)
{
    bool stored = false;
    for (const auto& [key, analysis] : data)
    {
        // An answer ends the request even if the entry is skipped below, so it cannot expire
        // later.
        const bool wasRequested = requestedHashes.erase(key) != 0;
        // A real picture is kept, but a blank one does not stop the work, so data arriving after a
        // timeout still replaces it.
        if (const auto found = entries.find(key); found != entries.end() && !found->second.blank)
            continue;

        auto picture = renderHeatStrip(analysis.heatmapBaseDb, settings);
        if (!picture.isValid())
        {
            // An answer without usable data ends the request with a blank picture; data nobody asked
            // for (re-delivered to a new listener) makes nothing.
            if (wasRequested && entries.count(key) == 0)
            {
                store(key, blankImage(), {}, {}, true);
                stored = true;
            }
            continue;
        }
        std::vector<float> curve;
        if (!analysis.spectrumBaseDb.empty())
            curve = IRAnalysis::finalizeMiniSpectrumDbFromBase(analysis.spectrumBaseDb, settings.analysis);
        store(key, std::move(picture), analysis, std::move(curve), false);
        stored = true;
    }
    if (stored && onImagesUpdated)
        onImagesUpdated();
}

// Keeps one drawn curve per entry, for the last size and scale asked for, and redraws when either
// differs. Unlike getImage() it does not change the eviction order.
juce::Image SpectrogramImageCache::getCurveImage(const juce::String& contentHash, int width, int height,
                                                 float scale)
{
    const auto found = entries.find(contentHash.toStdString());
    if (found == entries.end() || found->second.miniSpectrumDb.size() < 2 || width <= 0 || height <= 0)
        return {};
    auto& entry = found->second;
    scale = juce::jlimit(0.25f, 8.0f, scale);
    if (entry.curveImage.isValid() && entry.curveSize == juce::Point<int>(width, height) &&
        entry.curveScale == scale)
        return entry.curveImage;

    const auto& curve = entry.miniSpectrumDb;
    const auto lo = std::min(settings.spectrumMinDb, settings.spectrumMaxDb);
    // The lower bound prevents a division by zero when both limits are equal. With limits of -60
    // and 0, a level of -15 becomes 0.75 before the exponent.
    const auto range = std::max(settings.spectrumMaxDb - lo, 0.000001f);
    const auto exponent = std::max(settings.spectrumGamma, 0.01f);
    const auto n = static_cast<float>(curve.size());
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);

    // Points in the cell's picture area (its origin at 0, 0); a level at the bottom lifts the pen.
    juce::Path path;
    bool penDown = false;
    for (size_t i = 0; i < curve.size(); ++i)
    {
        // Points sit in the middle of equal steps: 4 points over a width of 100 lie at 12.5, 37.5,
        // 62.5 and 87.5.
        const auto x = ((static_cast<float>(i) + 0.5f) / n) * w;
        const auto level = std::pow(std::clamp((curve[i] - lo) / range, 0.0f, 1.0f), exponent);
        if (level <= 0.0001f)
        {
            penDown = false;
            continue;
        }
        const auto y = h - level * h;
        if (penDown)
            path.lineTo(x, y);
        else
            path.startNewSubPath(x, y);
        penDown = true;
    }

    // Sized in physical pixels, so 100 by 20 at a scale of 2 makes 200 by 40. The transform lets
    // the path and line widths stay in cell units.
    juce::Image image(juce::Image::ARGB, std::max(1, juce::roundToInt(w * scale)),
                      std::max(1, juce::roundToInt(h * scale)), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    const auto haloAlpha = std::clamp(settings.spectrumShadowAlpha, 0.0f, 1.0f);
    // Drawn before the white line so that the wider dark stroke shows as an edge around it.
    if (haloAlpha > 0.0f)
    {
        g.setColour(
            juce::Colours::black.withAlpha(static_cast<juce::uint8>(std::lround(haloAlpha * 255.0f))));
        g.strokePath(path,
                     juce::PathStrokeType(2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xD9)));
    g.strokePath(path, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    entry.curveImage = image;
    entry.curveSize = {width, height};
    entry.curveScale = scale;
    return image;
}

// ---- Cell ----------------------------------------------------------------------------------------

SpectrogramPreviewCell::SpectrogramPreviewCell()
    : background(VARO::PanelArt::svg("EQ_Spectra_BG.svg"))
{
    setInterceptsMouseClicks(false, false);
    if (background != nullptr)
    {
        background->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*background);
    }
    spinner.initFrames(LoadingSpinner::FrameSet::preview);
    spinner.setFramesPerSecond(10.0f);
    addChildComponent(spinner);
}

SpectrogramPreviewCell::~SpectrogramPreviewCell() = default;

// For new content the spinner runs unless a picture is there already, and an empty hash or a null
// cache counts as waiting too. With unchanged content a visible spinner marks a cell still
// waiting, and hasEntry() checks on it without touching the eviction order.
void SpectrogramPreviewCell::setContent(const juce::String& newHash, SpectrogramImageCache* newCache)
{
    const bool changed = newHash != contentHash || newCache != cache;
    if (!changed)
    {
        // The picture may have arrived since the last refresh.
        if (spinner.isVisible() && cache != nullptr && contentHash.isNotEmpty() &&
            cache->hasEntry(contentHash))
        {
            spinner.stop();
            repaint();
        }
        return;
    }
    contentHash = newHash;
    cache = newCache;
    if (contentHash.isNotEmpty() && cache != nullptr && cache->getImage(contentHash).isValid())
        spinner.stop();
    else
        spinner.start();
    repaint();
}

void SpectrogramPreviewCell::mouseDown(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDown(e);
}

void SpectrogramPreviewCell::mouseUp(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseUp(e);
}

void SpectrogramPreviewCell::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDoubleClick(e);
}

void SpectrogramPreviewCell::resized()
{
    if (background != nullptr)
        background->setBounds(getLocalBounds());
    spinner.setBounds((getWidth() - 20) / 2, (getHeight() - 20) / 2, 20, 20);
}

// The background is a child and would cover anything drawn in paint(), so the picture is drawn
// after the children. A blank entry is a valid transparent image and leaves the background
// visible.
void SpectrogramPreviewCell::paintOverChildren(juce::Graphics& g)
{
    if (cache == nullptr || contentHash.isEmpty())
        return;
    const auto picture = cache->getImage(contentHash);
    if (!picture.isValid())
        return;
    // Insets the picture by 2 pixels on each side, so a cell of 100 by 32 gives 96 by 28. Tiny
    // cells end up empty and return below.
    const juce::Rectangle<float> r(2.0f, 2.0f, static_cast<float>(std::max(getWidth() - 4, 0)),
                                   static_cast<float>(std::max(getHeight() - 4, 0)));
    if (r.isEmpty())
        return;

    juce::Path clip;
    clip.addRoundedRectangle(r, 3.0f);
    g.reduceClipRegion(clip);
    g.drawImage(picture, r, juce::RectanglePlacement::stretchToFit);

    // Drawing the curve at the display's pixel scale keeps its thin line sharp, for example at 2
    // on a high-density screen.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto curve = cache->getCurveImage(contentHash, static_cast<int>(r.getWidth()),
                                            static_cast<int>(r.getHeight()), scale);
    if (curve.isValid())
        g.drawImage(curve, r, juce::RectanglePlacement::stretchToFit);
}
