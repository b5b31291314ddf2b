#pragma once

#include "IR/IRCache.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/EmptySlots.h"

#include <gtest/gtest.h>

#include <memory>

namespace VARO::Test
{
// An instance's state with a private IR cache, auto-align off, for tests that build engines by hand.
class EngineFixture : public ::testing::Test
{
protected:
    VARO::Test::EmptySlotsProcessor processor;
    ApplicationState& state = processor.getApplicationState();
    std::shared_ptr<IRCache> cache = std::make_shared<IRCache>();

    void SetUp() override { setAutoAlign(false); }

    void setAutoAlign(bool on)
    {
        state.getParameterState()
            .getParameter(ParamIds::autoAlign.getParamID())
            ->setValueNotifyingHost(on ? 1.0f : 0.0f);
    }
};
} // namespace VARO::Test
