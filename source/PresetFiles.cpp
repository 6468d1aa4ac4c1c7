#include "PresetFiles.h"

namespace vnd::presetFiles
{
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
    const auto xml = juce::XmlDocument::parse (file.loadFileAsString());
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

    loaded.setProperty ("presetName", file.getFileNameWithoutExtension(), nullptr);
    loaded.setProperty ("formatVersion", 1, nullptr);
    parameters.replaceState (loaded);
    return {};
}
} // namespace vnd::presetFiles
