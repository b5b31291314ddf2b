/*
 * Cuts embedded PNG film strips into frames, resamples them on a background thread and shares the
 * results between displays. A request either returns a live set or joins the clients waiting for
 * its key; the first client of a key starts a job, whose set comes back through the message queue
 * and goes to the clients still alive. The tables hold weak pointers, so the displays own the sets
 * and an unused one frees itself. Until its sharp set arrives, a display draws a provisional one.
 */
#include "UI/SpeakerDynamics/FilmStripFrames.h"

#include "Common/EmbeddedResources.h"
#include "TD_core/LanczosResize.h"

#include <cmath>
#include <cstring>

namespace VARO::Imaging
{
namespace
{
// The width and height a PNG's header declares, or {0, 0}.
juce::Point<int> declaredPngSize(const void* data, int size)
{
    static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // The 24 bytes cover the signature (8), the first chunk's length and type (4 each), the width
    // at offset 16 and the height at offset 20.
    if (data == nullptr || size < 24)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (std::memcmp(bytes, signature, sizeof(signature)) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return {};
    const auto bigEndian = [bytes](int at)
    {
        // Each byte is widened to unsigned before the shift, since a byte of 0x80 or more moved up
        // by 24 would overflow a signed int. Bytes 00 00 94 A4 give 38052.
        return (static_cast<juce::uint32>(bytes[at]) << 24) |
               (static_cast<juce::uint32>(bytes[at + 1]) << 16) |
               (static_cast<juce::uint32>(bytes[at + 2]) << 8) | static_cast<juce::uint32>(bytes[at + 3]);
    };
    const auto width = bigEndian(16), height = bigEndian(20);
    // Anything above the largest int would turn negative in the casts below, and a zero side
    // leaves no frame to cut.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return {};
    return {static_cast<int>(width), static_cast<int>(height)};
}
} // namespace

std::size_t FrameSet::bytes() const noexcept
{
    std::size_t total = 0;
    // Invalid images count as nothing. A 252 x 252 ARGB frame counts as 252 * 252 * 4 = 254016
    // bytes; row padding is not included.
    for (const auto& frame : frames)
        if (frame.isValid())
            total += static_cast<std::size_t>(frame.getWidth()) *
                     static_cast<std::size_t>(frame.getHeight()) *
                     (frame.getFormat() == juce::Image::SingleChannel ? 1u
                      : frame.getFormat() == juce::Image::RGB         ? 3u
                                                                      : 4u);
    return total;
}

//==============================================================================
// Decodes the strip, cuts it and resamples each frame; hands the set to the message thread.
class FilmStripFrames::MakeJob
{
public:
    // Runs on the message thread, where the weak reference to the owner is made. The strip's bytes
    // are not copied, so they must stay in place until the job is over.
    MakeJob(FilmStripFrames& ownerToUse, Key keyToMake, const void* data, int size)
        : owner(&ownerToUse)
        , key(std::move(keyToMake))
        , stripData(data)
        , stripSize(size)
    {
    }

    void run(const td::JoinedPool::StopToken& stopToken)
    {
        // The same predicate goes into the resampler, so a stop request is also noticed in the
        // middle of a frame.
        const auto stop = stopToken.asPredicate();
        if (auto& hold = jobSeamForTests().holdInsideJob)
            hold(stop);
        if (stop())
            return;

        auto set = std::make_shared<FrameSet>();
        const auto& [file, frameHeight, width, height] = key;
        set->width = width;
        set->height = height;

        const auto strip = juce::ImageFileFormat::loadFrom(stripData, static_cast<size_t>(stripSize));
        // The division drops rows left over below the last whole frame. A strip that fails to
        // decode gives a count of 0, and the empty set is still delivered, which clears the
        // pending entry.
        const auto count = strip.isValid() && frameHeight > 0 ? strip.getHeight() / frameHeight : 0;
        for (int index = 0; index < count; ++index)
        {
            if (stop())
                return;
            // The clipped image refers to the strip's pixels without copying them. With a frame
            // height of 252, frame 2 starts at row 504.
            const auto frame = strip.getClippedImage({0, index * frameHeight, strip.getWidth(), frameHeight});
            set->frames.push_back(TarnelDigital::ImageResampler::lanczosResize(frame, width, height, stop));
        }
        // A stop during the last frame ends the loop without another check there; this one keeps a
        // set with an unfinished frame from being delivered.
        if (stop())
            return;

        // The message captures copies and no pointer to the job, which may be gone when it runs.
        // Delivering on the message thread is what lets the owner's maps do without a lock.
        juce::MessageManager::callAsync(
            [weakOwner = owner, madeKey = key, made = std::shared_ptr<const FrameSet>(std::move(set))]
            {
                if (auto* target = weakOwner.get())
                    target->deliver(madeKey, made);
            });
    }

private:
    juce::WeakReference<FilmStripFrames> owner; // dereferenced on the message thread only
    const Key key;
    const void* stripData;
    const int stripSize;
};

//==============================================================================
FilmStripFrames::FilmStripFrames() = default;

FilmStripFrames::~FilmStripFrames()
{
    // A running job stops before its next frame or within a few rows of the one it makes; its
    // thread is joined without a time limit before anything else of this object goes. A limit here
    // would end with the thread stopped by force and the job running on in freed memory.
    if (pool->getNumJobs() > 0)
        ++jobSeamForTests().teardownsWaiting;
    pool.reset();
    // A message that a finished job had already queued now finds no owner and drops its set.
    masterReference.clear();
}

FilmStripFrames::JobSeam& FilmStripFrames::jobSeamForTests()
{
    static JobSeam seam;
    return seam;
}

int FilmStripFrames::frameCountOf(const juce::String& fileName, int frameHeight)
{
    if (frameHeight <= 0)
        return 0;
    const auto resource = VARO::EmbeddedResources::get(fileName);
    // An unreadable header yields a height of 0 and so no frames. A height of 38052 with frames of
    // 252 gives 151.
    return declaredPngSize(resource.data, resource.size).y / frameHeight;
}

std::shared_ptr<const FrameSet> FilmStripFrames::request(const juce::String& fileName, int frameHeight,
                                                         int width, int height, Client& client)
{
    jassert(juce::MessageManager::existsAndIsCurrentThread());
    // A request that cannot succeed ends here without registering the client, so null does not
    // always mean that framesReady will follow.
    if (width < 1 || height < 1 || frameCountOf(fileName, frameHeight) < 1)
        return nullptr;

    const Key key{fileName, frameHeight, width, height};
    if (const auto found = made.find(key); found != made.end())
    {
        if (auto existing = found->second.lock())
            return existing;
        // The last holder of this set has gone; the dead entry makes way for a new one.
        made.erase(found);
    }

    auto& waiting = pending[key];
    // An empty list means that no job is under way for this key, because deliver removes the whole
    // entry. Later requests for the same key only join the list, so one job serves them all.
    const auto firstRequest = waiting.empty();
    waiting.emplace_back(&client);
    if (firstRequest)
    {
        const auto resource = VARO::EmbeddedResources::get(fileName);
        // The callable shares ownership of the job, which therefore lives as long as the pool
        // keeps the callable.
        pool->add([job = std::make_shared<MakeJob>(*this, key, resource.data, resource.size)](
                      const td::JoinedPool::StopToken& stop) { job->run(stop); });
    }
    return nullptr;
}

void FilmStripFrames::deliver(const Key& key, std::shared_ptr<const FrameSet> frames)
{
    const auto found = pending.find(key);
    if (found == pending.end())
        return;
    // The list is taken out and its entry erased before any client is called, so a client that
    // makes a new request from framesReady cannot change the list being walked.
    auto clients = std::move(found->second);
    pending.erase(found);

    ++setsMade;
    // Stored before the clients are told, so a request made from a callback finds the set. If no
    // client keeps it, this weak entry expires once the delivery is over.
    made[key] = frames;
    for (auto& client : clients)
        if (auto* waiting = client.get())
            waiting->framesReady(frames);
}

juce::String FilmStripFrames::previewFileName(const juce::String& fileName)
{
    // The second part keeps the dot: "numbers.png" becomes "numbers_preview.png".
    return fileName.upToLastOccurrenceOf(".", false, false) + "_preview" +
           fileName.fromLastOccurrenceOf(".", true, false);
}

std::shared_ptr<const FrameSet> FilmStripFrames::provisional(const juce::String& fileName, int frameHeight,
                                                             int width)
{
    jassert(juce::MessageManager::existsAndIsCurrentThread());
    // Only a strictly smaller difference replaces the choice, so a tie goes to the set earlier in
    // key order: with 126 and 252 live and 189 wanted, both are 63 away and 126 stays. A wanted
    // width of 0 picks the narrowest.
    std::shared_ptr<const FrameSet> nearest;
    for (const auto& [key, set] : made)
        if (std::get<0>(key) == fileName && std::get<1>(key) == frameHeight)
            if (auto live = set.lock();
                live != nullptr &&
                (nearest == nullptr || std::abs(live->width - width) < std::abs(nearest->width - width)))
                nearest = std::move(live);
    if (nearest != nullptr)
        return nearest;

    const auto previewKey = std::make_pair(fileName, frameHeight);
    // The lookup adds an empty entry for a new strip; locking it gives null, and the entry is
    // filled below once the preview is decoded.
    if (auto existing = previews[previewKey].lock())
        return existing;

    // The count comes from the full strip's header, so a frame number means the same picture in
    // the preview as in the sharp set.
    const auto count = frameCountOf(fileName, frameHeight);
    const auto resource = VARO::EmbeddedResources::get(previewFileName(fileName));
    if (count < 1 || resource.data == nullptr || resource.size <= 0)
        return nullptr;
    const auto strip = juce::ImageFileFormat::loadFrom(resource.data, static_cast<size_t>(resource.size));
    // The height must divide evenly, or the cuts would drift from frame to frame. A preview of
    // 9513 rows with 151 frames gives 63 rows each.
    if (!strip.isValid() || strip.getHeight() % count != 0)
        return nullptr;

    auto set = std::make_shared<FrameSet>();
    const auto height = strip.getHeight() / count;
    set->width = strip.getWidth();
    set->height = height;
    set->preview = true;
    for (int index = 0; index < count; ++index)
        set->frames.push_back(strip.getClippedImage({0, index * height, strip.getWidth(), height}));
    previews[previewKey] = set;
    return set;
}

std::size_t FilmStripFrames::bytesInUse() const
{
    // Walks the resampled sets only; previews are kept in a table of their own.
    std::size_t total = 0;
    for (const auto& entry : made)
        if (const auto set = entry.second.lock())
            total += set->bytes();
    return total;
}

//==============================================================================
FrameResampler::FrameResampler(juce::Component& display, juce::String fileName, int heightOfFrame)
    : component(display)
    , file(std::move(fileName))
    , frameHeight(heightOfFrame)
    , numFrames(FilmStripFrames::frameCountOf(file, heightOfFrame))
    , frames(shared->provisional(file, heightOfFrame, 0))
{
}

FrameResampler::~FrameResampler() = default;

juce::Point<int> FrameResampler::physicalSize() const
{
    if (component.getWidth() < 1 || component.getHeight() < 1)
        return {};
    // A component that is not on screen has no display to ask, so a scale of 1 stands in. At a
    // zoom of 1.5 on a display with scale 2, 126 x 126 becomes 378 x 378.
    auto displayScale = 1.0;
    if (component.isShowing())
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(
                component.getScreenBounds().getCentre()))
            displayScale = display->scale;
    const auto scale =
        static_cast<double>(juce::Component::getApproximateScaleFactorForComponent(&component)) *
        displayScale;
    if (!std::isfinite(scale) || scale <= 0.0)
        return {};
    return {juce::roundToInt(component.getWidth() * scale), juce::roundToInt(component.getHeight() * scale)};
}

void FrameResampler::followSize()
{
    const auto size = physicalSize();
    if (size == requested || size.x < 1 || size.y < 1)
    {
        // Going back to the size already asked for also ends the wait for another one, so a brief
        // change starts no job.
        candidateChecks = 0;
        return;
    }
    if (size != candidate)
    {
        // The count starts again with each new size and goes up in this same call, so a size is
        // asked for on its sixth check in a row.
        candidate = size;
        candidateChecks = 0;
    }
    // The first size is asked for at once; later ones once the zoom or size has settled.
    if (requested.x == 0 || ++candidateChecks >= settleChecks)
        requestNow();
}

void FrameResampler::requestNow()
{
    const auto size = physicalSize();
    if (size.x < 1 || size.y < 1 || numFrames < 1)
        return;
    // Must be set before the request: framesReady compares a set with this size and would
    // otherwise turn away one that is returned at once.
    requested = size;
    candidate = size;
    candidateChecks = 0;
    if (auto ready = shared->request(file, frameHeight, size.x, size.y, *this))
        framesReady(std::move(ready));
    else if (frames == nullptr || frames->preview)
        if (auto nearer = shared->provisional(file, frameHeight, size.x);
            nearer != nullptr && nearer != frames)
        {
            // Reached only while there is nothing or just a preview to draw. A sharp set of
            // another size stays until the new one arrives.
            frames = std::move(nearer);
            component.repaint();
        }
}

void FrameResampler::framesReady(std::shared_ptr<const FrameSet> newFrames)
{
    // A set of a size given up since is kept only while nothing better is there.
    if (newFrames == nullptr ||
        (frames != nullptr && (newFrames->width != requested.x || newFrames->height != requested.y)))
        return;
    // Lets go of the former set, whose pixels are freed if no other display holds it.
    frames = std::move(newFrames);
    component.repaint();
}

bool FrameResampler::hasFramesForCurrentSize() const noexcept
{
    // Compares with the size last asked for, so after a zoom this stays true until the new size is
    // requested, while isUpToDate turns false at once.
    return frames != nullptr && frames->width == requested.x && frames->height == requested.y;
}

bool FrameResampler::isUpToDate() const
{
    const auto size = physicalSize();
    return frames != nullptr && frames->width == size.x && frames->height == size.y;
}

void FrameResampler::drawFrame(juce::Graphics& g, int index) const
{
    // An index outside the set draws nothing, which also covers an empty set from a failed decode.
    if (frames == nullptr || index < 0 || index >= static_cast<int>(frames->frames.size()))
        return;
    const auto& frame = frames->frames[static_cast<std::size_t>(index)];
    if (!frame.isValid())
        return;
    // Matters while the set is of another size than the component and has to be scaled, as a
    // preview does.
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(frame, component.getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
} // namespace VARO::Imaging
