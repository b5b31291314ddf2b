/*
 * Checks the parameters a FilterState creates for one slot and the three gains it derives from the
 * resonance. Nothing exists until initParams has run; it hands over ownership of the parameters
 * while the filter keeps raw pointers to them. In the fixture those parameters move into a
 * parameter state on a stub processor, so a resonance change travels through the state's listener
 * to parameterChanged, then to the derived gains, where a counter sees it. Tests without the
 * fixture use a bare FilterState that nobody feeds. The last test joins global and slot parameters
 * and pins the order the host sees.
 */
#include "State/FilterState.h"
#include "State/ParamIds.h"
#include "State/Parameters.h"

#include "Support/StubProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace FilterStateTestsFile
{
namespace
{
// The smallest processor that can host a parameter state.
using TestProcessor = VARO::Test::StubProcessor;

// Taking index 0 each time keeps the creation order, which becomes the host order. removeAndReturn
// releases the object without deleting it, so the layout becomes its owner and the raw pointers
// held by the FilterState stay valid.
void moveInto(juce::AudioProcessorValueTreeState::ParameterLayout& layout,
              juce::OwnedArray<juce::RangedAudioParameter> params)
{
    while (!params.isEmpty())
        layout.add(std::unique_ptr<juce::RangedAudioParameter>(params.removeAndReturn(0)));
}

// Counts the calls that reach parameterChanged.
class CountingFilterState : public FilterState
{
public:
    using FilterState::FilterState;

    // Forwards to the base class after counting, so the derived gains still follow while the test
    // watches the calls.
    void parameterChanged(const juce::String& parameterID, float newValue) override
    {
        ++calls;
        FilterState::parameterChanged(parameterID, newValue);
    }

    int calls = 0;
};

// Counts the notifications of the three derived gains.
struct NotificationCounter : juce::AudioProcessorParameter::Listener
{
    // One resonance change can raise the count by three, because the same counter listens to all
    // three derived gains.
    void parameterValueChanged(int, float) override { ++count; }
    void parameterGestureChanged(int, bool) override {}
    int count = 0;
};

// One slot's filter parameters in a parameter state, with the filter state listening to the
// slot's resonance only, as the application state registers it.
class FilterStateInHost : public ::testing::Test
{
protected:
    static constexpr int slot = 0;

    // The order matters: initParams creates the parameters, the state takes them over from the
    // layout, and only then can the resonance listener be registered, since the state looks it up
    // by ID. The derived gains are not in the layout, so the counter is attached to them directly.
    FilterStateInHost()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        moveInto(layout, filter.initParams());
        state = std::make_unique<juce::AudioProcessorValueTreeState>(processor, nullptr, "PARAMETERS",
                                                                     std::move(layout));
        state->addParameterListener(ParamIds::getParamId(slot, ParamIds::resonance), &filter);
        for (auto* derived : derivedGains())
            derived->addListener(&counter);
    }

    // Members are destroyed in reverse order, so the counter goes before the filter. Unhooking it
    // here keeps the derived gains from holding a pointer to a dead listener, and the filter is
    // unhooked while the state still exists. The processor, which owns the hosted parameters, goes
    // last.
    ~FilterStateInHost() override
    {
        for (auto* derived : derivedGains())
            derived->removeListener(&counter);
        state->removeParameterListener(ParamIds::getParamId(slot, ParamIds::resonance), &filter);
    }

    std::array<juce::AudioParameterFloat*, 3> derivedGains() const
    {
        return {filter.getLowShelfGain(), filter.getHighShelfGain(), filter.getMakeUpGain()};
    }

    // setValueNotifyingHost expects a normalised value from 0 to 1, so the plain value is
    // converted through the parameter's own range first; a gain of 0 dB, for example, is passed on
    // as 0.5.
    void setPlain(juce::RangedAudioParameter& p, float plainValue)
    {
        p.setValueNotifyingHost(p.convertTo0to1(plainValue));
    }

    void expectDerived(float lowShelf, float highShelf, float makeUp)
    {
        EXPECT_FLOAT_EQ(filter.getLowShelfGain()->get(), lowShelf);
        EXPECT_FLOAT_EQ(filter.getHighShelfGain()->get(), highShelf);
        EXPECT_FLOAT_EQ(filter.getMakeUpGain()->get(), makeUp);
    }

    TestProcessor processor;
    CountingFilterState filter{slot};
    std::unique_ptr<juce::AudioProcessorValueTreeState> state;
    NotificationCounter counter;
};

// The constructor takes a zero-based slot while the IDs count from one, so slot 1 yields the
// prefix ir2. The order is fixed as switch, trim, five bands of three, then resonance: 1 + 1 + 15
// + 1 = 18.
TEST(FilterState, CreatesEighteenHostParametersInOrderWithTheirDefaults)
{
    FilterState filter(1);
    EXPECT_TRUE(filter.filterParams.empty());
    EXPECT_EQ(filter.getResonance(), nullptr);

    auto params = filter.initParams();
    ASSERT_EQ(params.size(), 18);
    ASSERT_EQ(filter.filterParams.size(), 18u);

    const char* expectedIds[] = {
        "ir2eqEnabled", "ir2eqTrim",   "ir2eqB1Freq", "ir2eqB1Q", "ir2eqB1Gain", "ir2eqB2Freq",
        "ir2eqB2Q",     "ir2eqB2Gain", "ir2eqB3Freq", "ir2eqB3Q", "ir2eqB3Gain", "ir2eqB4Freq",
        "ir2eqB4Q",     "ir2eqB4Gain", "ir2eqB5Freq", "ir2eqB5Q", "ir2eqB5Gain", "ir2resonance",
    };
    for (int i = 0; i < 18; ++i)
    {
        EXPECT_EQ(params[i]->getParameterID(), expectedIds[i]);
        EXPECT_EQ(params[i]->getVersionHint(), 1);
        // filterParams must hold the very same objects in the same order, not copies, because
        // other code reaches the hosted parameters through it.
        EXPECT_EQ(filter.filterParams[(size_t)i], params[i]) << i;
        EXPECT_EQ(params[i]->getName(100), ParamIds::paramNames.at(expectedIds[i]));
    }

    EXPECT_EQ(filter.getEqEnabled(), params[0]);
    EXPECT_TRUE(filter.getEqEnabled()->get());
    EXPECT_EQ(filter.getTrim(), params[1]);
    EXPECT_EQ(filter.getTrim()->get(), 0.0f);
    EXPECT_EQ(filter.getTrim()->getCurrentValueAsText(), "0.0 dB");
    EXPECT_EQ(filter.getResonance(), params[17]);
    EXPECT_EQ(filter.getResonance()->get(), 0.0f);
    EXPECT_EQ(filter.getResonance()->range.interval, 1.0f);
    EXPECT_EQ(filter.getResonance()->getCurrentValueAsText(), "0");

    const float defaultFrequencies[] = {80.0f, 220.0f, 640.0f, 1800.0f, 5000.0f};
    for (int band = 0; band < 5; ++band)
    {
        const auto& b = filter.getBand(band);
        // Band n starts at index 2 + 3n, so band 4 takes 14, 15 and 16, right before the resonance
        // at 17.
        EXPECT_EQ(b.frequency, params[2 + band * 3]);
        EXPECT_EQ(b.q, params[3 + band * 3]);
        EXPECT_EQ(b.gain, params[4 + band * 3]);

        EXPECT_EQ(b.frequency->get(), defaultFrequencies[band]);
        EXPECT_EQ(b.frequency->range.start, 20.0f);
        EXPECT_EQ(b.frequency->range.end, 20000.0f);
        // This skew puts 1000 Hz at mid-travel: log(0.5) / log(980 / 19980) is about 0.2299, where
        // 980 is 1000 less the range start and 19980 the length of the range.
        EXPECT_FLOAT_EQ(b.frequency->range.skew, 0.22990455f);

        EXPECT_EQ(b.q->get(), 1.0f);
        EXPECT_FLOAT_EQ(b.q->range.start, 0.1f);
        EXPECT_EQ(b.q->range.end, 10.0f);
        EXPECT_EQ(b.q->range.interval, 0.0f);
        // Same rule with Q 1 in the middle: log(0.5) / log(0.9 / 9.9) is about 0.2891.
        EXPECT_FLOAT_EQ(b.q->range.skew, 0.28906482f);
        EXPECT_EQ(b.q->getCurrentValueAsText(), "1.0");

        EXPECT_EQ(b.gain->get(), 0.0f);
        EXPECT_EQ(b.gain->range.start, -12.0f);
        EXPECT_EQ(b.gain->range.end, 12.0f);
        EXPECT_EQ(b.gain->range.interval, 0.0f);
        EXPECT_EQ(b.gain->getCurrentValueAsText(), "0.0 dB");
    }
    EXPECT_EQ(filter.getBand(1).frequency->getCurrentValueAsText(), "220 Hz");
    EXPECT_EQ(filter.getBand(4).frequency->getCurrentValueAsText(), "5.00 kHz");
}

// The derived gains are reachable through their getters only. Neither the array from initParams
// nor filterParams contains them, so a layout filled from that array never shows them to the host.
TEST(FilterState, DerivedGainsArePrivateUnnamedAndStartAtOne)
{
    FilterState filter(2);
    const auto params = filter.initParams();

    const struct
    {
        juce::AudioParameterFloat* p;
        const char* id;
        float minimum, maximum;
    } derived[] = {
        {filter.getLowShelfGain(), "ir3resLsGain", 1.0f, 2.4f},
        {filter.getHighShelfGain(), "ir3resHsGain", 1.0f, 1.39f},
        {filter.getMakeUpGain(), "ir3resonanceMakeUp", 0.94406086f, 1.0f},
    };
    for (const auto& d : derived)
    {
        ASSERT_NE(d.p, nullptr);
        EXPECT_EQ(d.p->getParameterID(), d.id);
        EXPECT_EQ(d.p->getVersionHint(), 1);
        EXPECT_EQ(d.p->getName(100), juce::String());
        EXPECT_EQ(d.p->get(), 1.0f);
        EXPECT_FLOAT_EQ(d.p->range.start, d.minimum);
        EXPECT_FLOAT_EQ(d.p->range.end, d.maximum);
        EXPECT_EQ(d.p->range.interval, 0.0f);
        EXPECT_EQ(d.p->range.skew, 1.0f);
        EXPECT_FALSE(params.contains(d.p));
        EXPECT_EQ(std::count(filter.filterParams.begin(), filter.filterParams.end(), d.p), 0);
    }
    // The lower bound is -0.5 dB written as a factor, 10^(-0.5 / 20) = 10^(-0.025), and is
    // compared exactly here rather than with a float tolerance.
    EXPECT_EQ(filter.getMakeUpGain()->range.start, std::pow(10.0f, -0.025f));
}

// Slot 12345 follows the same one-based ID rule and gets the prefix ir12346, but its parameters
// must carry an empty name.
TEST(FilterState, AuditionSlotParametersHaveNoNames)
{
    FilterState audition(12345);
    const auto params = audition.initParams();
    ASSERT_EQ(params.size(), 18);
    EXPECT_EQ(params[0]->getParameterID(), "ir12346eqEnabled");
    EXPECT_EQ(params[17]->getParameterID(), "ir12346resonance");
    for (auto* p : params)
        EXPECT_EQ(p->getName(100), juce::String()) << p->getParameterID();
}

// Each gain runs linearly from 1 at resonance 0 to its far end at 100. At 25 the low shelf is 1 +
// 1.4 * 0.25 = 1.35, the high shelf 1 + 0.39 * 0.25 = 1.0975. Going from 100 back to 0 and up to
// 25 shows that the result depends on the current value and not on the path to it.
TEST_F(FilterStateInHost, DerivedGainsFollowTheResonance)
{
    const struct
    {
        float resonance, lowShelf, highShelf, makeUp;
    } cases[] = {
        {50.0f, 1.7f, 1.195f, 0.97203043f},
        {100.0f, 2.4f, 1.39f, 0.94406086f},
        {0.0f, 1.0f, 1.0f, 1.0f},
        {25.0f, 1.35f, 1.0975f, 0.98601521f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.resonance);
        setPlain(*filter.getResonance(), c.resonance);
        expectDerived(c.lowShelf, c.highShelf, c.makeUp);
    }
}

TEST_F(FilterStateInHost, SameResonanceAgainNotifiesNobody)
{
    setPlain(*filter.getResonance(), 50.0f);
    ASSERT_EQ(counter.count, 3);

    counter.count = 0;
    setPlain(*filter.getResonance(), 50.0f);
    // Calls the filter directly as well, so that parameterChanged itself sees the repeated value
    // whatever the state passes on.
    filter.parameterChanged(ParamIds::getParamId(slot, ParamIds::resonance), 50.0f);
    EXPECT_EQ(counter.count, 0);
    expectDerived(1.7f, 1.195f, 0.97203043f);

    // A fresh state at resonance 0: the derived gains are already 1, nothing is announced either.
    setPlain(*filter.getResonance(), 0.0f);
    // The move from 50 to 0 above does notify, so the count is cleared before the repeated 0 is
    // tried.
    counter.count = 0;
    filter.parameterChanged(ParamIds::getParamId(slot, ParamIds::resonance), 0.0f);
    EXPECT_EQ(counter.count, 0);
}

TEST_F(FilterStateInHost, OtherParametersNeverReachTheFilterState)
{
    setPlain(*filter.getBand(2).gain, 6.0f);
    setPlain(*filter.getTrim(), -3.0f);
    setPlain(*filter.getBand(0).frequency, 100.0f);
    filter.getEqEnabled()->setValueNotifyingHost(0.0f);
    EXPECT_EQ(filter.calls, 0);

    // Even called directly with another ID, the derived gains stay where they are.
    filter.parameterChanged(ParamIds::getParamId(slot, ParamIds::eqTrim), 100.0f);
    // If the ID were ignored, 100 would act as full resonance and lift the low shelf to 2.4.
    filter.parameterChanged(ParamIds::getParamId(slot, ParamIds::eqBand1Gain), 100.0f);
    expectDerived(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(counter.count, 0);

    // The two direct calls above were counted too, so the counter restarts before the resonance is
    // moved through the state.
    filter.calls = 0;
    setPlain(*filter.getResonance(), 100.0f);
    EXPECT_EQ(filter.calls, 1);
    expectDerived(2.4f, 1.39f, 0.94406086f);
}

// A direct call bypasses the limits of the resonance parameter, so the filter state has to clamp
// by itself: 250 must act like 100 and -40 like 0.
TEST_F(FilterStateInHost, ResonanceOutsideItsRangeIsClamped)
{
    filter.parameterChanged(ParamIds::getParamId(slot, ParamIds::resonance), 250.0f);
    expectDerived(2.4f, 1.39f, 0.94406086f);
    filter.parameterChanged(ParamIds::getParamId(slot, ParamIds::resonance), -40.0f);
    expectDerived(1.0f, 1.0f, 1.0f);
}

// The value 1.0 is normalised and means resonance 100. With no listener registered,
// parameterChanged is not triggered and the gains keep their starting value.
TEST(FilterState, UnregisteredSlotKeepsItsDerivedGainsAtOne)
{
    FilterState audition(12345);
    const auto params = audition.initParams();
    audition.getResonance()->setValueNotifyingHost(1.0f);
    EXPECT_EQ(audition.getResonance()->get(), 100.0f);
    EXPECT_EQ(audition.getLowShelfGain()->get(), 1.0f);
    EXPECT_EQ(audition.getHighShelfGain()->get(), 1.0f);
    EXPECT_EQ(audition.getMakeUpGain()->get(), 1.0f);
}

// The host's parameter list as the application state builds it: the nine globals, then per slot
// its switch, polarity, solo and delay followed by its filter parameters.
TEST(HostParameterLayout, HasAllNamedParametersInHostOrder)
{
    TestProcessor processor;
    std::vector<std::unique_ptr<FilterState>> filters;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto& p : Parameters::createGlobalParameters())
        layout.add(std::move(p));
    for (int slot = 0; slot < 5; ++slot)
    {
        layout.add(Parameters::makeBoolParam({ParamIds::getParamId(slot, ParamIds::enabled), 1}, false),
                   Parameters::makeBoolParam({ParamIds::getParamId(slot, ParamIds::phase), 1}, false),
                   Parameters::makeBoolParam({ParamIds::getParamId(slot, ParamIds::solo), 1}, false),
                   Parameters::makeDelayParam({ParamIds::getParamId(slot, ParamIds::delay), 1}));
        filters.push_back(std::make_unique<FilterState>(slot));
        moveInto(layout, filters.back()->initParams());
    }
    juce::AudioProcessorValueTreeState state(processor, nullptr, "PARAMETERS", std::move(layout));

    const auto& params = processor.getParameters();
    // Nine globals plus five slots of 4 + 18 parameters: 9 + 5 * 22 = 119.
    ASSERT_EQ(params.size(), 119);

    juce::StringArray ids;
    for (auto* p : params)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(p);
        ASSERT_NE(withId, nullptr);
        ids.add(withId->getParameterID());
        // Stops the test at an ID without a name, as the lookup with at() on the next line would
        // throw for it.
        ASSERT_EQ(ParamIds::paramNames.count(withId->getParameterID()), 1u) << withId->getParameterID();
        EXPECT_EQ(withId->getName(100), ParamIds::paramNames.at(withId->getParameterID()));
    }

    EXPECT_EQ(ids[0], "enabled");
    EXPECT_EQ(ids[1], "autoalign");
    EXPECT_EQ(ids[2], "input");
    EXPECT_EQ(ids[8], "speakerDynamicsMode");
    // Slot s begins at 9 + 22s and ends 21 later: slot 0 covers 9 to 30, slot 1 begins at 31, and
    // slot 4 covers 97 to 118.
    EXPECT_EQ(ids[9], "ir1enabled");
    EXPECT_EQ(ids[12], "ir1delay");
    EXPECT_EQ(ids[13], "ir1eqEnabled");
    EXPECT_EQ(ids[30], "ir1resonance");
    EXPECT_EQ(ids[31], "ir2enabled");
    EXPECT_EQ(ids[117], "ir5eqB5Gain");
    EXPECT_EQ(ids[118], "ir5resonance");
    EXPECT_EQ(params[12]->getCurrentValueAsText(), "0.00 ms");
}
} // namespace
} // namespace FilterStateTestsFile
