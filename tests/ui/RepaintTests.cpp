#include "FaceTestSupport.h"

#include "PluginEditor.h"
#include "context/HeadlessPeer.h"
#include "ui/VndSkin.h"
#include "ui/VndTheme.h"

#include <cstdlib>

namespace
{
using namespace vnd::ui::testing;
using vnd::IDs::voice;

// The editor in a window of its own, as a host shows it, with the timer driven by hand. The
// screen image takes only what the window's peer was asked to repaint, as a real screen does.
struct Screen
{
    explicit Screen (double scale)
    {
        processor.parameters.state.setProperty ("uiScale", scale, nullptr);
        editor = std::make_unique<VandrelAudioProcessorEditor> (processor);
        editor->stopTimer();
        window = std::make_unique<tamsor::context::testing::HeadlessWindow> (editor->getBounds());
        window->addAndMakeVisible (*editor);
        image = juce::Image (juce::Image::RGB, window->getWidth(), window->getHeight(), true, juce::SoftwareImageType());
        paint (false);
    }

    ~Screen()
    {
        window = nullptr;
        editor = nullptr;
    }

    juce::RectangleList<int>& dirty()
    {
        return static_cast<tamsor::context::testing::HeadlessPeer&> (*window->getPeer()).dirty;
    }

    // Paints what is pending (or everything) into the screen image.
    void paint (bool pendingOnly)
    {
        juce::Graphics g (image);
        if (pendingOnly)
            g.reduceClipRegion (dirty());
        if (! g.isClipEmpty())
            window->paintEntireComponent (g, true);
        dirty().clear();
    }

    // One active tick, then what it asked for is painted.
    void tick()
    {
        editor->timerCallback();
        editor->timerCallback();
        paint (true);
    }

    juce::Image fullPaint()
    {
        juce::Image full (juce::Image::RGB, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (full);
        window->paintEntireComponent (g, true);
        return full;
    }

    VandrelAudioProcessor processor;
    std::unique_ptr<VandrelAudioProcessorEditor> editor;
    std::unique_ptr<tamsor::context::testing::HeadlessWindow> window;
    juce::Image image;
};

// The largest difference of one colour channel between two images, and where it is.
std::pair<int, juce::Point<int>> largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    juce::Point<int> at;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            const auto d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                       std::abs (p.getBlue() - q.getBlue()));
            if (d > worst)
            {
                worst = d;
                at = { x, y };
            }
        }
    return { worst, at };
}

double areaOf (const juce::RectangleList<int>& list)
{
    double area = 0.0;
    for (const auto& r : list)
        area += (double) r.getWidth() * r.getHeight();
    return area;
}

class PartialRepaint : public ::testing::TestWithParam<double>
{
};

// Each step changes what the audio thread publishes or what a host or a user sets; after
// the next active tick the screen, painted only where the editor asked, must be what a
// full paint of the same state draws.
TEST_P (PartialRepaint, ComposesTheSameFaceAsAFullPaint)
{
    Screen screen (GetParam());
    auto& p = screen.processor;
    auto& t = p.getTelemetry();
    auto& editor = *screen.editor;

    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "first ticks", [] {} },
        { "meters", [&] { t.meters[0] = 0.5f; t.meters[5] = 0.05f; } },
        { "markers follow the modulated delay", [&]
          {
              for (size_t i = 0; i < 3; ++i)
              {
                  t.voices[i].engine = (int) plain (p, voice ((int) i, "engine"));
                  t.voices[i].delayMs = 9.0f + 7.0f * (float) i;
              }
          } },
        { "a marker moves a little", [&] { t.voices[1].delayMs = 10.5f; } },
        { "knob set by the host", [&] { setPlain (p, voice (0, "level"), -3.0f); } },
        { "another voice's glow dims and brightens", [&]
          {
              setPlain (p, voice (1, "level"), -30.0f);
              setPlain (p, voice (2, "character"), 1.0f);
          } },
        { "mix changes the knob and the foot line", [&] { setPlain (p, "mix", 0.8f); } },
        { "width moves every marker", [&] { setPlain (p, "width", 1.6f); } },
        { "another voice's engine", [&] { setPlain (p, voice (3, "engine"), 2.0f); } },
        { "a voice switched off", [&] { setPlain (p, voice (2, "enabled"), 0.0f); } },
        { "solo", [&] { setPlain (p, voice (5, "solo"), 1.0f); } },
        { "the selected voice's engine relabels the strip", [&] { setPlain (p, voice (0, "engine"), 1.0f); } },
        { "granular monitor follows the modulation", [&] { t.voices[0].modulation = 0.7f; } },
        { "the monitor feed", [&] { t.voices[0].grainPhase[1] = 0.4f; } },
        { "hint", [&] { editor.context.showHint ("LEVEL  -  a hint"); } },
        { "bypass", [&] { setPlain (p, "bypass", 1.0f); } },
        { "bypass off and meters down", [&] { setPlain (p, "bypass", 0.0f); t.meters[0] = 0.0f; } },
        { "preset loaded", [&] { editor.surface.onPresetStep (1); } },
        { "another voice selected", [&] { editor.context.selectVoice (3); } },
        { "nothing", [] {} },
    };

    for (const auto& [name, change] : steps)
    {
        change();
        for (int active = 0; active < 3; ++active) // covers a monitor feed
            screen.tick();
        const auto [worst, at] = largestDifference (screen.image, screen.fullPaint());
        // Anti-aliasing may differ by one level where a clip edge cuts a shape.
        EXPECT_LE (worst, 1) << name << " at " << at.toString();
    }
}

INSTANTIATE_TEST_SUITE_P (Scales, PartialRepaint, ::testing::Values (0.75, 1.0, 1.25, 1.5));

TEST (PartialRepaint, AFaceAtRestRepaintsOnlyWhatMoves)
{
    Screen screen (1.0);
    auto& t = screen.processor.getTelemetry();
    for (int active = 0; active < 4; ++active)
        screen.tick();

    // Nothing moves: at most the monitor's picture, on its feed ticks.
    const auto monitor = screen.editor->surface.monitor.getBoundsInParent();
    for (int active = 0; active < 3; ++active)
    {
        screen.editor->timerCallback();
        screen.editor->timerCallback();
        EXPECT_TRUE (monitor.contains (screen.dirty().getBounds()) || screen.dirty().isEmpty())
            << screen.dirty().getBounds().toString();
        screen.paint (true);
    }

    // A meter: its row alone.
    t.meters[0] = 0.5f;
    screen.editor->tickCount = 1; // the next tick is active and not a feed tick
    screen.editor->surface.monitor.feedTick = 0;
    screen.editor->timerCallback();
    EXPECT_GT (areaOf (screen.dirty()), 0.0);
    EXPECT_LT (areaOf (screen.dirty()), 1500.0) << screen.dirty().getBounds().toString();
    screen.paint (true);

    // A marker: where it was and where it is, far less than the stage.
    t.voices[0].engine = (int) plain (screen.processor, voice (0, "engine"));
    t.voices[0].delayMs = 30.0f;
    screen.editor->tickCount = 1;
    screen.editor->timerCallback();
    const auto stage = vnd::ui::layout::r_field;
    EXPECT_GT (areaOf (screen.dirty()), 0.0);
    EXPECT_LT (areaOf (screen.dirty()), 0.25 * stage.getWidth() * stage.getHeight());
}

// A paint of two far-apart areas: what lies between them is not reached, at any size.
TEST (PartialRepaint, TouchesAsksThePaintsAreasNotTheirBounds)
{
    for (const auto scale : { 0.75f, 1.0f, 1.5f })
    {
        juce::Image image (juce::Image::RGB, 600, 400, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        juce::RectangleList<int> areas;
        areas.add ({ 10, 10, 60, 60 });
        areas.add ({ 500, 300, 60, 60 });
        g.reduceClipRegion (areas);
        g.addTransform (juce::AffineTransform::scale (scale));
        const auto design = [scale] (float x, float y, float w, float h) { return juce::Rectangle<float> (x, y, w, h) / scale; };
        EXPECT_TRUE (vnd::ui::touches (g, design (20, 20, 10, 10))) << scale;
        EXPECT_TRUE (vnd::ui::touches (g, design (540, 340, 40, 40))) << scale; // partly in the second
        EXPECT_FALSE (vnd::ui::touches (g, design (200, 150, 80, 80))) << scale; // between them
        EXPECT_FALSE (vnd::ui::touches (g, design (580, 10, 10, 10))) << scale;  // beside both
        EXPECT_EQ (g.getClipBounds(), (juce::Rectangle<int> (10, 10, 550, 350).toFloat() / scale).getSmallestIntegerContainer()) << scale;
    }
}

// A paint of many small areas of the stage apart (as its markers ask for) draws in each what
// a paint of the whole face draws there, at every size: the parts of the layer and the sheen
// blitted one by one must land where the whole would.
TEST (PartialRepaint, AreasApartComposeAsTheWholeAtEverySize)
{
    Face face;
    juce::Random random (3);
    for (const auto scale : { 0.75f, 1.0f, 1.25f, 1.5f })
    {
        const auto w = juce::roundToInt (1200.0f * scale), h = juce::roundToInt (920.0f * scale);
        const auto stage = (vnd::ui::layout::r_field * scale).getSmallestIntegerContainer();
        juce::RectangleList<int> areas;
        for (int i = 0; i < 40; ++i)
            areas.add ({ stage.getX() + random.nextInt (stage.getWidth() - 60), stage.getY() + random.nextInt (stage.getHeight() - 40),
                         20 + random.nextInt (40), 10 + random.nextInt (30) });
        juce::Image whole (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
        juce::Image parts (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
        for (auto* image : { &whole, &parts })
        {
            juce::Graphics g (*image);
            if (image == &parts)
                g.reduceClipRegion (areas);
            g.addTransform (juce::AffineTransform::scale (scale));
            face.surface.paintEntireComponent (g, true);
        }
        int worst = 0;
        juce::Point<int> at;
        for (const auto& area : areas)
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto a = whole.getPixelAt (x, y), b = parts.getPixelAt (x, y);
                    const auto d = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
                    if (d > worst)
                    {
                        worst = d;
                        at = { x, y };
                    }
                }
        // Anti-aliasing may differ by one level where a clip edge cuts a shape.
        EXPECT_LE (worst, 1) << "scale " << scale << " at " << at.toString();
    }
}

// A plate that could not be had at the first paint must not leave the face dark once it can.
TEST (SurfacePaint, APlateThatArrivesLateIsDrawn)
{
    auto& art = const_cast<vnd::ui::Skin&> (vnd::ui::skin());
    const auto plate = art.plate;
    ASSERT_TRUE (plate.isValid());
    const juce::Point<float> bare { 18.0f, 460.0f }; // plate only

    art.plate = juce::Image();
    Face face;
    const auto dark = brightness (render (face.surface), bare.x, bare.y);
    art.plate = plate;
    EXPECT_LT (dark, 0.01f);
    EXPECT_GT (brightness (render (face.surface), bare.x, bare.y), 0.02f);
}

} // namespace
