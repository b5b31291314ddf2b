// The copy an export renders from, taken from the live state: the one part of the export source
// that reads the state, kept here where state meets DSP.

#include "Dsp/Export/ExportSource.h"
#include "Plugin/EngineBindings.h"
#include "State/ApplicationState.h"

std::shared_ptr<const ExportSource> ExportSource::capture(ApplicationState& state,
                                                          const std::shared_ptr<IRCache>& cache)
{
    auto source = std::make_shared<ExportSource>();
    source->copyParameters(slotMixParametersFor(state));

    for (int i = 0; i < MultiEngine::numEngines; ++i)
    {
        auto& slotState = i == MultiEngine::auditionEngineIndex ? state.getAuditionSlot() : state.getSlot(i);
        const auto digest = slotState.getInfo()[ImpulseState::FilepathHashId].toString();
        auto& slot = source->slots[static_cast<std::size_t>(i)];
        if (digest.isEmpty())
            continue;
        slot.digest = digest;
        slot.ir = slotState.getCurrentIRFor(digest);
        if (slot.ir == nullptr && cache != nullptr)
            slot.ir = cache->get(digest);
    }

    source->audition = static_cast<bool>(state.getRuntime().getProperty(ApplicationState::AuditionId, false));
    return source;
}
