#include <cstddef>
#include <cstdint>
#include <limits>

#include "FuzzSupport.h"

// Feeds arbitrary bytes to the host-state restore, then checks what the audio thread
// would read, again after saving the result and restoring that.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    auto& h = vnd::fuzz::Harness::get();
    h.restoreDefaults();
    h.processor.setStateInformation (data, (int) size);
    vnd::fuzz::checkParameters (h.processor);

    juce::MemoryBlock saved;
    h.processor.getStateInformation (saved);
    if (saved.isEmpty())
        vnd::fuzz::fail ("the restored state could not be saved");

    h.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    vnd::fuzz::checkParameters (h.processor);
    return 0;
}
