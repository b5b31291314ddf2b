#include "Common/E2E.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "State/ParameterActions.h"
#include "Support/EmptySlots.h"
#include "Support/SyntheticMouse.h"
#include "Support/TestSupport.h"
#include "UI/Info/EQDisplay.h"
#include "UI/Info/EQTrimHandle.h"
#include "UI/Info/Info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <thread>

namespace InspectorTestsFile
{
namespace
{
using juce::ModifierKeys;

using VARO::Test::eventOn;

const ModifierKeys leftButtonDown(ModifierKeys::leftButtonModifier);

// The RBJ audio-EQ cookbook response of one band, written out from the cookbook (not from the code).
double cookbookMagnitude(int type, double f0, double q, double gainDb, double fs, double f)
{
    const auto A = std::pow(10.0, gainDb / 40.0);
    const auto w0 = 2.0 * juce::MathConstants<double>::pi * f0 / fs;
    const auto cw = std::cos(w0), sw = std::sin(w0);
    const auto alpha = sw / (2.0 * q);
    double b0, b1, b2, a0, a1, a2;
    if (type == 1)
    {
        b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * cw, a2 = 1 - alpha / A;
    }
    else
    {
        const auto s = 2.0 * std::sqrt(A) * alpha;
        const auto sign = type == 0 ? 1.0 : -1.0; // low shelf, high shelf
        b0 = A * ((A + 1) - sign * (A - 1) * cw + s);
        b1 = sign * 2 * A * ((A - 1) - sign * (A + 1) * cw);
        b2 = A * ((A + 1) - sign * (A - 1) * cw - s);
        a0 = (A + 1) + sign * (A - 1) * cw + s;
        a1 = -sign * 2 * ((A - 1) + sign * (A + 1) * cw);
        a2 = (A + 1) + sign * (A - 1) * cw - s;
    }
    const auto z = std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
    return std::abs((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z));
}

class InspectorFixture : public ::testing::Test
{
protected:
    VARO::Test::EmptySlotsProcessor processor;
    ApplicationState& app = processor.getApplicationState();
    juce::UndoManager& undo = app.getUndoManager();

    juce::RangedAudioParameter& param(int slot, const juce::ParameterID& base)
    {
        auto* p = app.getParameterState().getParameter(ParamIds::getParamId(slot, base));
        EXPECT_NE(p, nullptr) << ParamIds::getParamId(slot, base);
        return *p;
    }
    float plain(int slot, const juce::ParameterID& base)
    {
        auto& p = param(slot, base);
        return p.convertFrom0to1(p.getValue());
    }
    void setPlain(int slot, const juce::ParameterID& base, float value)
    {
        auto& p = param(slot, base);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }
    void fill(int slot, const juce::String& name)
    {
        app.getSlot(slot).getInfo().setProperty(ImpulseState::NameId, name, nullptr);
    }
    int countTransactions()
    {
        int n = 0;
        while (undo.canUndo() && undo.undo())
            ++n;
        for (int i = 0; i < n; ++i)
            undo.redo();
        return n;
    }
    // Changes made on the message thread reach the inspector at once or through posted messages.
    void settle() { ASSERT_TRUE(VARO::Test::deliverPostedMessages()); }
};

class EQDisplayFixture : public InspectorFixture
{
protected:
    EQDisplayFixture()
    {
        display.attachToSlot();
        display.setSize(441, 128);
        display.setSelectedBand(0);
        display.selectSlot = [this](int slot)
        {
            app.selectedImpulse().setValue(slot, nullptr);
        };
        display.onBandSelected = [this](int band)
        {
            bandsSelected.push_back(band);
        };
    }

    double rate = 48000.0;
    // The display's clock: time passes only when a test moves it.
    double nowMs = 1000.0;
    EQDisplay display{app.getParameterState(), &undo, 1, [this] { return rate; },
                      [this]
                      {
                          return nowMs;
                      }};
    std::vector<int> bandsSelected;

    void press(juce::Point<float> at, ModifierKeys mods = leftButtonDown, int clicks = 1)
    {
        display.mouseDown(eventOn(display, at, mods, clicks));
    }
    void dragTo(juce::Point<float> at, ModifierKeys mods = leftButtonDown)
    {
        display.mouseDrag(eventOn(display, at, mods));
    }
    void release(juce::Point<float> at, ModifierKeys mods = leftButtonDown)
    {
        display.mouseUp(eventOn(display, at, mods));
    }
    void wheel(float deltaY, ModifierKeys mods = {})
    {
        const auto at = display.nodePosition(display.getSelectedBand());
        display.mouseMove(eventOn(display, at, {}));
        display.mouseWheelMove(eventOn(display, at, mods), {0.0f, deltaY, false, false, false});
    }
};
} // namespace

TEST_F(EQDisplayFixture, TheAxesMapTheDesignPoints)
{
    EXPECT_FLOAT_EQ(display.getXPositionForFrequency(20.0f), 0.0f);
    EXPECT_NEAR(display.getXPositionForFrequency(1000.0f), 0.56633f, 1e-6f);
    EXPECT_FLOAT_EQ(display.getXPositionForFrequency(20000.0f), 1.0f);
    EXPECT_FLOAT_EQ(display.getXPositionForFrequency(std::nanf("")), 0.5f);
    EXPECT_FLOAT_EQ(display.xToFreq(-3.0f), 20.0f);
    EXPECT_FLOAT_EQ(display.xToFreq(441.0f), 20000.0f);
    EXPECT_NEAR(display.xToFreq(0.56633f * 441.0f), 1000.0f, 0.5f);
    EXPECT_FLOAT_EQ(display.yForDb(15.0f), 0.0f);
    EXPECT_FLOAT_EQ(display.yForDb(0.0f), 64.0f);
    EXPECT_FLOAT_EQ(display.yForDb(-15.0f), 128.0f);

    // All gains at 0 dB: the curve is the 0 dB line; the first and last points lie on the edges.
    for (auto db : display.getCurveDb())
        EXPECT_NEAR(db, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(EQDisplay::curveFrequency(0), 20.0f);
    EXPECT_NEAR(EQDisplay::curveFrequency(EQDisplay::numCurvePoints - 1), 20000.0f, 0.05f);
}

// The curve drawn equals the five filters' response, worked out from the cookbook, at a table of points.
TEST_F(EQDisplayFixture, TheDrawnCurveEqualsTheFiltersAnalyticResponse)
{
    struct Band
    {
        float frequency, q, gainDb;
    };
    const Band bands[] = {{95.0f, 0.8f, 6.0f},
                          {300.0f, 2.5f, -9.0f},
                          {900.0f, 0.5f, 4.0f},
                          {2500.0f, 6.0f, -12.0f},
                          {7000.0f, 1.3f, 8.0f}};
    const juce::ParameterID* ids[5][3] = {
        {&ParamIds::eqBand1Freq, &ParamIds::eqBand1Q, &ParamIds::eqBand1Gain},
        {&ParamIds::eqBand2Freq, &ParamIds::eqBand2Q, &ParamIds::eqBand2Gain},
        {&ParamIds::eqBand3Freq, &ParamIds::eqBand3Q, &ParamIds::eqBand3Gain},
        {&ParamIds::eqBand4Freq, &ParamIds::eqBand4Q, &ParamIds::eqBand4Gain},
        {&ParamIds::eqBand5Freq, &ParamIds::eqBand5Q, &ParamIds::eqBand5Gain},
    };
    for (int b = 0; b < 5; ++b)
    {
        setPlain(1, *ids[b][0], bands[b].frequency);
        setPlain(1, *ids[b][1], bands[b].q);
        setPlain(1, *ids[b][2], bands[b].gainDb);
    }
    for (const auto fs : {44100.0, 48000.0, 96000.0})
    {
        rate = fs;
        display.refreshNow();
        display.recalculateCurve();
        for (const int i : {0, 40, 97, 150, 211, 256, 300, 333, 380, 420, 470, 511})
        {
            const auto f = static_cast<double>(EQDisplay::curveFrequency(i));
            auto product = 1.0;
            for (int b = 0; b < 5; ++b)
            {
                const auto& band = display.getBand(b);
                product *= cookbookMagnitude(EQDisplay::bandTypes[static_cast<size_t>(b)], band.frequency,
                                             band.q / std::sqrt(2.0), band.gainDb, fs, f);
            }
            EXPECT_NEAR(display.getCurveDb()[static_cast<size_t>(i)], 20.0 * std::log10(product), 0.1)
                << "point " << i << " (" << f << " Hz) at " << fs << " Hz";
        }
    }
}

// A host that has not reported its rate yet (0 Hz) still gets a curve; the real rate redraws it.
TEST_F(EQDisplayFixture, ACurveWithoutARateUsesAFallbackAndFollowsTheRealRate)
{
    setPlain(1, ParamIds::eqBand5Gain, 10.0f);
    rate = 0.0;
    display.refreshNow();
    EXPECT_EQ(display.getCurveSampleRate(), EQDisplay::fallbackSampleRate);
    EXPECT_GT(display.getCurveDb().back(), 5.0f) << "a visible curve, not -100 dB everywhere";
    const auto before = display.getCurveDb()[500];

    rate = 22050.0; // a high shelf near Nyquist bends differently
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return display.getCurveSampleRate() == 22050.0; }));
    EXPECT_NE(display.getCurveDb()[500], before);
}

// The editor scales by a transform: a new scale on screen rebuilds the curve image at its density.
TEST_F(EQDisplayFixture, CurveImagesFollowTheDisplayScale)
{
    EXPECT_EQ(display.getCurveImage().getWidth(), 441);
    juce::Component parent;
    parent.setSize(1000, 400);
    parent.addAndMakeVisible(display);
    parent.setTransform(juce::AffineTransform::scale(2.0f));
    ASSERT_TRUE(
        VARO::Test::runMessageLoopUntil([this] { return display.getCurveImage().getWidth() == 882; }));
    EXPECT_FLOAT_EQ(display.getRenderScale(), 2.0f);
    parent.removeChildComponent(&display);
}

TEST_F(EQDisplayFixture, NodeDragsChangeTheirBandInOneUndoStepEach)
{
    const auto startQ = plain(1, ParamIds::eqBand2Q);
    const auto node = display.nodePosition(1);
    ASSERT_EQ(display.findNodeAt(node), 1);

    // A press without moving 4 pixels selects and records nothing.
    press(node);
    dragTo(node + juce::Point<float>(2.0f, 1.0f));
    release(node + juce::Point<float>(2.0f, 1.0f));
    EXPECT_EQ(display.getSelectedBand(), 1);
    EXPECT_EQ(bandsSelected, std::vector<int>{1});
    EXPECT_FALSE(undo.canUndo());

    // Frequency and gain: right and up.
    press(node);
    dragTo(node + juce::Point<float>(30.0f, 0.0f));
    dragTo(node + juce::Point<float>(40.0f, -32.0f));
    release(node + juce::Point<float>(40.0f, -32.0f));
    const auto expectedFreq = display.xToFreq(node.x + 40.0f);
    EXPECT_NEAR(plain(1, ParamIds::eqBand2Freq), expectedFreq, expectedFreq * 0.01f);
    EXPECT_NEAR(plain(1, ParamIds::eqBand2Gain), 7.5f, 0.05f); // 32 of 128 px is 7.5 dB
    EXPECT_FLOAT_EQ(plain(1, ParamIds::eqBand2Q), startQ);
    EXPECT_EQ(undo.getUndoDescription(), "EQ Band 2");
    EXPECT_EQ(countTransactions(), 1);

    // Undo from another slot selects the dragged slot again and restores all three values.
    app.selectedImpulse().setValue(3, nullptr);
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(app.selectedImpulse().get(), 1);
    EXPECT_FLOAT_EQ(plain(1, ParamIds::eqBand2Gain), 0.0f);
    undo.clearUndoHistory();

    // Cmd: Q (down raises it); gains stop at +-12 dB.
    const auto n2 = display.nodePosition(1);
    press(n2, ModifierKeys(ModifierKeys::leftButtonModifier | ModifierKeys::commandModifier));
    dragTo(n2 + juce::Point<float>(0.0f, 30.0f),
           ModifierKeys(ModifierKeys::leftButtonModifier | ModifierKeys::commandModifier));
    release(n2 + juce::Point<float>(0.0f, 30.0f),
            ModifierKeys(ModifierKeys::leftButtonModifier | ModifierKeys::commandModifier));
    EXPECT_NEAR(plain(1, ParamIds::eqBand2Q), startQ * 1.5f, 0.02f);
    EXPECT_EQ(undo.getUndoDescription(), "EQ Band 2 Q");
    press(display.nodePosition(1));
    dragTo(display.nodePosition(1) + juce::Point<float>(0.0f, -500.0f));
    release({});
    EXPECT_FLOAT_EQ(plain(1, ParamIds::eqBand2Gain), 12.0f);
    EXPECT_EQ(countTransactions(), 2);

    // Alt-click and double click reset, a step each, the selection kept.
    undo.clearUndoHistory();
    press(display.nodePosition(1),
          ModifierKeys(ModifierKeys::leftButtonModifier | ModifierKeys::altModifier));
    EXPECT_EQ(undo.getUndoDescription(), "Reset EQ Band 2");
    EXPECT_FLOAT_EQ(plain(1, ParamIds::eqBand2Gain), 0.0f);
    EXPECT_EQ(countTransactions(), 1);
}

// Wheel steps on the selected node change its Q; steps close together share one step, but only with
// the same slot and band and only while nothing else was recorded in between.
TEST_F(EQDisplayFixture, WheelStepsCoalesceOnlyIntoTheWheelsOwnStep)
{
    display.setSelectedBand(2);
    const auto q0 = plain(1, ParamIds::eqBand3Q);
    wheel(0.2f);
    wheel(0.2f);
    EXPECT_NEAR(plain(1, ParamIds::eqBand3Q), q0 * 1.3f * 1.3f, 0.01f);
    EXPECT_EQ(undo.getUndoDescription(), "EQ Band 3 Q");
    EXPECT_EQ(countTransactions(), 1);

    // Something else recorded in between: the next wheel step is a step of its own.
    undo.beginNewTransaction("Set Resonance");
    undo.perform(new SetParamAction(&param(1, ParamIds::resonance), 0.3f, 0.0f, 1, {}));
    wheel(0.2f);
    EXPECT_EQ(countTransactions(), 3);

    // Another band (a hover that is not the selected band does nothing; a click selects it first).
    display.setSelectedBand(3);
    wheel(0.2f);
    EXPECT_EQ(countTransactions(), 4);
    // Another slot.
    display.setSlot(2);
    wheel(0.2f);
    wheel(-0.2f, ModifierKeys(ModifierKeys::shiftModifier)); // joins: same slot and band, Shift slower
    EXPECT_NEAR(plain(2, ParamIds::eqBand4Q), 1.3f * 0.9f, 0.01f);

    // Each step opens the window again: steps that never pause longer than it share one step, however
    // long the burst lasts; a pause longer than the window starts a new step.
    for (int step = 0; step < 4; ++step)
    {
        nowMs += EQDisplay::wheelCoalesceMs;
        wheel(step % 2 == 0 ? 0.1f : -0.1f);
    }
    // Counted without undoing, which would end the wheel's transaction.
    EXPECT_EQ(undo.getUndoDescriptions().size(), 5);
    nowMs += EQDisplay::wheelCoalesceMs + 1.0;
    wheel(0.2f);
    EXPECT_EQ(countTransactions(), 6);
    ASSERT_TRUE(undo.undo());
    ASSERT_TRUE(undo.undo());
    EXPECT_NEAR(plain(2, ParamIds::eqBand4Q),
                param(2, ParamIds::eqBand4Q).convertFrom0to1(param(2, ParamIds::eqBand4Q).getDefaultValue()),
                1e-4f);
}

TEST_F(InspectorFixture, TrimDragsStartFromTheParametersValue)
{
    EQTrimHandle handle(app.getParameterState(), undo, 0, {});
    handle.setSize(6, 128);
    // The owner still shows 0 dB, the parameter already says +6 dB (its refresh has not come yet).
    setPlain(0, ParamIds::eqTrim, 6.0f);
    handle.trimLevel = 0.0f;
    const juce::Point<float> onLine{3.0f, handle.lineY()};
    handle.mouseDown(eventOn(handle, onLine, leftButtonDown));
    handle.mouseDrag(eventOn(handle, onLine + juce::Point<float>(0.0f, -10.0f), leftButtonDown));
    handle.mouseUp(eventOn(handle, onLine + juce::Point<float>(0.0f, -10.0f), leftButtonDown));
    EXPECT_NEAR(plain(0, ParamIds::eqTrim), 6.0f + 30.0f * 10.0f / 128.0f, 0.01f);
    EXPECT_EQ(undo.getUndoDescription(), "EQ Trim");
    EXPECT_EQ(countTransactions(), 1);
    ASSERT_TRUE(undo.undo());
    EXPECT_NEAR(plain(0, ParamIds::eqTrim), 6.0f, 0.01f);

    // Alt-click resets to 0 dB as its own step; at the default it records nothing.
    undo.clearUndoHistory();
    handle.trimLevel = 6.0f;
    handle.mouseDown(eventOn(handle, {3.0f, handle.lineY()},
                             ModifierKeys(ModifierKeys::leftButtonModifier | ModifierKeys::altModifier)));
    EXPECT_NEAR(plain(0, ParamIds::eqTrim), 0.0f, 1e-4f);
    handle.resetToDefault();
    EXPECT_EQ(countTransactions(), 1);
}

TEST(InspectorSpectrum, SpectrumTextIsCopiedOutWholeFloatsOnly)
{
    struct Case
    {
        const char* what;
        int bytes;
        size_t floats;
    };
    const Case cases[] = {{"512 floats", 2048, 512},
                          {"a partial value at the end", 2050, 512},
                          {"three bytes", 3, 0},
                          {"one float", 4, 1}};
    for (const auto& c : cases)
    {
        juce::MemoryBlock block(static_cast<size_t>(c.bytes), true);
        for (size_t i = 0; i + 4 <= block.getSize(); i += 4)
        {
            const auto value = -static_cast<float>(i / 4);
            std::memcpy(static_cast<char*>(block.getData()) + i, &value, 4);
        }
        // Decoded from an odd offset of a larger string, as a text from a state may come.
        const auto values = Info::decodeSpectrumBase(block.toBase64Encoding());
        ASSERT_EQ(values.size(), c.floats) << c.what;
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(values[i], -static_cast<float>(i)) << c.what;
    }
    EXPECT_TRUE(Info::decodeSpectrumBase("not base64 at all").empty());
    EXPECT_TRUE(Info::decodeSpectrumBase("").empty());
    // A byte count larger than its text (or than any spectrum) is refused before anything is allocated.
    EXPECT_TRUE(Info::decodeSpectrumBase("999999.abc").empty());
    EXPECT_TRUE(Info::decodeSpectrumBase("2000000000." + juce::String::repeatedString("A", 100)).empty());
    EXPECT_TRUE(Info::decodeSpectrumBase("-8.AAAAAAAAAAAA").empty());
}

//==============================================================================
class InfoFixture : public InspectorFixture
{
protected:
    InfoFixture()
    {
        info = std::make_unique<Info>(app);
        info->setSize(Info::designWidth, Info::designHeight);
    }
    std::unique_ptr<Info> info;

    static juce::String testId(juce::Component& c)
    {
        return c.getProperties()[VARO::E2E::testIdProperty].toString();
    }
};

TEST_F(InfoFixture, SwitchingSlotsRebindsEveryControl)
{
    fill(0, "Cab A.wav");
    fill(3, "Cab D.wav");
    settle();
    EXPECT_EQ(testId(info->resonance), "ir1resonance");
    EXPECT_EQ(testId(info->eqFreqKnob), "ir1eqB1Freq");

    app.selectedImpulse().setValue(3, nullptr);
    settle();
    EXPECT_EQ(info->filename.getText(), "Cab D");
    EXPECT_EQ(testId(info->resonance), "ir4resonance");
    EXPECT_EQ(testId(info->delay), "ir4delay");
    EXPECT_EQ(testId(info->eqGainKnob), "ir4eqB1Gain");
    EXPECT_EQ(testId(*info->phaseButton), "ir4phase");
    EXPECT_EQ(testId(*info->eqBypassButton), "ir4eqEnabled");
    EXPECT_EQ(info->eqDisplay->getSlot(), 3);
    EXPECT_EQ(info->trimHandleLeft->slotIndex, 3);
    EXPECT_EQ(info->trimHandleRight->slotIndex, 3);

    // The knobs and switches move the new slot's parameters.
    info->resonance.setValue(info->resonance.getMaximum(), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(param(3, ParamIds::resonance).getValue(), 1.0f);
    EXPECT_FLOAT_EQ(param(0, ParamIds::resonance).getValue(),
                    param(0, ParamIds::resonance).getDefaultValue());
    const auto wasOn = param(3, ParamIds::enabled).getValue() >= 0.5f;
    ASSERT_EQ(info->powerButton->getToggleState(), wasOn);
    info->powerButton->triggerClick();
    settle();
    EXPECT_NE(param(3, ParamIds::enabled).getValue() >= 0.5f, wasOn) << "the click switched the slot";
    EXPECT_EQ(param(3, ParamIds::enabled).getValue() >= 0.5f, info->powerButton->getToggleState());
    EXPECT_EQ(param(0, ParamIds::enabled).getValue(), param(0, ParamIds::enabled).getDefaultValue());

    // A band picked in the graph rebinds the three EQ knobs, test ids and value labels included.
    info->eqDisplay->makeBandSelectCallback(3)();
    EXPECT_EQ(testId(info->eqQKnob), "ir4eqB4Q");
    setPlain(3, ParamIds::eqBand4Freq, 2500.0f);
    settle();
    EXPECT_EQ(info->eqFreqValueLabel.getText(),
              info->eqFreqKnob.getTextFromValue(info->eqFreqKnob.getValue()));
    EXPECT_NEAR(info->eqFreqKnob.getValue(), 2500.0, 1.0);
}

TEST_F(InfoFixture, AnEmptySlotDimsTheEqAndTheFlashEndsInTheNormalColour)
{
    settle();
    EXPECT_EQ(info->filename.getText(), "Empty Slot");
    EXPECT_FALSE(info->eqFreqKnob.isEnabled());
    EXPECT_NEAR(info->eqDisplay->getAlpha(), 0.35f, 0.005f);
    EXPECT_FALSE(info->trimHandleLeft->isVisible());
    EXPECT_EQ(info->eqFreqLabel.findColour(juce::Label::textColourId), Info::dimCaptionColour);
    EXPECT_TRUE(info->resonance.isEnabled());

    // The flash shows other colours, then ends in the caption's.
    info->flashIrName();
    std::vector<juce::Colour> shown; // from the flash's first colour on
    const auto flashedAndEnded = VARO::Test::runMessageLoopUntil(
        [&]
        {
            const auto colour = info->filename.findColour(juce::Label::textColourId);
            if ((shown.empty() && colour != Info::captionColour) ||
                (!shown.empty() && shown.back() != colour))
                shown.push_back(colour);
            return !shown.empty() && colour == Info::captionColour;
        });
    ASSERT_TRUE(flashedAndEnded) << shown.size() << " colours";
    EXPECT_GE(shown.size(), 2u);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), Info::captionColour), 1) << "only at the end";

    fill(0, "V30 Mix.WAV");
    settle();
    EXPECT_EQ(info->filename.getText(), "V30 Mix");
    EXPECT_TRUE(info->eqFreqKnob.isEnabled());
    EXPECT_TRUE(info->trimHandleLeft->isVisible());
    EXPECT_EQ(info->eqFreqLabel.findColour(juce::Label::textColourId), Info::captionColour);

    // The EQ switched off (also from the host): handles hidden and disabled, EQ knobs dimmed.
    setPlain(0, ParamIds::eqEnabled, 0.0f);
    settle();
    EXPECT_FALSE(info->trimHandleLeft->isVisible());
    EXPECT_TRUE(info->trimHandleLeft->disabled);
    EXPECT_FALSE(info->eqGainKnob.isEnabled());
    EXPECT_TRUE(info->eqDisplay->isBypassed());
}

TEST_F(InfoFixture, AuditionHidesTheControlsAndLeavesTheGraphInert)
{
    fill(0, "Cab A.wav");
    app.getAuditionSlot().getInfo().setProperty(ImpulseState::NameId, "Greenback 57.wav", nullptr);
    settle();
    ASSERT_TRUE(info->trimHandleLeft->isVisible());

    app.getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);
    settle();
    const auto checkAudition = [](Info& view)
    {
        EXPECT_TRUE(view.auditionOverlay->isVisible());
        EXPECT_TRUE(view.auditionNameLabel.isVisible());
        EXPECT_EQ(view.auditionNameLabel.getText(), "Greenback 57");
        for (auto* c : std::initializer_list<juce::Component*>{
                 view.powerButton.get(), view.phaseButton.get(), view.removeButton.get(), &view.filename,
                 &view.resonance, &view.eqQKnob, &view.eqGainLabel, view.eqBypassButton.get(),
                 view.trimHandleLeft.get(), view.trimHandleRight.get()})
            EXPECT_FALSE(c->isVisible()) << c->getName();
        bool clicks = true, childClicks = true;
        view.eqDisplay->getInterceptsMouseClicks(clicks, childClicks);
        EXPECT_FALSE(clicks) << "the graph takes no clicks in audition";
        EXPECT_FALSE(view.eqDisplay->isVisible());
    };
    checkAudition(*info);
    {
        Info built(app); // built while audition is on
        built.setSize(Info::designWidth, Info::designHeight);
        checkAudition(built);
    }
    app.getRuntime().setProperty(ApplicationState::AuditionId, false, nullptr);
    settle();
    EXPECT_FALSE(info->auditionOverlay->isVisible());
    EXPECT_TRUE(info->trimHandleLeft->isVisible());
    EXPECT_TRUE(info->filename.isVisible());
    EXPECT_TRUE(info->eqDisplay->isVisible());
    bool clicks = false, childClicks = false;
    info->eqDisplay->getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_TRUE(clicks);
}

namespace
{
juce::StringArray menuItems(const juce::PopupMenu& menu)
{
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        items.add(it.getItem().text + (it.getItem().isEnabled ? "" : " (disabled)"));
    return items;
}
} // namespace

TEST_F(InfoFixture, TheNameMenuOffersWhatTheSlotAllows)
{
    settle();
    EXPECT_EQ(menuItems(info->makeNameMenu()), juce::StringArray("Load external IR"));

    // A loaded IR the library does not know: reveal the file (disabled once it is gone).
    VARO::Test::TemporaryFolder folder;
    const auto file = folder.getChildFile("Cab A.wav");
    ASSERT_TRUE(file.replaceWithText("RIFF"));
    fill(0, "Cab A.wav");
    app.getSlot(0).getInfo().setProperty(ImpulseState::FilepathId, file.getFullPathName(), nullptr);
    settle();
    EXPECT_EQ(menuItems(info->makeNameMenu()), juce::StringArray("Reveal in Finder", "Load external IR"));
    juce::File revealed;
    info->revealFile = [&revealed](const juce::File& f)
    {
        revealed = f;
    };
    const auto revealMenu = info->makeNameMenu();
    for (juce::PopupMenu::MenuItemIterator it(revealMenu); it.next();)
        if (it.getItem().text == "Reveal in Finder")
            it.getItem().action();
    EXPECT_EQ(revealed, file);
    ASSERT_TRUE(file.deleteFile());
    EXPECT_EQ(menuItems(info->makeNameMenu()),
              juce::StringArray("Reveal in Finder (disabled)", "Load external IR"));

    // Known to the library: show it there.
    IREntry entry;
    entry.name = "Cab A.wav";
    entry.contentHash = "content";
    entry.pathHash = "path";
    info->infoSnapshotChanged(entry);
    EXPECT_EQ(menuItems(info->makeNameMenu()),
              juce::StringArray("Show in Library (disabled)", "Load external IR"))
        << "nothing shows library files yet";
    juce::String askedFor;
    info->findLibraryEntries =
        [&](const juce::String& contentHash, std::function<void(std::vector<IREntry>)> reply)
    {
        askedFor = contentHash;
        IREntry elsewhere, sameName;
        elsewhere.name = "Other name.wav";
        elsewhere.path = folder.getChildFile("Copies/Other name.wav").getFullPathName();
        sameName.name = "Cab A.wav";
        sameName.path = folder.getChildFile("Copies/Cab A.wav").getFullPathName();
        reply({elsewhere, sameName});
    };
    juce::File shownFile;
    app.onRevealFileInLibrary = [&shownFile](const juce::File& file)
    {
        shownFile = file;
    };
    EXPECT_EQ(menuItems(info->makeNameMenu()), juce::StringArray("Show in Library", "Load external IR"));
    const auto libraryMenu = info->makeNameMenu();
    for (juce::PopupMenu::MenuItemIterator it(libraryMenu); it.next();)
        if (it.getItem().text == "Show in Library")
            it.getItem().action();
    EXPECT_EQ(askedFor, "content");
    EXPECT_EQ(shownFile, folder.getChildFile("Copies/Cab A.wav")) << "the library copy of the slot's name";
    app.onRevealFileInLibrary = nullptr;
}

namespace
{
juce::String spectrumText(float level)
{
    std::vector<float> base(512);
    for (size_t i = 0; i < base.size(); ++i)
        base[i] = level - 20.0f * static_cast<float>(i) / 512.0f;
    return juce::MemoryBlock(base.data(), base.size() * sizeof(float)).toBase64Encoding();
}
} // namespace

// The spectrum behind the curve follows the selected slot's text; the drop hint and auto-align keep
// to their rules.
TEST_F(InfoFixture, SpectrumDropHintAndAutoAlignFollowTheirRules)
{
    fill(0, "Cab A.wav");
    fill(1, "Cab B.wav");
    for (int slot : {0, 1})
        app.getSlot(slot).getInfo().setProperty(ImpulseState::FilepathHashId, "digest " + juce::String(slot),
                                                nullptr);
    const auto text = spectrumText(0.0f);
    app.getSlot(0).getInfo().setProperty(ImpulseState::SpectrumDataId, text, nullptr);
    app.getSlot(1).getInfo().setProperty(ImpulseState::SpectrumDataId, text, nullptr);
    settle();
    ASSERT_FALSE(info->eqDisplay->getSpectrumPath().isEmpty());

    // The same text in the next slot is decoded again (the slot change cleared the picture first).
    app.selectedImpulse().setValue(1, nullptr);
    settle();
    EXPECT_FALSE(info->eqDisplay->getSpectrumPath().isEmpty());
    // A text of another length shows no spectrum; clearing it removes the picture.
    app.getSlot(1).getInfo().setProperty(ImpulseState::SpectrumDataId,
                                         juce::MemoryBlock(400).toBase64Encoding(), nullptr);
    EXPECT_TRUE(info->eqDisplay->getSpectrumPath().isEmpty());
    app.getSlot(1).getInfo().setProperty(ImpulseState::SpectrumDataId, text, nullptr);
    EXPECT_FALSE(info->eqDisplay->getSpectrumPath().isEmpty());
    app.getSlot(1).getInfo().removeProperty(ImpulseState::SpectrumDataId, nullptr);
    EXPECT_TRUE(info->eqDisplay->getSpectrumPath().isEmpty());

    // The drop hint: shown during a drag from the list, lit while over the inspector, never in audition.
    auto runtime = app.getRuntime();
    runtime.setProperty(ApplicationState::FileDragActiveId, true, nullptr);
    EXPECT_TRUE(info->dragOverlay->isVisible());
    info->itemDragEnter({"", nullptr, {}});
    EXPECT_TRUE(info->dragOverlayHover->isVisible());
    EXPECT_FALSE(info->dragOverlay->isVisible());
    info->itemDragExit({"", nullptr, {}});
    runtime.setProperty(ApplicationState::AuditionId, true, nullptr);
    EXPECT_FALSE(info->dragOverlay->isVisible());
    EXPECT_FALSE(info->dragOverlayHover->isVisible());
    runtime.setProperty(ApplicationState::AuditionId, false, nullptr);
    runtime.setProperty(ApplicationState::FileDragActiveId, false, nullptr);
    EXPECT_FALSE(info->dragOverlay->isVisible());

    // Auto-align, switched from a host thread, locks neither the delay nor the polarity.
    std::thread host(
        [this] {
            app.getParameterState()
                .getParameter(ParamIds::autoAlign.getParamID())
                ->setValueNotifyingHost(1.0f);
        });
    // Made stale first, so that only the inspector's refresh can bring them back.
    info->delay.setEnabled(false);
    info->phaseButton->setEnabled(false);
    host.join();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return !info->isAutoAlignChangePending(); }));
    EXPECT_TRUE(info->delay.isEnabled());
    EXPECT_TRUE(info->phaseButton->isEnabled());
    EXPECT_EQ(info->delay.getProperties()["Tooltip"].toString(), "delay");
}

// Undo of the power switch leaves the selection alone; undo of polarity or the EQ switch selects the slot
// the click was made in. A snapshot switch announced on a host thread reaches the name row through the
// message thread.
TEST_F(InfoFixture, SwitchUndoSelectsAsDesignedAndSnapshotSwitchesRefreshTheName)
{
    fill(2, "Cab C.wav");
    app.selectedImpulse().setValue(2, nullptr);
    settle();
    undo.clearUndoHistory();

    info->powerButton->triggerClick();
    info->phaseButton->triggerClick();
    settle();
    app.selectedImpulse().setValue(0, nullptr);
    settle();
    ASSERT_TRUE(undo.undo()); // polarity
    EXPECT_EQ(app.selectedImpulse().get(), 2);
    app.selectedImpulse().setValue(0, nullptr);
    settle();
    ASSERT_TRUE(undo.undo()); // power
    EXPECT_EQ(app.selectedImpulse().get(), 0);

    app.selectedImpulse().setValue(2, nullptr);
    settle();
    // The name changes without a notification the inspector hears (as a snapshot's tree swap can).
    info->filename.setText("stale", juce::dontSendNotification);
    std::thread host([this] { info->snapshotChanged(TarnelDigital::Snapshots::Snapshot::B); });
    host.join();
    EXPECT_EQ(info->filename.getText(), "stale") << "nothing touched off the message thread";
    settle();
    EXPECT_EQ(info->filename.getText(), "Cab C");
}
} // namespace InspectorTestsFile
