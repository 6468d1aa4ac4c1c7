// The audio side builds on its own JUCE layer.
#include <juce_dsp/juce_dsp.h>
