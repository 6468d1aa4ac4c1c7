/*
 * Keeps the interface's bitmap parts in one static Skin, decoded on demand from embedded PNG
 * resources, and draws them. skin() triggers loadAll, which fills each field from the resource
 * named after it plus "_png"; indexed fields append a digit. unload empties every image and asks
 * JUCE's image cache to drop the ones nothing else holds, and it clears loaded so the next skin()
 * call decodes again. drawPart stretches a part into a design rectangle, and engineGlyph fills a
 * vector icon per engine.
 */
#include "ui/VndSkin.h"

#include "BinaryData.h"

namespace vnd::ui
{
namespace
{
    Skin& mutableSkin()
    {
        // The single mutable instance. Callers outside this file reach it only through skin(),
        // loadAll and unload.
        static Skin instance;
        return instance;
    }

    juce::Image loadLayer (const juce::String& layerName)
    {
        int size = 0;
        // Resource names follow the layer name plus "_png": "ledOn2" looks up "ledOn2_png". A
        // missing or empty resource gives a null image, which drawPart skips.
        const auto resourceName = layerName + "_png";
        if (const auto* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size); data != nullptr && size > 0)
            return juce::ImageCache::getFromMemory (data, size);
        return {};
    }

    template <size_t N>
    void releaseAll (std::array<juce::Image, N>& images)
    {
        for (auto& image : images)
            image = {};
    }
} // namespace

void Skin::loadAll()
{
    auto& s = mutableSkin();
    // Repeated calls are cheap: once loaded is set, nothing is decoded again until unload clears
    // it.
    if (s.loaded)
        return;
    // Set first: all callers are on the message thread, so nobody sees a half-filled set.
    s.loaded = true;

    s.plate = loadLayer ("plate");
    s.menuPanel = loadLayer ("menuPanel");
    s.save = loadLayer ("save");
    s.load = loadLayer ("load");
    s.menu = loadLayer ("menu");
    s.presetPrev = loadLayer ("presetPrev");
    s.presetNext = loadLayer ("presetNext");
    s.onLatched = loadLayer ("onLatched");
    s.onDown = loadLayer ("onDown");
    s.soloLatched = loadLayer ("soloLatched");
    s.soloDown = loadLayer ("soloDown");
    s.bypassLatched = loadLayer ("bypassLatched");
    s.bypassDown = loadLayer ("bypassDown");
    s.pointerMain = loadLayer ("pointerMain");
    s.ledBypass = loadLayer ("ledBypass");
    s.ledSize = loadLayer ("ledSize");

    // Size buttons have four steps, digits 0 to 3, taken from the array's own size.
    for (int n = 0; n < (int) s.sizeDown.size(); ++n)
    {
        const auto digit = juce::String (n);
        s.sizeLatched[(size_t) n] = loadLayer ("sizeLatched" + digit);
        s.sizeDown[(size_t) n] = loadLayer ("sizeDown" + digit);
    }

    // Each engine has six parts: pointer on and dim, tile latched and down, and two lamps. Their
    // names carry the engine digit.
    for (int n = 0; n < numEngines; ++n)
    {
        const auto i = (size_t) n;
        const auto digit = juce::String (n);
        s.pointerOn[i] = loadLayer ("pointerE" + digit + "On");
        s.pointerDim[i] = loadLayer ("pointerE" + digit + "Dim");
        s.engineLatched[i] = loadLayer ("engineLatched" + digit);
        s.engineDown[i] = loadLayer ("engineDown" + digit);
        s.ledOn[i] = loadLayer ("ledOn" + digit);
        s.ledVoice[i] = loadLayer ("ledVoice" + digit);
    }

    // Voice buttons have a latched and a held part per voice, with the voice digit in the name.
    for (int n = 0; n < numVoices; ++n)
    {
        const auto i = (size_t) n;
        const auto digit = juce::String (n);
        s.voiceLatched[i] = loadLayer ("voiceLatched" + digit);
        s.voiceDown[i] = loadLayer ("voiceDown" + digit);
    }
}

void Skin::unload()
{
    auto& s = mutableSkin();
    // The single images listed by hand. A single image added to Skin must be added here too, or
    // unload leaves it referenced.
    for (auto* image : { &s.plate, &s.menuPanel, &s.pointerMain, &s.save, &s.load, &s.menu, &s.presetPrev,
                         &s.presetNext, &s.onLatched, &s.onDown, &s.soloLatched, &s.soloDown, &s.bypassLatched,
                         &s.bypassDown, &s.ledBypass, &s.ledSize })
        *image = {};

    releaseAll (s.pointerOn);
    releaseAll (s.pointerDim);
    releaseAll (s.sizeLatched);
    releaseAll (s.sizeDown);
    releaseAll (s.voiceLatched);
    releaseAll (s.voiceDown);
    releaseAll (s.engineLatched);
    releaseAll (s.engineDown);
    releaseAll (s.ledVoice);
    releaseAll (s.ledOn);

    // The cache holds the last reference to each decoded image now.
    juce::ImageCache::releaseUnusedImages();
    // Cleared last, so the next skin() call decodes every part again.
    s.loaded = false;
}

const Skin& skin()
{
    // Each call passes through loadAll, which returns at once when the set is already filled.
    Skin::loadAll();
    return mutableSkin();
}

void drawPart (juce::Graphics& g, const juce::Image& part, juce::Rectangle<float> area, float offsetX)
{
    if (! part.isValid())
        return;

    // The saved state restores the caller's opacity after the part is drawn at full opacity.
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);

    auto transform = juce::AffineTransform();
    // Maps the part's pixels onto area. A part 200 pixels wide drawn into an area 100 units wide
    // scales by 0.5, which suits parts stored at twice design size.
    if (part.getWidth() > 0 && part.getHeight() > 0)
        transform = juce::AffineTransform::scale (area.getWidth() / (float) part.getWidth(),
                                                  area.getHeight() / (float) part.getHeight())
                        .translated (area.getX() + offsetX, area.getY());

    // An empty clip means nothing can show, so the transformed blit is skipped.
    if (! g.getClipBounds().isEmpty())
        g.drawImageTransformed (part, transform);
}

void engineGlyph (juce::Graphics& g, vnd::EngineType engine, juce::Point<float> centre, float size, juce::Colour colour)
{
    // Out-of-range engine values are clamped to 0 to 3, so any value picks one of the four shapes.
    const auto index = juce::jlimit (0, 3, (int) engine);
    const auto cx = centre.x;
    const auto cy = centre.y;
    const auto s = size;

    juce::Path path;
    switch (index)
    {
        case 0: // three steps down, the charge passed along the bucket chain
            path.addRectangle (cx - 0.5f * s, cy - 0.4f * s, 0.335f * s, 0.8f * s);
            path.addRectangle (cx - 0.165f * s, cy - 0.16f * s, 0.335f * s, 0.56f * s);
            path.addRectangle (cx + 0.17f * s, cy + 0.06f * s, 0.335f * s, 0.34f * s);
            break;
        case 1: // a scatter of grains
            path.addEllipse (cx - 0.455f * s, cy - 0.315f * s, 0.23f * s, 0.23f * s);
            path.addEllipse (cx - 0.13f * s, cy - 0.49f * s, 0.3f * s, 0.3f * s);
            path.addEllipse (cx + 0.26f * s, cy - 0.22f * s, 0.2f * s, 0.2f * s);
            path.addEllipse (cx - 0.295f * s, cy + 0.025f * s, 0.27f * s, 0.27f * s);
            path.addEllipse (cx + 0.105f * s, cy + 0.205f * s, 0.23f * s, 0.23f * s);
            break;
        case 2: // a reel: even-odd filling turns three circles into a ring and a hub
            path.setUsingNonZeroWinding (false);
            for (const auto r : { 0.5f, 0.27f, 0.11f })
                path.addEllipse (cx - r * s, cy - r * s, 2.0f * r * s, 2.0f * r * s);
            break;
        default: // spectrum bars
            path.addRectangle (cx - 0.5f * s, cy - 0.02f * s, 0.16f * s, 0.42f * s);
            path.addRectangle (cx - 0.22f * s, cy - 0.4f * s, 0.16f * s, 0.8f * s);
            path.addRectangle (cx + 0.06f * s, cy + 0.1f * s, 0.16f * s, 0.3f * s);
            path.addRectangle (cx + 0.34f * s, cy - 0.22f * s, 0.16f * s, 0.62f * s);
            break;
    }

    g.setColour (colour);
    g.fillPath (path);
}

} // namespace vnd::ui
