// The audio side reaching for the plug-in framework: the guard stands in the way.
#include <juce_audio_processors/juce_audio_processors.h>
