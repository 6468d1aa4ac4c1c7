#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "PresetFiles.h"

// Writes the input as a preset file and loads it: a rejected file must leave the state
// untouched, an accepted one must leave a state named after the file.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = vnd::fuzz::Harness::get();
    static const juce::TemporaryFile temporary ("vndpreset");
    const auto& file = temporary.getFile();
    if (! file.replaceWithData (data, size))
        vnd::fuzz::fail ("cannot write " + file.getFullPathName());

    h.restoreDefaults();
    const auto before = h.processor.parameters.copyState();

    const auto error = vnd::presetFiles::load (h.processor.parameters, file);
    vnd::fuzz::checkParameters (h.processor);

    const auto& state = h.processor.parameters.state;
    if (error.isNotEmpty())
    {
        if (error != vnd::presetFiles::loadError)
            vnd::fuzz::fail ("unexpected error text " + error);
        if (! h.processor.parameters.copyState().isEquivalentTo (before))
            vnd::fuzz::fail ("a rejected file changed the state");
    }
    else if (state.getProperty ("presetName").toString() != file.getFileNameWithoutExtension()
             || (int) state.getProperty ("formatVersion") != 1)
    {
        vnd::fuzz::fail ("a loaded file left the wrong name or format version");
    }
    return 0;
}
