// vandrel-presets: writes the factory presets in the forms hosts read them, each the host
// state the processor saves once the preset manager has applied the preset.
//
//   vandrel-presets lv2 BUNDLE     presets.ttl in the LV2 bundle, and the bundle's manifest
//                                  declaring them in place of the wrapper's nameless program
//   vandrel-presets vst3 FOLDER    one NAME.vstpreset per preset
//   vandrel-presets values FILE    every parameter's value, by default and after each preset,
//                                  for the tests that check what hosts load

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace
{
constexpr auto pluginUri = JucePlugin_LV2URI;

// Calls `visit` with a fresh processor as it starts (no preset), then holding each factory
// preset in turn as the preset manager applies it.
void forEachPreset (const std::function<void (const vnd::FactoryPreset*, VandrelAudioProcessor&)>& visit)
{
    const auto& table = vnd::factoryTable();
    for (int index = -1; index < (int) table.size(); ++index)
    {
        VandrelAudioProcessor processor;
        if (index >= 0)
            processor.presetManager.loadFactoryPreset (index);
        visit (index >= 0 ? &table[(size_t) index] : nullptr, processor);
    }
}

juce::MemoryBlock stateOf (VandrelAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// "Keys & Synth" -> "keys-synth": the last part of a preset's URI.
juce::String slugOf (const juce::String& name)
{
    juce::String slug;
    bool dash = false;
    for (auto c : name.toLowerCase())
    {
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
        {
            if (dash && slug.isNotEmpty())
                slug << '-';
            slug << juce::String::charToString (c);
            dash = false;
        }
        else
            dash = true;
    }
    return slug;
}

juce::String presetUri (const juce::String& name)
{
    return juce::String (pluginUri) + ":preset:" + slugOf (name);
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// The manifest as the wrapper wrote it, without its statements about presets: it declares one
// per program, and the processor's one program has no name. Statements are separated by
// blank lines.
juce::String manifestWithoutPresets (const juce::String& manifest)
{
    juce::StringArray kept;
    for (const auto& statement : juce::StringArray::fromTokens (manifest.replace ("\r\n", "\n").replace ("\n\n", "\x01"), "\x01", ""))
        if (! statement.contains ("pset:Preset") && statement.trim().isNotEmpty())
            kept.add (statement.trimEnd());
    return kept.joinIntoString ("\n\n") + "\n";
}

int writeLv2 (const juce::File& bundle)
{
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    const auto manifest = manifestFile.loadFileAsString();
    if (! manifest.contains (juce::String ("<") + pluginUri + ">"))
    {
        std::fprintf (stderr, "vandrel-presets: %s holds no manifest of the plug-in\n", manifestFile.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::String declarations, presets;
    presets << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

    juce::StringArray uris;
    bool unique = true;
    forEachPreset ([&] (const vnd::FactoryPreset* preset, VandrelAudioProcessor& processor)
    {
        if (preset == nullptr)
            return;
        const juce::String name (preset->name);
        const auto uri = presetUri (name);
        unique = unique && ! uris.contains (uri);
        uris.add (uri);

        const auto head = "<" + uri + ">\n"
                          "\ta pset:Preset ;\n"
                          "\tlv2:appliesTo <" + pluginUri + "> ;\n"
                          "\trdfs:label " + turtleString (name) + " ;\n";
        declarations << "\n" << head << "\trdfs:seeAlso <presets.ttl> .\n";
        // The key and the encoding are the wrapper's own for the processor's state.
        presets << "\n" << head
                << "\tstate:state [\n"
                   "\t\t<" << pluginUri << ":StateString> " << turtleString (stateOf (processor).toBase64Encoding()) << "\n"
                   "\t] .\n";
    });
    if (! unique)
    {
        std::fputs ("vandrel-presets: two presets would share a URI\n", stderr);
        return 1;
    }

    const auto presetsFile = bundle.getChildFile ("presets.ttl");
    if (! presetsFile.replaceWithText (presets, false, false, "\n")
        || ! manifestFile.replaceWithText (manifestWithoutPresets (manifest) + declarations, false, false, "\n"))
    {
        std::fprintf (stderr, "vandrel-presets: cannot write into %s\n", bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}

// A VST3 preset file: header ("VST3", version 1, the component's class ID in 32 hex digits,
// the offset of the chunk list), the chunks, then the list of chunks (ID, offset, size).
juce::MemoryBlock vstPresetFile (const juce::MemoryBlock& componentState, const juce::String& metaInfo)
{
    const auto classId = juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode,
                                                                         juce::VST3ClientExtensions::InterfaceType::component);
    juce::String classIdText;
    for (auto byte : classId)
        classIdText << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classIdText.toRawUTF8(), 32);
    const auto listOffsetAt = out.getPosition();
    out.writeInt64 (0);

    struct Chunk
    {
        const char* id;
        juce::int64 offset, size;
    };
    std::vector<Chunk> chunks;
    const auto addChunk = [&] (const char* id, const void* data, size_t size)
    {
        chunks.push_back ({ id, out.getPosition(), (juce::int64) size });
        out.write (data, size);
    };
    addChunk ("Comp", componentState.getData(), componentState.getSize());
    addChunk ("Info", metaInfo.toRawUTF8(), metaInfo.getNumBytesAsUTF8());

    const auto listOffset = out.getPosition();
    out.write ("List", 4);
    out.writeInt ((int) chunks.size());
    for (const auto& chunk : chunks)
    {
        out.write (chunk.id, 4);
        out.writeInt64 (chunk.offset);
        out.writeInt64 (chunk.size);
    }

    juce::MemoryBlock file (out.getData(), out.getDataSize());
    juce::MemoryOutputStream offset;
    offset.writeInt64 (listOffset);
    file.copyFrom (offset.getData(), (int) listOffsetAt, offset.getDataSize());
    return file;
}

juce::String metaInfoOf (const vnd::FactoryPreset& preset)
{
    juce::XmlElement info ("MetaInfo");
    const auto attribute = [&] (const char* id, const juce::String& value)
    {
        auto* e = info.createNewChildElement ("Attr");
        e->setAttribute ("id", id);
        e->setAttribute ("value", value);
        e->setAttribute ("type", "string");
        e->setAttribute ("flags", "writeProtected");
    };
    attribute ("MediaType", "VstPreset");
    attribute ("PlugInName", JucePlugin_Name);
    attribute ("PlugInCategory", "Fx|Modulation");
    attribute ("Name", preset.name);
    attribute ("MusicalCategory", preset.category);
    return info.toString();
}

int writeVst3 (const juce::File& folder)
{
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "vandrel-presets: cannot make %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();

    bool written = true;
    forEachPreset ([&] (const vnd::FactoryPreset* preset, VandrelAudioProcessor& processor)
    {
        if (preset == nullptr || ! written)
            return;
        const auto file = folder.getChildFile (juce::File::createLegalFileName (preset->name) + ".vstpreset");
        const auto data = vstPresetFile (stateOf (processor), metaInfoOf (*preset));
        written = ! file.existsAsFile() && file.replaceWithData (data.getData(), data.getSize());
        if (! written)
            std::fprintf (stderr, "vandrel-presets: cannot write %s\n", file.getFullPathName().toRawUTF8());
    });
    return written ? 0 : 1;
}

int writeValues (const juce::File& file)
{
    juce::String text;
    forEachPreset ([&] (const vnd::FactoryPreset* preset, VandrelAudioProcessor& processor)
    {
        const juce::String name = preset != nullptr ? preset->name : "#defaults";
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            text << name << '\t' << ranged->getParameterID() << '\t'
                 << juce::String (ranged->convertFrom0to1 (ranged->getValue()), 6) << '\t'
                 << juce::String (ranged->getValue(), 8) << '\n';
        }
        text << name << "\t#presetName\t" << processor.presetManager.getCurrentPresetName() << "\t-\n";
    });
    if (! file.replaceWithText (text, false, false, "\n"))
    {
        std::fprintf (stderr, "vandrel-presets: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    if (argc != 3)
    {
        std::fputs ("usage: vandrel-presets lv2 BUNDLE | vst3 FOLDER | values FILE\n", stderr);
        return 2;
    }
    const juce::String kind (argv[1]);
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));
    if (kind == "lv2")
        return writeLv2 (target);
    if (kind == "vst3")
        return writeVst3 (target);
    if (kind == "values")
        return writeValues (target);
    std::fprintf (stderr, "vandrel-presets: unknown kind %s\n", argv[1]);
    return 2;
}
