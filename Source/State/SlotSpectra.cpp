#include "State/SlotSpectra.h"

#include "Common/InstanceBoundary.h"
#include "IR/IRCache.h"
#include "Library/IRAnalysis.h"

SlotSpectra::SlotSpectra(InstanceServices& owner, std::function<ImpulseState*(int)> slotOfIndex)
    : instance(owner)
    , findSlot(std::move(slotOfIndex))
{
}

namespace
{
// The mono mix of a long IR is made in runs of this many samples, the stop request looked at
// between them.
constexpr int mixRunSamples = 1 << 16;
} // namespace

SlotSpectra::~SlotSpectra()
{
    // The pool's destructor asks a running job to stop and joins its thread.
    pool.reset();
}

void SlotSpectra::stop()
{
    if (pool != nullptr)
        pool->cancelAll();
}

std::function<void(const td::JoinedPool::StopToken&)>& SlotSpectra::holdInsideJobForTests()
{
    static std::function<void(const td::JoinedPool::StopToken&)> hold;
    return hold;
}

void SlotSpectra::regenerateAll()
{
    for (int i = 0; i <= ImpulseState::numSlots; ++i)
    {
        const auto index = i == ImpulseState::numSlots ? ImpulseState::auditionSlotIndex : i;
        if (auto* slot = findSlot(index))
        {
            const auto info = slot->getInfo();
            const auto digest = info[ImpulseState::FilepathHashId].toString();
            if (info.isValid() && digest.isNotEmpty())
                generateAsync(info, digest);
        }
    }
}

int SlotSpectra::getNumInProgress() const
{
    return pool != nullptr ? pool->getNumJobs() : 0;
}

void SlotSpectra::generateAsync(juce::ValueTree info, const juce::String& filepathHash)
{
    // The job works on plain data: the slot is named by its index, and its tree is looked up again
    // on the message thread when the result comes back.
    int slotIndex = -1;
    ImpulseState* slot = nullptr;
    for (int i = 0; i <= ImpulseState::numSlots && slot == nullptr; ++i)
    {
        const auto index = i == ImpulseState::numSlots ? ImpulseState::auditionSlotIndex : i;
        if (auto* candidate = findSlot(index); candidate != nullptr && candidate->getInfo() == info)
        {
            slot = candidate;
            slotIndex = index;
        }
    }
    if (slot == nullptr)
        return;

    // The slot's own reference first; the shared cache only when the slot holds none.
    auto ir = slot->getCurrentIRFor(filepathHash);
    if (const auto cache = instance.getIRCache(); ir == nullptr && cache != nullptr)
        ir = cache->get(filepathHash);
    if (ir == nullptr)
        return;

    if (pool == nullptr)
        pool = std::make_unique<td::JoinedPool>(threadName, 2);

    // The result is written on the message thread, only while the instance lives and only when the
    // slot still names the same IR.
    pool->add(
        [this, ir, slotIndex, filepathHash, lifetime = instance.getInstanceBoundary().getLifetime()](
            const td::JoinedPool::StopToken& stop) mutable
        {
            if (auto& hold = holdInsideJobForTests())
                hold(stop);
            juce::String text;
            const auto numSamples = ir->buffer.getNumSamples();
            const auto numChannels = ir->buffer.getNumChannels();
            if (numSamples > 0 && numChannels > 0)
            {
                std::vector<float> mono(static_cast<size_t>(numSamples));
                for (int start = 0; start < numSamples; start += mixRunSamples)
                {
                    if (stop.stopRequested())
                        return;
                    for (int i = start; i < std::min(numSamples, start + mixRunSamples); ++i)
                    {
                        double sum = 0.0;
                        for (int c = 0; c < numChannels; ++c)
                            sum += ir->buffer.getSample(c, i);
                        mono[static_cast<size_t>(i)] = static_cast<float>(sum / numChannels);
                    }
                }
                const auto analysis = IRAnalysis::generateBaseAnalysisFromMono(
                    mono.data(), numSamples, ir->sampleRate, IRAnalysis::Settings{}, stop.asPredicate());
                if (stop.stopRequested())
                    return;
                if (!analysis.spectrumBaseDb.empty())
                {
                    juce::MemoryBlock block(analysis.spectrumBaseDb.data(),
                                            analysis.spectrumBaseDb.size() * sizeof(float));
                    text = block.toBase64Encoding();
                }
            }
            ir.reset();

            juce::MessageManager::callAsync(
                [this, slotIndex, filepathHash, text, lifetime]
                {
                    if (!lifetime->open.load())
                        return;
                    auto* target = findSlot(slotIndex);
                    if (target == nullptr)
                        return;
                    auto info = target->getInfo();
                    if (info.isValid() && info[ImpulseState::FilepathHashId].toString() == filepathHash)
                        info.setProperty(ImpulseState::SpectrumDataId, text, nullptr);
                });
        });
}
