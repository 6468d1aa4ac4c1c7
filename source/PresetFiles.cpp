#include "PresetFiles.h"

#include "SavedState.h"
#include "UntrustedXml.h"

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
} // namespace

juce::File folder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Vandrel");
}

juce::String save (juce::AudioProcessorValueTreeState& parameters, const juce::File& file)
{
    const auto target = file.hasFileExtension (extension) ? file : file.withFileExtension (extension);
    const auto name = target.getFileNameWithoutExtension();

    auto copy = parameters.copyState();
    copy.setProperty (savedState::formatVersion, savedState::currentFormatVersion, nullptr);
    copy.setProperty (savedState::presetName, name, nullptr);

    const auto text = savedState::presetText (copy);
    if (text.isEmpty() || ! target.replaceWithText (text, false, false, "\r\n"))
        return saveError;

    parameters.state.setProperty (savedState::presetName, name, nullptr);
    return {};
}

juce::String load (juce::AudioProcessorValueTreeState& parameters, const juce::File& file)
{
    auto loaded = savedState::readPresetText (readCapped (file), parameters.state.getType());
    if (! loaded)
        return loadError;

    loaded->setProperty (savedState::presetName, file.getFileNameWithoutExtension(), nullptr);
    loaded->setProperty (savedState::formatVersion, savedState::currentFormatVersion, nullptr);
    parameters.replaceState (*loaded);
    return {};
}
} // namespace vnd::presetFiles
