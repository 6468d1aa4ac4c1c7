/*
 * Builds JUCE fonts from typefaces embedded as binary resources. The three cuts are made from
 * memory together on the first call to faces() and are shared by every font built after that.
 * device and regular each pick one cut, set the requested height and add the tracking as extra
 * kerning.
 */
#include "ui/VndFonts.h"

#include "BinaryData.h"

namespace vnd::ui
{
namespace
{
    struct Faces
    {
        juce::Typeface::Ptr medium;
        juce::Typeface::Ptr bold;
        juce::Typeface::Ptr regular;
    };

    juce::Typeface::Ptr embedded (const void* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    // A function-local static: the typefaces are decoded on first use, and the language makes that
    // initialisation happen once even when callers arrive together.
    const Faces& faces()
    {
        static const Faces instance {
            embedded (BinaryData::SpaceGroteskMedium_ttf, BinaryData::SpaceGroteskMedium_ttfSize),
            embedded (BinaryData::SpaceGroteskBold_ttf, BinaryData::SpaceGroteskBold_ttfSize),
            embedded (BinaryData::SpaceGroteskRegular_ttf, BinaryData::SpaceGroteskRegular_ttfSize),
        };
        return instance;
    }

    juce::Font make (const juce::Typeface::Ptr& typeface, float height)
    {
        return juce::Font (juce::FontOptions (typeface).withHeight (height));
    }
} // namespace

juce::Font Fonts::device (float height, float tracking)
{
    return make (faces().medium, height).withExtraKerningFactor (tracking);
}

juce::Font Fonts::regular (float height, float tracking)
{
    return make (faces().regular, height).withExtraKerningFactor (tracking);
}

} // namespace vnd::ui
