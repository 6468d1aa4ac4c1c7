/*
 * Passes the arguments after the program name, read as UTF-8, to the renderer, whose result
 * becomes the exit status.
 */
#include <juce_events/juce_events.h>

#include "Renderer.h"

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return vnd::render::run (args, stdout, stderr);
}
