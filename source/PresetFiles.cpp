#include "PresetFiles.h"

#include "UntrustedXml.h"

#include <cmath>

namespace vnd::presetFiles
{
namespace
{
    // The whole file as text, or nothing when it cannot be read or is too large to be a
    // preset. Reading stops one byte past the cap, so even an endless device file ends.
    juce::String readCapped (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return {};

        juce::MemoryBlock data;
        if (in.readIntoMemoryBlock (data, maxFileBytes + 1) > (size_t) maxFileBytes)
            return {};
        // Checked on the raw bytes: a string built from malformed UTF-8 is itself malformed.
        if (! isWellFormedUtf8 (static_cast<const char*> (data.getData()), (int) data.getSize()))
            return {};
        return juce::String::createStringFromData (data.getData(), (int) data.getSize());
    }

    bool isFiniteNumber (const juce::var& value)
    {
        const auto text = value.toString().trim();
        return text.isNotEmpty() && text.containsOnly ("0123456789+-.eE") && std::isfinite (text.getDoubleValue());
    }
} // namespace

// The parameters pass a NaN straight to the audio path, and the window size comes from
// "uiScale": a value that is not a finite number is dropped, so its default applies.
void dropUnusableNumbers (juce::ValueTree& state)
{
    static const juce::Identifier uiScale { "uiScale" }, param { "PARAM" }, id { "id" }, value { "value" };

    if (state.hasProperty (uiScale) && ! isFiniteNumber (state[uiScale]))
        state.removeProperty (uiScale, nullptr);

    for (int i = state.getNumChildren(); --i >= 0;)
        // The parameter tree finds a parameter's child by its "id" whatever the child's type.
        if (const auto child = state.getChild (i); (child.hasType (param) || child.hasProperty (id)) && ! isFiniteNumber (child[value]))
            state.removeChild (i, nullptr);
}

juce::File folder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Vandrel");
}

juce::String save (juce::AudioProcessorValueTreeState& parameters, const juce::File& file)
{
    const auto target = file.hasFileExtension (extension) ? file : file.withFileExtension (extension);
    const auto name = target.getFileNameWithoutExtension();

    auto copy = parameters.copyState();
    copy.setProperty ("formatVersion", 1, nullptr);
    copy.setProperty ("presetName", name, nullptr);

    const auto xml = copy.createXml();
    if (xml == nullptr)
        return saveError;

    // The default format: XML header, 60-column wrap, CR LF line ends.
    if (! target.replaceWithText (xml->toString(), false, false, "\r\n"))
        return saveError;

    parameters.state.setProperty ("presetName", name, nullptr);
    return {};
}

juce::String load (juce::AudioProcessorValueTreeState& parameters, const juce::File& file)
{
    const auto xml = parseUntrustedXml (readCapped (file));
    const auto type = parameters.state.getType();
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (type.toString()))
        return loadError;

    auto loaded = juce::ValueTree::fromXml (*xml);
    if (loaded.getType() != type)
    {
        // The tag matched ignoring case: keep the tree's own type so later saves stay canonical.
        juce::ValueTree renamed (type);
        renamed.copyPropertiesAndChildrenFrom (loaded, nullptr);
        loaded = renamed;
    }

    dropUnusableNumbers (loaded);
    loaded.setProperty ("presetName", file.getFileNameWithoutExtension(), nullptr);
    loaded.setProperty ("formatVersion", 1, nullptr);
    parameters.replaceState (loaded);
    return {};
}
} // namespace vnd::presetFiles
