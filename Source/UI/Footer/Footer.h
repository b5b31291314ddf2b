#pragma once

#include "UI/Common/PanelArt.h"

#include <functional>

class ApplicationState;

// The bar across the bottom of the main view (1260 x 40), under the tooltip line. It polls the
// processor's meters every 16 ms through the source the main view gives it; the gain sliders,
// meters, power switch and routing selector come with their own views.
class Footer : public ImagePanel
{
public:
    // One reading of the meters: linear peaks since the previous reading and the clip flags.
    struct MeterData
    {
        float inputLeft = 0.0f;
        float inputRight = 0.0f;
        float outputLeft = 0.0f;
        float outputRight = 0.0f;
        bool inputClipped = false;
        bool outputClipped = false;
    };

    class MeterPoller : public juce::Timer
    {
    public:
        explicit MeterPoller(Footer& owner)
            : footer(owner)
        {
        }
        void timerCallback() override;

    private:
        Footer& footer;
    };

    explicit Footer(ApplicationState& state);
    ~Footer() override;

    std::function<MeterData()> meterSource;
    MeterPoller meterPoller{*this};

    // The latest reading (the meters' views draw from it).
    const MeterData& getLastReading() const noexcept { return lastReading; }

    static constexpr int height = 40;

private:
    MeterData lastReading;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Footer)
};
