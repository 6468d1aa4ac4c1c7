#include "Renderer.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"
#include "PresetFiles.h"

namespace vnd::render
{
namespace
{
    constexpr int maxBlockSize = 65536;
    constexpr double maxTailSeconds = 3600.0;
    constexpr double progressAboveSeconds = 5.0;

    // A number only if the whole text is one: "2x" or "" must not read as 2 or 0.
    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return false;
        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        value = std::strtod (utf8.c_str(), &end);
        return end == utf8.c_str() + utf8.size() && std::isfinite (value);
    }

    bool parseWholeNumber (const juce::String& text, int low, int high, int& value)
    {
        double d = 0.0;
        if (! parseNumber (text, d) || ! juce::exactlyEqual (d, std::floor (d)) || d < low || d > high)
            return false;
        value = (int) d;
        return true;
    }

    juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

    juce::String shortNumber (float v) { return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); }

    juce::String applyPreset (VandrelAudioProcessor& processor, const juce::String& preset)
    {
        const auto& names = processor.presetManager.names;
        auto index = names.indexOf (preset);
        if (index < 0 && ! parseWholeNumber (preset, 0, names.size() - 1, index))
            return "Unknown preset " + quoted (preset) + ": give a factory preset name or an index from 0 to "
                   + juce::String (names.size() - 1) + ".";
        processor.presetManager.loadFactoryPreset (index);
        return {};
    }

    // One "ID=VALUE" in the parameter's own units, written as a host would.
    juce::String applySetting (VandrelAudioProcessor& processor, const juce::String& setting)
    {
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
        if (! setting.contains ("=") || id.isEmpty() || text.isEmpty())
            return "--set needs ID=VALUE, got " + quoted (setting) + ".";

        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            return "Unknown parameter " + quoted (id) + ".";

        double value = 0.0;
        if (! parseNumber (text, value))
            return "The value " + quoted (text) + " for " + id + " is not a number.";

        const auto& range = parameter->getNormalisableRange();
        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            if (! juce::exactlyEqual (value, 0.0) && ! juce::exactlyEqual (value, 1.0))
                return "The value " + text + " for " + id + " is outside its range: 0 (off) or 1 (on).";
        }
        else if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
        {
            if (! juce::exactlyEqual (value, std::floor (value)) || value < range.start || value > range.end)
                return "The value " + text + " for " + id + " is outside its range: a whole number from "
                       + shortNumber (range.start) + " to " + shortNumber (range.end) + ".";
        }
        else if (value < range.start || value > range.end)
        {
            const auto label = parameter->getLabel();
            return "The value " + text + " for " + id + " is outside its range " + shortNumber (range.start) + " to "
                   + shortNumber (range.end) + (label.isNotEmpty() ? " " + label : juce::String()) + ".";
        }

        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
        return {};
    }

    class Progress
    {
    public:
        Progress (std::FILE* stream, bool shown) : err (stream), show (shown) {}

        void update (double fraction)
        {
            const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
            if (! show || percent == lastPercent)
                return;
            lastPercent = percent;
            constexpr int width = 40;
            const auto filled = percent * width / 100;
            std::fprintf (err, "\rRendering [%s%s] %3d%%", juce::String::repeatedString ("=", filled).toRawUTF8(),
                          juce::String::repeatedString (" ", width - filled).toRawUTF8(), percent);
            std::fflush (err);
        }

        void finish()
        {
            if (show && lastPercent >= 0)
            {
                std::fprintf (err, "\r%s\r", juce::String::repeatedString (" ", 60).toRawUTF8());
                std::fflush (err);
            }
        }

    private:
        std::FILE* err;
        bool show;
        int lastPercent = -1;
    };

    int fail (std::FILE* err, const juce::String& message, int code = badInput)
    {
        std::fprintf (err, "vandrel-render: %s\n", message.toRawUTF8());
        return code;
    }
} // namespace

juce::String usage()
{
    return "usage: vandrel-render INPUT OUTPUT [--preset NAME|INDEX] [--preset-file FILE] [--set ID=VALUE]...\n"
           "                      [--block-size N] [--tail SECONDS] [--compensate-latency]\n"
           "                      [--bit-depth 16|24|32f] [--quiet]\n"
           "Runs Vandrel over a WAV or AIFF file and writes a WAV file. The factory preset, the preset\n"
           "file and each --set (plain values in the parameter's units) apply in that order.\n";
}

juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto needsValue = [&] (juce::String& value) -> bool
        {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        juce::String value;

        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--quiet" || arg == "-q")
            options.quiet = true;
        else if (arg == "--compensate-latency")
            options.compensateLatency = true;
        else if (arg == "--preset")
        {
            if (! needsValue (value) || value.isEmpty())
                return "--preset needs a factory preset name or index.";
            options.preset = value;
        }
        else if (arg == "--preset-file")
        {
            if (! needsValue (value) || value.isEmpty())
                return "--preset-file needs a file.";
            options.presetFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--set")
        {
            if (! needsValue (value))
                return "--set needs ID=VALUE.";
            options.settings.add (value);
        }
        else if (arg == "--block-size")
        {
            if (! needsValue (value) || ! parseWholeNumber (value, 1, maxBlockSize, options.blockSize))
                return "--block-size takes a whole number of samples from 1 to " + juce::String (maxBlockSize) + ".";
        }
        else if (arg == "--tail")
        {
            if (! needsValue (value) || ! parseNumber (value, options.tailSeconds) || options.tailSeconds < 0.0
                || options.tailSeconds > maxTailSeconds)
                return "--tail takes seconds from 0 to " + juce::String ((int) maxTailSeconds) + ".";
        }
        else if (arg == "--bit-depth")
        {
            needsValue (value);
            if (value == "16" || value == "24")
                options.bitDepth = value.getIntValue();
            else if (value == "32f" || value == "32")
                options.bitDepth = 32;
            else
                return "--bit-depth takes 16, 24 or 32f.";
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
            return "Unknown option " + arg + ".";
        else
            positional.add (arg);
    }

    if (options.help)
        return {};
    if (positional.size() != 2)
        return positional.size() < 2 ? "Give an INPUT and an OUTPUT file (--help for usage)."
                                     : "Too many files: " + positional.joinIntoString (" ") + ".";

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.input = cwd.getChildFile (positional[0]);
    options.output = cwd.getChildFile (positional[1]);
    return {};
}

int run (const juce::StringArray& args, std::FILE* out, std::FILE* err)
{
    Options options;
    if (const auto error = parseArguments (args, options); error.isNotEmpty())
        return fail (err, error);
    if (options.help)
    {
        std::fputs (usage().toRawUTF8(), out);
        return success;
    }

    // Input.
    if (! options.input.existsAsFile())
        return fail (err, "Input file not found: " + options.input.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return fail (err, "Cannot read " + options.input.getFullPathName() + ": not a readable WAV or AIFF file.");

    const auto channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        return fail (err, options.input.getFileName() + " has " + juce::String (channels)
                              + " channels; only mono and stereo files can be rendered.");
    if (options.output == options.input)
        return fail (err, "The output would overwrite the input.");

    // The processor, set up as a host would before playback.
    VandrelAudioProcessor processor;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return fail (err, "The processor refused a " + set.getDescription() + " layout.");

    if (options.preset.isNotEmpty())
        if (const auto error = applyPreset (processor, options.preset); error.isNotEmpty())
            return fail (err, error);

    if (options.presetFile != juce::File())
        if (const auto error = presetFiles::load (processor.parameters, options.presetFile); error.isNotEmpty())
            return fail (err, options.presetFile.getFullPathName() + ": " + error);

    for (const auto& setting : options.settings)
        if (const auto error = applySetting (processor, setting); error.isNotEmpty())
            return fail (err, error);

    // Output: written to a temporary file beside the target, which replaces it only on success.
    const juce::TemporaryFile temporary (options.output);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return fail (err, "Cannot write " + options.output.getFullPathName() + ".");
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), reader->sampleRate, (unsigned int) channels, options.bitDepth, {}, 0));
        if (writer == nullptr)
            return fail (err, "Cannot write a " + juce::String (options.bitDepth) + "-bit WAV file at "
                                  + juce::String (reader->sampleRate) + " Hz.");
        stream.release(); // the writer owns it now
    }

    const auto sampleRate = reader->sampleRate;
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);

    const auto inputLength = reader->lengthInSamples;
    const auto tailLength = (juce::int64) std::llround (options.tailSeconds * sampleRate);
    const auto skip = options.compensateLatency ? (juce::int64) processor.getLatencySamples() : 0;
    const auto total = inputLength + tailLength + skip;

    Progress progress (err, ! options.quiet && isatty (fileno (err)) && (double) inputLength > progressAboveSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    bool written = true;
    const auto started = std::chrono::steady_clock::now();

    for (juce::int64 position = 0; position < total && written; position += options.blockSize)
    {
        const auto n = (int) std::min<juce::int64> (options.blockSize, total - position);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        if (position < inputLength)
            reader->read (&buffer, 0, (int) std::min<juce::int64> (n, inputLength - position), position, true, true);

        processor.processBlock (buffer, midi);

        const auto first = (int) juce::jlimit<juce::int64> (0, n, skip - position);
        for (int ch = 0; ch < channels; ++ch)
            peak = std::max (peak, buffer.getMagnitude (ch, first, n - first));
        if (n > first)
            written = writer->writeFromAudioSampleBuffer (buffer, first, n - first);

        progress.update ((double) (position + n) / (double) total);
    }

    writer.reset(); // finishes the header
    progress.finish();
    processor.releaseResources();

    if (! written || ! temporary.overwriteTargetFileWithTemporary())
        return fail (err, "Writing " + options.output.getFullPathName() + " failed.", writeFailed);

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const auto audioSeconds = (double) (total - skip) / sampleRate;
    const auto peakText = peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak, -1000.0f), 2) + " dBFS"
                                      : juce::String ("-inf dBFS");
    std::fprintf (out, "%s: %.2f s of %s audio at %g Hz in %.2f s (%.1fx realtime), peak %s\n",
                  options.output.getFileName().toRawUTF8(), audioSeconds, channels == 1 ? "mono" : "stereo", sampleRate,
                  seconds, seconds > 0.0 ? audioSeconds / seconds : 0.0, peakText.toRawUTF8());
    return success;
}
} // namespace vnd::render
