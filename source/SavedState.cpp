/*
 * Turns the parameter tree into a host-session blob or preset-file text and reads both back. The
 * two read paths share one route: the XML is parsed through the untrusted-XML parsers, then passed
 * to fromXml. fromXml checks the root tag, gives the root exactly the expected type, and strips
 * values that are not finite numbers.
 */
#include "SavedState.h"

#include "UntrustedXml.h"

#include <cmath>

namespace vnd::savedState
{
namespace
{
    // Accepts only plain decimal notation. "nan" and "inf" fail the character check, and a missing
    // property reads as empty text, so both count as unusable.
    bool isFiniteNumber (const juce::var& value)
    {
        const auto text = value.toString().trim();
        return text.isNotEmpty() && text.containsOnly ("0123456789+-.eE") && std::isfinite (text.getDoubleValue());
    }
} // namespace

void writeHostState (const juce::ValueTree& state, juce::MemoryBlock& destination)
{
    // A tree that yields no XML writes nothing, so the host keeps whatever the block held.
    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

std::optional<juce::ValueTree> readHostState (const void* data, int sizeInBytes, const juce::Identifier& type)
{
    return fromXml (xmlFromStateBlob (data, sizeInBytes).get(), type);
}

juce::String presetText (const juce::ValueTree& state)
{
    const auto xml = state.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

std::optional<juce::ValueTree> readPresetText (const juce::String& text, const juce::Identifier& type)
{
    return fromXml (parseUntrustedXml (text).get(), type);
}

std::optional<juce::ValueTree> fromXml (const juce::XmlElement* xml, const juce::Identifier& type)
{
    // The tag is compared ignoring case, so a root written in a different case is still accepted
    // here.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (type.toString()))
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml (*xml);
    // When only the case differs, a fresh tree of the exact type takes over the properties and
    // children, so the next save writes the canonical type.
    if (tree.getType() != type)
    {
        juce::ValueTree renamed (type);
        renamed.copyPropertiesAndChildrenFrom (tree, nullptr);
        tree = renamed;
    }

    // Runs on both read paths, before any value reaches the parameters.
    dropUnusableNumbers (tree);
    return tree;
}

void dropUnusableNumbers (juce::ValueTree& state)
{
    static const juce::Identifier param { "PARAM" }, id { "id" }, value { "value" };

    if (state.hasProperty (uiScale) && ! isFiniteNumber (state[uiScale]))
        state.removeProperty (uiScale, nullptr);

    // The loop counts down so that removing child i leaves the indices still to be visited
    // unchanged.
    for (int i = state.getNumChildren(); --i >= 0;)
        // The parameter tree finds a parameter's child by its "id" whatever the child's type.
        if (const auto child = state.getChild (i); (child.hasType (param) || child.hasProperty (id)) && ! isFiniteNumber (child[value]))
            state.removeChild (i, nullptr);
}
} // namespace vnd::savedState
