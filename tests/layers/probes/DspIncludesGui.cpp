// The audio side reaching for the GUI: the guard stands in the way.
#include <juce_gui_basics/juce_gui_basics.h>
