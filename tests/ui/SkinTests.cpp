/*
 * Checks the embedded skin art, the fonts and the Skin loader against exact expectations. Image
 * sizes come from two named-resource tables and are decoded through one template helper that
 * accepts either table's lookup function. The canvas, samePixels and glyphImage helpers build 16 x
 * 16 software images, so drawing calls can be compared pixel for pixel. The Skin test depends on
 * call order: it unloads first so it starts empty, then loads, compares pixel buffers with
 * juce::ImageCache, unloads and loads again.
 */
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "TamsorContextAssets.h"
#include "ui/VndFonts.h"
#include "ui/VndSkin.h"
#include "ui/VndTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using namespace vnd::ui;

// Expected decoded size of one resource, where name is the table key in underscore form such as
// "plate_png", not a file name.
struct ImageSize
{
    const char* name;
    int width;
    int height;
};

// Every part is twice the size of its placement rectangle on the face.
constexpr ImageSize artSizes[] {
    { "plate_png", 2400, 1840 }, { "menuPanel_png", 562, 602 },
    { "pointerE0On_png", 76, 76 }, { "pointerE1On_png", 76, 76 }, { "pointerE2On_png", 76, 76 }, { "pointerE3On_png", 76, 76 },
    { "pointerE0Dim_png", 76, 76 }, { "pointerE1Dim_png", 76, 76 }, { "pointerE2Dim_png", 76, 76 }, { "pointerE3Dim_png", 76, 76 },
    { "pointerMain_png", 76, 76 },
    { "save_png", 163, 133 }, { "load_png", 163, 133 }, { "menu_png", 267, 239 },
    { "presetPrev_png", 95, 113 }, { "presetNext_png", 105, 112 },
    { "onLatched_png", 195, 211 }, { "onDown_png", 195, 102 },
    { "soloLatched_png", 198, 102 }, { "soloDown_png", 198, 102 },
    { "bypassLatched_png", 266, 108 }, { "bypassDown_png", 266, 108 },
    { "sizeLatched0_png", 110, 105 }, { "sizeLatched1_png", 110, 104 }, { "sizeLatched2_png", 110, 104 }, { "sizeLatched3_png", 118, 104 },
    { "sizeDown0_png", 111, 95 }, { "sizeDown1_png", 111, 87 }, { "sizeDown2_png", 112, 88 }, { "sizeDown3_png", 119, 88 },
    { "voiceLatched0_png", 162, 140 }, { "voiceLatched1_png", 163, 140 }, { "voiceLatched2_png", 163, 140 }, { "voiceLatched3_png", 163, 140 },
    { "voiceLatched4_png", 163, 140 }, { "voiceLatched5_png", 163, 139 }, { "voiceLatched6_png", 163, 139 }, { "voiceLatched7_png", 165, 139 },
    { "voiceDown0_png", 163, 140 }, { "voiceDown1_png", 163, 140 }, { "voiceDown2_png", 163, 140 }, { "voiceDown3_png", 163, 140 },
    { "voiceDown4_png", 163, 140 }, { "voiceDown5_png", 163, 139 }, { "voiceDown6_png", 163, 139 }, { "voiceDown7_png", 165, 139 },
    { "engineLatched0_png", 379, 200 }, { "engineLatched1_png", 382, 198 }, { "engineLatched2_png", 379, 200 }, { "engineLatched3_png", 382, 198 },
    { "engineDown0_png", 379, 200 }, { "engineDown1_png", 387, 203 }, { "engineDown2_png", 379, 200 }, { "engineDown3_png", 387, 203 },
    { "ledOn0_png", 86, 100 }, { "ledOn1_png", 85, 102 }, { "ledOn2_png", 81, 71 }, { "ledOn3_png", 86, 88 },
    { "ledVoice0_png", 84, 72 }, { "ledVoice1_png", 83, 71 }, { "ledVoice2_png", 80, 66 }, { "ledVoice3_png", 84, 70 },
    { "ledBypass_png", 263, 106 }, { "ledSize_png", 94, 34 },
};

// These images are looked up in the kit's own table instead of BinaryData. The unknown-names test
// checks that "context_png" is absent from BinaryData, so each name here belongs to one table
// only.
constexpr ImageSize kitSizes[] {
    { "context_png", 800, 640 }, { "context_button_up_png", 480, 112 }, { "context_button_down_png", 480, 112 },
};

// Lookup is any callable taking (const char*, int&) and returning a data pointer, which matches
// getNamedResource of both tables. A null result yields an invalid Image instead of a call to
// loadFrom, so the caller's isValid assertion reports the name.
template <typename Lookup>
juce::Image decode (Lookup lookup, const char* name)
{
    int size = 0;
    const auto* data = lookup (name, size);
    return data == nullptr ? juce::Image() : juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

juce::Image canvas (juce::Colour fill)
{
    // A software ARGB image, so getPixelAt reads its pixels directly. The true argument clears it
    // to transparent before the fill.
    juce::Image image (juce::Image::ARGB, 16, 16, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), fill);
    return image;
}

// Iterates over a's dimensions only, so b must be at least as large. Every caller passes two 16 x
// 16 images.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Draws the engine glyph white on black, centred at (8, 8) with size 14, giving a fingerprint
// image per engine index. The int is cast to EngineType unchecked, so out-of-range indices reach
// engineGlyph's clamping.
juce::Image glyphImage (int engine)
{
    auto image = canvas (juce::Colours::black);
    juce::Graphics g (image);
    engineGlyph (g, (vnd::EngineType) engine, { 8.0f, 8.0f }, 14.0f, juce::Colours::white);
    return image;
}
} // namespace

TEST (SkinResources, EveryImageIsEmbeddedAtTwiceItsPlacementSize)
{
    // Pins the table itself at 64 entries, so dropping a row from artSizes fails here even though
    // the loop below would still pass.
    EXPECT_EQ (std::size (artSizes), 64u);
    for (const auto& expected : artSizes)
    {
        const auto image = decode (BinaryData::getNamedResource, expected.name);
        // ASSERT stops at the first image that fails to decode, because width and height checks on
        // an invalid Image would only add noise.
        ASSERT_TRUE (image.isValid()) << expected.name;
        EXPECT_EQ (image.getWidth(), expected.width) << expected.name;
        EXPECT_EQ (image.getHeight(), expected.height) << expected.name;
    }
    for (const auto& expected : kitSizes)
    {
        const auto image = decode (TamsorContextAssets::getNamedResource, expected.name);
        ASSERT_TRUE (image.isValid()) << expected.name;
        EXPECT_EQ (image.getWidth(), expected.width) << expected.name;
        EXPECT_EQ (image.getHeight(), expected.height) << expected.name;
    }
}

// Each of the three cuts must be present and larger than 50000 bytes. The kit's medium cut must
// then match the product's byte for byte.
TEST (SkinResources, TablesHoldTheThreeCutsAndTheKitsOwnMediumCut)
{
    for (const auto* name : { "SpaceGroteskMedium_ttf", "SpaceGroteskBold_ttf", "SpaceGroteskRegular_ttf" })
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr) << name;
        EXPECT_GT (size, 50000) << name;
    }
    int productSize = 0, kitSize = 0;
    const auto* product = BinaryData::getNamedResource ("SpaceGroteskMedium_ttf", productSize);
    const auto* kit = TamsorContextAssets::getNamedResource ("SpaceGroteskMedium_ttf", kitSize);
    ASSERT_NE (kit, nullptr);
    // ASSERT, not EXPECT, so memcmp never reads past the shorter buffer when the sizes differ.
    ASSERT_EQ (kitSize, productSize);
    EXPECT_EQ (std::memcmp (kit, product, (size_t) kitSize), 0);
}

// Lookup is exact. A file-style name, a missing suffix, the empty string, the wrong case and a
// name from the other table all miss. Size is preset to 123 to prove a miss writes 0 rather than
// leaving the argument untouched.
TEST (SkinResources, UnknownNamesGiveNullAndSizeZero)
{
    for (const auto* name : { "plate.png", "plate", "", "PLATE_PNG", "context_png" })
    {
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }
    int size = 123;
    // A null name is also a miss with size 0.
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    size = 123;
    // The reverse direction: a product name is absent from the kit's table.
    EXPECT_EQ (TamsorContextAssets::getNamedResource ("plate_png", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (Skin, LoadsOnceSharingPixelsWithTheImageCacheAndUnloadFreesThem)
{
    // Unloading first makes the test independent of whether an earlier test already loaded the
    // skin.
    Skin::unload();
    const auto& first = skin();
    EXPECT_TRUE (first.loaded);
    // The same address on a second call shows that skin() hands out one shared object.
    EXPECT_EQ (&skin(), &first);

    int size = 0;
    const auto* pointerData = BinaryData::getNamedResource ("pointerE3On_png", size);
    EXPECT_EQ (first.pointerOn[3].getWidth(), 76);
    // Equal pixel-data pointers mean the Skin's image and the cache's image share one buffer, so
    // the skin is decoded through ImageCache::getFromMemory with this same data pointer.
    EXPECT_EQ (first.pointerOn[3].getPixelData(), juce::ImageCache::getFromMemory (pointerData, size).getPixelData());
    const auto* voiceData = BinaryData::getNamedResource ("voiceDown7_png", size);
    EXPECT_EQ (first.voiceDown[7].getPixelData(), juce::ImageCache::getFromMemory (voiceData, size).getPixelData());
    EXPECT_EQ (first.plate.getWidth(), 2400);
    EXPECT_EQ (first.load.getWidth(), 163); // the LOAD key, not the loader
    for (const auto& part : first.ledVoice)
        EXPECT_TRUE (part.isValid());

    const auto* plateData = BinaryData::getNamedResource ("plate_png", size);
    // The test uses the resource's address, widened to int64, as the cache key for the plate.
    const auto plateKey = (juce::int64) (juce::pointer_sized_int) plateData;
    Skin::unload();
    // first is still a usable reference after unload. The same object is cleared in place, with
    // loaded false and its images invalid.
    EXPECT_FALSE (first.loaded);
    EXPECT_FALSE (first.plate.isValid());
    EXPECT_FALSE (first.pointerOn[3].isValid());
    // Unload must also release the cache's entry, not just the Skin's own references. Otherwise
    // the decoded plate would stay in memory.
    EXPECT_FALSE (juce::ImageCache::getFromHashCode (plateKey).isValid()) << "decoded plate still cached";

    // After an unload, skin() loads again on demand and puts the plate back under the same key.
    const auto& again = skin();
    EXPECT_TRUE (again.plate.isValid());
    EXPECT_EQ (again.plate.getPixelData(), juce::ImageCache::getFromHashCode (plateKey).getPixelData());
}

TEST (Skin, DrawPartStretchesIntoTheAreaAndSkipsInvalidParts)
{
    auto target = canvas (juce::Colours::blue);
    const auto before = target.createCopy();
    {
        juce::Graphics g (target);
        g.setColour (juce::Colours::green);
        // An invalid part draws nothing, even with a colour set. The target must stay identical to
        // its copy.
        drawPart (g, juce::Image(), { 0.0f, 0.0f, 16.0f, 16.0f }, 0.0f);
    }
    EXPECT_TRUE (samePixels (target, before));

    // A 2 x 2 part drawn into a 4 x 4 area, shifted right by 6.
    auto part = juce::Image (juce::Image::ARGB, 2, 2, true, juce::SoftwareImageType());
    part.clear (part.getBounds(), juce::Colours::red);
    {
        juce::Graphics g (target);
        g.setOpacity (0.2f);
        // The area (2, 4, 4 x 4) shifted right by 6 covers x 8 to 12 and y 4 to 8. So (9, 5) is
        // inside, (3, 5) lies in the unshifted area and (13, 5) lies just past it. The caller's
        // 0.2 opacity must not fade the part, because the pixel has to be pure red.
        drawPart (g, part, { 2.0f, 4.0f, 4.0f, 4.0f }, 6.0f);
        // The caller's state survives the call.
        g.setColour (juce::Colours::white);
        // A pixel outside the part, filled after the call, shows that the caller's colour and fill
        // still work once drawPart returns.
        g.fillRect (0, 15, 1, 1);
    }
    EXPECT_EQ (target.getPixelAt (9, 5), juce::Colours::red) << "drawn at full opacity inside the shifted area";
    EXPECT_EQ (target.getPixelAt (3, 5), juce::Colours::blue) << "not at the unshifted area";
    EXPECT_EQ (target.getPixelAt (13, 5), juce::Colours::blue) << "not past the area";
    EXPECT_EQ (target.getPixelAt (0, 15), juce::Colours::white);
}

TEST (Skin, EngineGlyphClampsOutOfRangeEngines)
{
    // Index 7 must draw exactly like 3 and -1 like 0. The pairwise loop then proves the four
    // in-range glyphs all differ, so clamping is not merely drawing the same picture for
    // everything.
    EXPECT_TRUE (samePixels (glyphImage (7), glyphImage (3)));
    EXPECT_TRUE (samePixels (glyphImage (-1), glyphImage (0)));
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_FALSE (samePixels (glyphImage (a), glyphImage (b))) << a << " vs " << b;
}

// Height and extra kerning pass through unchanged, and the style name tells the Medium and Regular
// cuts apart.
TEST (Fonts, DeviceAndRegularAreTheEmbeddedSpaceGroteskCuts)
{
    const auto device = Fonts::device (13.0f, 0.08f);
    ASSERT_NE (device.getTypefacePtr(), nullptr);
    EXPECT_EQ (device.getTypefacePtr()->getName(), "Space Grotesk");
    EXPECT_EQ (device.getTypefacePtr()->getStyle(), "Medium");
    EXPECT_FLOAT_EQ (device.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (device.getExtraKerningFactor(), 0.08f);

    const auto regular = Fonts::regular (11.0f, 0.0f);
    EXPECT_EQ (regular.getTypefacePtr()->getName(), "Space Grotesk");
    EXPECT_EQ (regular.getTypefacePtr()->getStyle(), "Regular");
    EXPECT_FLOAT_EQ (regular.getExtraKerningFactor(), 0.0f);
    // Every call shares the one typeface.
    EXPECT_EQ (Fonts::device (20.0f, 0.0f).getTypefacePtr().get(), device.getTypefacePtr().get());
}
