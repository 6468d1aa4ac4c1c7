/*
 * Implements the vandrel-render command: parseArguments fills Options, and run sends them to help,
 * the preset list, a single render or a batch. Each render sets up a processor with configure and
 * picks the writer with resolveEncoding. renderFile then streams the input block by block through
 * processBlock into a temporary file that replaces the output only on success. A batch checks its
 * options once on a scratch processor, then makes and configures one processor per file on the
 * calling thread while worker threads render them. The two sides coordinate through counters
 * guarded by one mutex. Errors travel as strings, and an empty string means success.
 */
#include "Renderer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <FLAC/stream_decoder.h>

#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "PresetFiles.h"

namespace vnd::render
{
namespace
{
    // Upper bound for --block-size, so the per-block buffer never holds more than this many
    // samples per channel.
    constexpr int maxBlockSize = 65536;
    // Upper bound for --tail, one hour; at 48000 Hz that adds 172,800,000 samples, well within the
    // int64 total.
    constexpr double maxTailSeconds = 3600.0;
    // A single render shows its progress line only for inputs longer than this many seconds; a
    // batch does not use it.
    constexpr double progressAboveSeconds = 5.0;
    constexpr int maxJobs = 256;
    // The Ogg Vorbis quality index used when --quality is not given.
    constexpr int defaultOggQuality = 6;

    // A number only if the whole text is one: "2x" or "" must not read as 2 or 0.
    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();
        // Surrounding spaces are dropped first, so " 2 " reads as 2, while a blank text fails here
        // before strtod sees it.
        if (trimmed.isEmpty())
            return false;
        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        value = std::strtod (utf8.c_str(), &end);
        // strtod stops at the first character it cannot use, so "2x" leaves end at 'x' and fails;
        // isfinite also rejects "inf" and "nan", which strtod accepts.
        return end == utf8.c_str() + utf8.size() && std::isfinite (value);
    }

    // Accepts only a number with no fractional part within low..high inclusive: "3.0" and "3e0"
    // give 3, while "3.5" fails. value is written only on success.
    bool parseWholeNumber (const juce::String& text, int low, int high, int& value)
    {
        double d = 0.0;
        if (! parseNumber (text, d) || ! juce::exactlyEqual (d, std::floor (d)) || d < low || d > high)
            return false;
        value = (int) d;
        return true;
    }

    juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

    // Three decimals, then trailing zeros and a bare point removed: 20 gives "20", 0.5 gives
    // "0.5", and 0.125 stays "0.125".
    juce::String shortNumber (float v) { return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); }

    juce::String applyPreset (VandrelAudioProcessor& processor, const juce::String& preset)
    {
        const auto& names = processor.presetManager.names;
        // A name is tried first, so a preset whose name is all digits is found by name before the
        // text is read as an index. With no presets the index range is 0 to -1, so every number
        // fails.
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
        // Both halves are trimmed, so " ID = 3 " gives "ID" and "3". Only the first '=' splits, so
        // any later '=' stays in the value text and fails the number check.
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
        // Without '=', upToFirstOccurrenceOf returns the whole setting and fromFirstOccurrenceOf
        // an empty string, so the contains test is what catches it.
        if (! setting.contains ("=") || id.isEmpty() || text.isEmpty())
            return "--set needs ID=VALUE, got " + quoted (setting) + ".";

        // Looked up by parameter ID in the processor's parameter tree; nullptr means no parameter
        // has that ID.
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            return "Unknown parameter " + quoted (id) + ".";

        double value = 0.0;
        if (! parseNumber (text, value))
            return "The value " + quoted (text) + " for " + id + " is not a number.";

        // The checks below run on the plain value as typed, before normalising, so each message
        // quotes the range in the parameter's own units.
        const auto& range = parameter->getNormalisableRange();
        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            // A bool takes exactly 0 or 1; a value such as 0.5 is refused rather than rounded.
            if (! juce::exactlyEqual (value, 0.0) && ! juce::exactlyEqual (value, 1.0))
                return "The value " + text + " for " + id + " is outside its range: 0 (off) or 1 (on).";
        }
        else if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
        {
            // A choice takes a choice index, so it must be whole and within the range, for example
            // 0 to 2 for three choices.
            if (! juce::exactlyEqual (value, std::floor (value)) || value < range.start || value > range.end)
                return "The value " + text + " for " + id + " is outside its range: a whole number from "
                       + shortNumber (range.start) + " to " + shortNumber (range.end) + ".";
        }
        else if (value < range.start || value > range.end)
        {
            // When the parameter has a label it follows the range, giving for example "outside its
            // range 20 to 20000 Hz."
            const auto label = parameter->getLabel();
            return "The value " + text + " for " + id + " is outside its range " + shortNumber (range.start) + " to "
                   + shortNumber (range.end) + (label.isNotEmpty() ? " " + label : juce::String()) + ".";
        }

        // convertTo0to1 maps the plain value into the 0..1 form the parameter stores, and
        // setValueNotifyingHost sets it as a host's change would, telling the parameter's
        // listeners.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
        return {};
    }

    // The formats written, chosen by the output's extension or a batch's --format.
    struct WriteFormat
    {
        // Matched case-insensitively by formatForKey, so --format FLAC finds the flac entry.
        const char* key;            // --format name
        const char* name;           // as shown
        // Written lower case with the dot, to compare with the output's lower-cased extension.
        std::vector<const char*> extensions; // the first is used for a batch's output names
        std::vector<int> bitDepths; // 32 is float; none where the format has no bit depth
        // Used when --bit-depth is absent. It is 0 for Ogg Vorbis, which gets 32 from
        // resolveEncoding instead.
        int defaultBitDepth;
    };

    const std::vector<WriteFormat>& writeFormats()
    {
        // Built once on first use and never changed, so the pointers that formatForExtension and
        // formatForKey return stay valid. The order is also the order knownExtensions lists.
        static const std::vector<WriteFormat> formats {
            { "wav", "WAV", { ".wav" }, { 16, 24, 32 }, 32 },
            { "aiff", "AIFF", { ".aiff", ".aif" }, { 16, 24 }, 24 },
            { "flac", "FLAC", { ".flac" }, { 16, 24 }, 24 },
            { "ogg", "Ogg Vorbis", { ".ogg" }, {}, 0 },
        };
        return formats;
    }

    // Any key other than aiff, flac or ogg falls through to WAV, which is how the wav entry is
    // served.
    std::unique_ptr<juce::AudioFormat> makeAudioFormat (const WriteFormat& format)
    {
        const juce::String key (format.key);
        if (key == "aiff")
            return std::make_unique<juce::AiffAudioFormat>();
        if (key == "flac")
            return std::make_unique<juce::FlacAudioFormat>();
        if (key == "ogg")
            return std::make_unique<juce::OggVorbisAudioFormat>();
        return std::make_unique<juce::WavAudioFormat>();
    }

    const WriteFormat* formatForExtension (const juce::File& file)
    {
        // getFileExtension includes the dot, and lower-casing lets "Mix.AIF" match AIFF through
        // ".aif". A file with no extension matches nothing and gives nullptr.
        const auto extension = file.getFileExtension().toLowerCase();
        for (const auto& format : writeFormats())
            for (const auto* e : format.extensions)
                if (extension == e)
                    return &format;
        return nullptr;
    }

    const WriteFormat* formatForKey (const juce::String& key)
    {
        for (const auto& format : writeFormats())
            if (key.equalsIgnoreCase (format.key))
                return &format;
        return nullptr;
    }

    // A depth of 32 in the table means float samples, so it is shown as "32f", the form
    // --bit-depth accepts.
    juce::String depthText (int bits) { return bits == 32 ? juce::String ("32f") : juce::String (bits); }

    juce::String joinedChoices (const juce::StringArray& choices)
    {
        if (choices.size() < 2)
            return choices.joinIntoString ("");
        // Commas between items and "or" before the last: {"16","24","32f"} gives "16, 24 or 32f".
        // One item is returned alone, and none gives an empty string.
        return choices.joinIntoString (", ", 0, choices.size() - 1) + " or " + choices[choices.size() - 1];
    }

    // What the writer is asked for.
    struct Encoding
    {
        // Points into writeFormats(), so it stays valid for the whole run.
        const WriteFormat* format = nullptr;
        int bitDepth = 0;
        // Passed to every writer; resolveEncoding leaves it 0 for formats that have bit depths.
        int quality = 0; // the writer's quality index: Ogg Vorbis 0 to 10, else the default
    };

    // The options the format can honour, or the one-line reason it cannot.
    juce::String resolveEncoding (const Options& options, const WriteFormat& format, Encoding& encoding)
    {
        encoding.format = &format;
        // An empty bitDepths means Ogg Vorbis. --bit-depth is refused, the writer still gets 32,
        // and the quality comes from --quality or defaultOggQuality. A negative options.quality
        // counts as not given.
        if (format.bitDepths.empty())
        {
            if (options.bitDepth != 0)
                return juce::String (format.name) + " has no bit depth: give --quality 0 to 10 instead of --bit-depth.";
            encoding.bitDepth = 32;
            encoding.quality = options.quality >= 0 ? options.quality : defaultOggQuality;
            return {};
        }

        // For formats with bit depths it is the other way round: --quality is refused.
        if (options.quality >= 0)
            return "--quality applies to Ogg Vorbis only, not to " + juce::String (format.name) + ".";
        // A bitDepth of 0 means --bit-depth was absent, so the format's default is used. For
        // example, --bit-depth 32f with an .aiff output fails with "AIFF takes --bit-depth 16 or
        // 24, not 32f."
        encoding.bitDepth = options.bitDepth != 0 ? options.bitDepth : format.defaultBitDepth;
        if (std::find (format.bitDepths.begin(), format.bitDepths.end(), encoding.bitDepth) == format.bitDepths.end())
        {
            juce::StringArray depths;
            for (auto bits : format.bitDepths)
                depths.add (depthText (bits));
            return juce::String (format.name) + " takes --bit-depth " + joinedChoices (depths) + ", not "
                   + depthText (encoding.bitDepth) + ".";
        }
        return {};
    }

    juce::String knownExtensions()
    {
        // Each format's first extension, giving ".wav, .aiff, .flac or .ogg" for the
        // unknown-extension error.
        juce::StringArray names;
        for (const auto& format : writeFormats())
            names.add (format.extensions.front());
        return joinedChoices (names);
    }

    // The factory preset, the preset file and each setting, in that order, as a host would
    // before playback.
    juce::String configure (VandrelAudioProcessor& processor, const Options& options)
    {
        // Stops at the first error and returns it, leaving the later steps unapplied. Since the
        // settings run last, a --set wins over both presets for the parameter it names.
        if (options.preset.isNotEmpty())
            if (const auto error = applyPreset (processor, options.preset); error.isNotEmpty())
                return error;

        // A default-constructed File means --preset-file was not given; the loader's errors get
        // the file's full path in front.
        if (options.presetFile != juce::File())
            if (const auto error = presetFiles::load (processor.parameters, options.presetFile); error.isNotEmpty())
                return options.presetFile.getFullPathName() + ": " + error;

        for (const auto& setting : options.settings)
            if (const auto error = applySetting (processor, setting); error.isNotEmpty())
                return error;
        return {};
    }

    // JUCE's FLAC reader takes a broken header at its word and plays damaged or missing frames
    // as silence. libFLAC's own decoder, checking every frame and the stream's MD5 signature,
    // tells whether the file is whole.
    bool isWholeFlacFile (const juce::File& file)
    {
        // Filled in by the callbacks through the client-data pointer, which is &check.
        struct Check
        {
            bool streamInfo = false, damaged = false;
            FLAC__uint64 total = 0, decoded = 0;
        } check;

        auto* decoder = FLAC__stream_decoder_new();
        // A decoder that cannot be made counts as not whole, so the input is refused rather than
        // read unchecked.
        if (decoder == nullptr)
            return false;
        // MD5 checking must be switched on before init; its outcome is known only when finish
        // runs.
        FLAC__stream_decoder_set_md5_checking (decoder, true);
        // The lambdas capture nothing, so they convert to the plain C function pointers libFLAC
        // takes; each gets the Check back from its void* argument.
        const auto status = FLAC__stream_decoder_init_file (
            decoder, file.getFullPathName().toRawUTF8(),
            [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data) {
                // Adds up decoded samples per channel, frame by frame, to compare with the total
                // the stream declares.
                static_cast<Check*> (data)->decoded += frame->header.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            },
            [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
                if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
                {
                    static_cast<Check*> (data)->streamInfo = true;
                    // total_samples is 0 when the stream does not state its length, and the final
                    // test then skips the count comparison.
                    static_cast<Check*> (data)->total = metadata->data.stream_info.total_samples;
                }
            },
            [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) { static_cast<Check*> (data)->damaged = true; },
            &check);

        // Decoding runs only when init succeeded; process_until_end_of_stream returns false on a
        // fatal error.
        bool whole = status == FLAC__STREAM_DECODER_INIT_STATUS_OK && FLAC__stream_decoder_process_until_end_of_stream (decoder);
        // finish is called first in the expression, so short-circuiting never skips it, even after
        // a failed decode.
        whole = FLAC__stream_decoder_finish (decoder) && whole; // false when the MD5 signature does not match
        FLAC__stream_decoder_delete (decoder);
        // A file is whole only if decoding and the MD5 check passed, STREAMINFO was seen and no
        // error callback fired. The decoded count must also match any declared total: a stream
        // declaring 441000 samples that yields 220500 is refused.
        return whole && check.streamInfo && ! check.damaged && (check.total == 0 || check.decoded == check.total);
    }

    struct FileResult
    {
        // A batch job whose configure failed already holds a failure here, and the worker then
        // skips rendering it.
        int code = success;
        juce::String message; // the error, or the summary line of what was written
    };

    // Every failure in renderFile uses the badInput default except the final write, which passes
    // writeFailed.
    FileResult failed (const juce::String& message, int code = badInput) { return { code, message }; }

    // Renders one file with a processor that is already set up. The output replaces `output`
    // only when everything succeeded. `onProgress` gets the fraction done after each block.
    FileResult renderFile (VandrelAudioProcessor& processor, const juce::File& input, const juce::File& output,
                           const Encoding& encoding, const Options& options, const std::function<void (double)>& onProgress)
    {
        if (! input.existsAsFile())
            return failed ("Input file not found: " + input.getFullPathName());

        // A fresh format manager per call, so concurrent batch workers share none.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // A FLAC input is therefore decoded in full twice: once by libFLAC to check it, then by
        // JUCE to render it.
        if (input.hasFileExtension ("flac") && ! isWholeFlacFile (input))
            return failed ("Cannot read " + input.getFullPathName() + ": a damaged or incomplete FLAC file.");
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
        // A sample rate of zero or less would make the tail length and the reported seconds
        // meaningless, so such a reader is refused.
        if (reader == nullptr || reader->sampleRate <= 0.0)
            return failed ("Cannot read " + input.getFullPathName() + ": not a readable WAV, AIFF, FLAC, Ogg Vorbis or MP3 file.");

        const auto channels = (int) reader->numChannels;
        if (channels < 1 || channels > 2)
            return failed (input.getFileName() + " has " + juce::String (channels)
                           + " channels; only mono and stereo files can be rendered.");
        // Checked before anything is written, so the input is untouched when the same path is
        // given twice.
        if (output == input)
            return failed ("The output would overwrite the input.");

        // Input and output buses use the same set, so one buffer of `channels` channels serves
        // both the read and the write.
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! processor.setBusesLayout (layout))
            return failed ("The processor refused a " + set.getDescription() + " layout.");

        // Written to a temporary file beside the target, which replaces it only on success. Its
        // name comes from JUCE's one shared random generator, which workers must not use at once.
        static std::mutex namingLock;
        const auto temporary = [&output] {
            const std::lock_guard lock (namingLock);
            // If this function returns early, the TemporaryFile's destructor removes the partial
            // file and the target is left as it was.
            return std::make_unique<juce::TemporaryFile> (output);
        }();
        std::unique_ptr<juce::AudioFormatWriter> writer;
        {
            // The stream stays owned by this block until the writer has been created successfully.
            auto stream = temporary->getFile().createOutputStream();
            if (stream == nullptr)
                return failed ("Cannot write " + output.getFullPathName() + ".");
            const auto format = makeAudioFormat (*encoding.format);
            writer.reset (format->createWriterFor (stream.get(), reader->sampleRate, (unsigned int) channels,
                                                   encoding.bitDepth, {}, encoding.quality));
            if (writer == nullptr)
                return failed ("Cannot write " + juce::String (encoding.format->bitDepths.empty() ? "an" : "a " + depthText (encoding.bitDepth) + "-bit")
                               + " " + encoding.format->name + " file at " + juce::String (reader->sampleRate) + " Hz.");
            stream.release(); // the writer owns it now
        }

        const auto sampleRate = reader->sampleRate;
        // Non-realtime mode and the rate are set before prepareToPlay. The block size passed is
        // the largest processBlock will ever get, since the last block can only be shorter.
        processor.setNonRealtime (true);
        processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
        processor.prepareToPlay (sampleRate, options.blockSize);

        const auto inputLength = reader->lengthInSamples;
        // The tail is rounded to the nearest sample: 2.5 s at 44100 Hz adds 110250 samples of
        // silence after the input.
        const auto tailLength = (juce::int64) std::llround (options.tailSeconds * sampleRate);
        // With --compensate-latency the render runs skip samples longer and drops the first skip
        // output samples. With 256 samples of latency, a 1000-sample input and no tail, 1256
        // samples are processed and 1000 are written.
        const auto skip = options.compensateLatency ? (juce::int64) processor.getLatencySamples() : 0;
        const auto total = inputLength + tailLength + skip;

        // Allocated once at full size; the last, shorter block resizes it with avoidReallocating
        // set, so no new memory is taken.
        juce::AudioBuffer<float> buffer (channels, options.blockSize);
        // Stays empty: the processor never receives MIDI.
        juce::MidiBuffer midi;
        float peak = 0.0f;
        bool written = true;
        const auto started = std::chrono::steady_clock::now();

        for (juce::int64 position = 0; position < total && written; position += options.blockSize)
        {
            // The last block is shorter: 1256 samples in blocks of 512 run as 512, 512 and 232.
            const auto n = (int) std::min<juce::int64> (options.blockSize, total - position);
            buffer.setSize (channels, n, false, false, true);
            // Cleared first, so whatever lies past the end of the input, including the whole tail,
            // enters the processor as silence.
            buffer.clear();
            if (position < inputLength)
                reader->read (&buffer, 0, (int) std::min<juce::int64> (n, inputLength - position), position, true, true);

            processor.processBlock (buffer, midi);

            // first is where this block's kept samples begin, skip - position clamped to 0..n.
            // With skip 600 and blocks of 512, block one writes nothing (first = 512) and block
            // two starts at 88.
            const auto first = (int) juce::jlimit<juce::int64> (0, n, skip - position);
            // The peak covers only the samples written, so dropped latency samples do not count.
            for (int ch = 0; ch < channels; ++ch)
                peak = std::max (peak, buffer.getMagnitude (ch, first, n - first));
            if (n > first)
                written = writer->writeFromAudioSampleBuffer (buffer, first, n - first);

            // Reported after each block; the last block reports exactly 1.
            onProgress ((double) (position + n) / (double) total);
        }

        // This must happen before the temporary replaces the target, so the file that lands there
        // is complete.
        writer.reset(); // finishes the header
        processor.releaseResources();

        // On failure the target keeps its old contents.
        if (! written || ! temporary->overwriteTargetFileWithTemporary())
            return failed ("Writing " + output.getFullPathName() + " failed.", writeFailed);

        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        // Seconds written: the input plus the tail, without the dropped latency.
        const auto audioSeconds = (double) (total - skip) / sampleRate;
        // The peak is shown with two decimals and a floor of -1000 dB, so a peak of 0.5 gives
        // "-6.02 dBFS"; an all-silent render reads "-inf dBFS".
        const auto peakText = peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak, -1000.0f), 2) + " dBFS"
                                          : juce::String ("-inf dBFS");
        return { success, juce::String::formatted ("%s: %.2f s of %s audio at %g Hz in %.2f s (%.1fx realtime), peak %s",
                                                   output.getFileName().toRawUTF8(), audioSeconds, channels == 1 ? "mono" : "stereo",
                                                   sampleRate, seconds, seconds > 0.0 ? audioSeconds / seconds : 0.0,
                                                   peakText.toRawUTF8()) };
    }

    // One line on the terminal, redrawn in place.
    class ProgressLine
    {
    public:
        ProgressLine (std::FILE* stream, bool shown) : err (stream), show (shown) {}

        void update (double fraction, const juce::String& suffix = {})
        {
            // The value is truncated and then clamped, so 0.999 shows 99% until the last block
            // reports 1.
            const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
            if (! show || (percent == lastPercent && suffix == lastSuffix))
                return;
            lastPercent = percent;
            lastSuffix = suffix;
            constexpr int width = 40;
            // For example, 37% fills 14 of the 40 columns (37 * 40 / 100, truncated).
            const auto filled = percent * width / 100;
            const auto line = "Rendering [" + juce::String::repeatedString ("=", filled) + juce::String::repeatedString (" ", width - filled)
                              + "] " + juce::String (percent).paddedLeft (' ', 3) + "%" + suffix;
            // Padding to the longest line drawn so far makes a shorter line fully cover the
            // previous one after the carriage return.
            std::fprintf (err, "\r%s", line.paddedRight (' ', lastLength).toRawUTF8());
            lastLength = std::max (lastLength, line.length());
            std::fflush (err);
        }

        void finish()
        {
            // Clears only if something was drawn, since lastPercent stays -1 until then, and ends
            // on "\r" so the next output starts at column 0.
            if (show && lastPercent >= 0)
            {
                std::fprintf (err, "\r%s\r", juce::String::repeatedString (" ", lastLength).toRawUTF8());
                std::fflush (err);
            }
        }

    private:
        std::FILE* err;
        bool show;
        int lastPercent = -1, lastLength = 0;
        juce::String lastSuffix;
    };

    // Prefixes the tool's name, prints to err and returns the code, so callers can write return
    // fail (...).
    int fail (std::FILE* err, const juce::String& message, int code = badInput)
    {
        std::fprintf (err, "vandrel-render: %s\n", message.toRawUTF8());
        return code;
    }

    int listPresets (std::FILE* out)
    {
        const auto& table = factoryTable();
        // One preset per line in table order: index, then the name padded to 28 columns, then the
        // category.
        for (size_t i = 0; i < table.size(); ++i)
            std::fprintf (out, "%3d  %-28s %s\n", (int) i, table[i].name, table[i].category);
        return success;
    }

    int renderSingle (const Options& options, std::FILE* out, std::FILE* err)
    {
        // An unusable extension or encoding is reported before any processor is made.
        const auto* format = formatForExtension (options.output);
        if (format == nullptr)
            return fail (err, "Cannot write " + options.output.getFileName() + ": "
                                  + (options.output.getFileExtension().isEmpty() ? juce::String ("no extension")
                                                                                : "unknown extension " + quoted (options.output.getFileExtension()))
                                  + "; give " + knownExtensions() + ".");
        Encoding encoding;
        if (const auto error = resolveEncoding (options, *format, encoding); error.isNotEmpty())
            return fail (err, error);

        VandrelAudioProcessor processor;
        if (const auto error = configure (processor, options); error.isNotEmpty())
            return fail (err, error);

        // parseArguments adds exactly one input for a single render.
        const auto& input = options.inputs.getReference (0);
        double inputSeconds = 0.0;
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            // This reader is opened only to measure the length. An unreadable file leaves 0
            // seconds, and renderFile reports the actual error.
            if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input)); reader != nullptr && reader->sampleRate > 0.0)
                inputSeconds = (double) reader->lengthInSamples / reader->sampleRate;
        }
        // Progress is shown only when stderr is a terminal, --quiet is absent and the input lasts
        // more than progressAboveSeconds.
        ProgressLine progress (err, ! options.quiet && isatty (fileno (err)) && inputSeconds > progressAboveSeconds);
        const auto result = renderFile (processor, input, options.output, encoding, options,
                                        [&progress] (double fraction) { progress.update (fraction); });
        progress.finish();
        if (result.code != success)
            return fail (err, result.message, result.code);
        std::fprintf (out, "%s\n", result.message.toRawUTF8());
        return success;
    }

    struct BatchJob
    {
        juce::File input, output;
        // Made and configured on the main thread, rendered by one worker, then moved back to the
        // main thread to be destroyed.
        std::unique_ptr<VandrelAudioProcessor> processor;
        // Written by the worker and read by the main loop without the mutex, hence atomic with
        // relaxed ordering.
        std::atomic<double> progress { 0.0 };
        // Guarded by the mutex and set once the worker is done with the job.
        bool finished = false;
        FileResult result;
    };

    // Each file gets its own processor, made and set up here on the message thread and rendered
    // on a worker; at most a few are set up ahead of the workers, so a long list stays small.
    int renderBatch (const Options& options, std::FILE* out, std::FILE* err)
    {
        // Without --format a batch writes WAV.
        const auto* format = formatForKey (options.format.isEmpty() ? juce::String ("wav") : options.format);
        if (format == nullptr)
            return fail (err, "--format takes wav, aiff, flac or ogg, not " + quoted (options.format) + ".");
        Encoding encoding;
        if (const auto error = resolveEncoding (options, *format, encoding); error.isNotEmpty())
            return fail (err, error);
        {
            // The scratch processor checks the preset, preset file and settings once, so a bad
            // option stops the batch before the folder is made or any file is rendered.
            VandrelAudioProcessor scratch;
            if (const auto error = configure (scratch, options); error.isNotEmpty())
                return fail (err, error);
        }

        const auto& folder = options.outputFolder;
        if (! folder.isDirectory() && ! folder.createDirectory())
            return fail (err, "Cannot make the output folder " + folder.getFullPathName() + ".");

        const auto count = (size_t) options.inputs.size();
        std::vector<std::unique_ptr<BatchJob>> jobs;
        std::map<juce::String, juce::File> claimed;
        for (const auto& input : options.inputs)
        {
            auto job = std::make_unique<BatchJob>();
            job->input = input;
            // The input's extension is replaced by the format's first one: with the default
            // format, song.flac becomes song.wav.
            job->output = folder.getChildFile (input.getFileNameWithoutExtension() + format->extensions.front());
            // Inputs with the same base name collide: a/take.wav and b/take.flac both map to
            // FOLDER/take.wav, so the batch stops before rendering anything.
            const auto [it, fresh] = claimed.emplace (job->output.getFullPathName(), input);
            if (! fresh)
                return fail (err, input.getFileName() + " and " + it->second.getFileName() + " would both be written to "
                                      + job->output.getFullPathName() + ".");
            jobs.push_back (std::move (job));
        }

        // --jobs if given, else one per CPU, but never more than the number of files: 3 files on 8
        // cores start 3 workers.
        const auto workerCount = (size_t) juce::jlimit (1, (int) count, options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
        std::mutex mutex;
        std::condition_variable changed;
        // ready counts jobs configured and handed over, taken counts jobs claimed by workers, and
        // finished counts jobs done. Always finished <= taken <= ready <= count, and all three are
        // guarded by mutex.
        size_t ready = 0, taken = 0, finished = 0;

        std::vector<std::thread> workers;
        for (size_t w = 0; w < workerCount; ++w)
            workers.emplace_back ([&] {
                for (;;)
                {
                    std::unique_lock lock (mutex);
                    // A worker sleeps until a configured job is waiting or every job has been
                    // taken, and the latter ends it.
                    changed.wait (lock, [&] { return taken < ready || taken == count; });
                    if (taken == count)
                        return;
                    // The index is claimed under the lock, so no two workers get the same job, and
                    // jobs are taken in list order.
                    auto& job = *jobs[taken++];
                    lock.unlock();

                    // A job whose configure failed keeps that result and is not rendered, but it
                    // still counts as finished.
                    if (job.result.code == success)
                        job.result = renderFile (*job.processor, job.input, job.output, encoding, options,
                                                 [&job] (double fraction) { job.progress.store (fraction, std::memory_order_relaxed); });
                    // Set to 1 either way, so failed jobs also count in full toward the bar.
                    job.progress.store (1.0, std::memory_order_relaxed);

                    lock.lock();
                    job.finished = true;
                    ++finished;
                    // Wakes the main loop waiting for finished to change and any worker waiting
                    // for work.
                    changed.notify_all();
                }
            });

        // Unlike a single render, a batch shows progress whatever the files' length.
        ProgressLine progress (err, ! options.quiet && isatty (fileno (err)));
        {
            std::unique_lock lock (mutex);
            while (finished < count)
            {
                // At most 2 × workerCount jobs are configured but unfinished at once: with 4
                // workers, no more than 8.
                while (ready < count && ready - finished < 2 * workerCount)
                {
                    auto& job = *jobs[ready];
                    // The lock is released while the processor is built and configured, so workers
                    // can keep claiming and finishing jobs meanwhile.
                    lock.unlock();
                    job.processor = std::make_unique<VandrelAudioProcessor>();
                    if (const auto error = configure (*job.processor, options); error.isNotEmpty())
                        job.result = failed (error);
                    lock.lock();
                    // ready rises only once the job is fully set up, so a worker never takes a
                    // half-configured processor.
                    ++ready;
                    changed.notify_all();
                }

                // Processors are destroyed where they were made.
                std::vector<std::unique_ptr<VandrelAudioProcessor>> done;
                size_t failedSoFar = 0;
                double sum = 0.0;
                // One pass under the lock collects the processors of finished jobs, sums progress
                // and counts failures.
                for (const auto& job : jobs)
                {
                    if (job->finished && job->processor != nullptr)
                        done.push_back (std::move (job->processor));
                    sum += job->progress.load (std::memory_order_relaxed);
                    failedSoFar += job->finished && job->result.code != success ? 1u : 0u;
                }
                const auto finishedSoFar = finished;
                lock.unlock();
                // The collected processors are destroyed after unlocking, so workers are not held
                // up by it.
                done.clear();
                progress.update (sum / (double) count,
                                 "  " + juce::String (finishedSoFar) + " of " + juce::String (count) + " files done"
                                     + (failedSoFar > 0 ? ", " + juce::String (failedSoFar) + " failed" : juce::String()));
                lock.lock();
                // Wakes when another job finishes or after 100 ms, whichever comes first, so the
                // bar is redrawn about ten times a second while work goes on.
                changed.wait_for (lock, std::chrono::milliseconds (100), [&] { return finished != finishedSoFar; });
            }
        }
        for (auto& worker : workers)
            worker.join();
        progress.finish();

        int code = success;
        size_t written = 0;
        for (auto& job : jobs)
        {
            // Processors of jobs that finished after the last scan are destroyed here, still on
            // this thread.
            job->processor.reset();
            // Results are reported in input order, not finishing order; successes go to out and
            // failures to err.
            if (job->result.code == success)
            {
                ++written;
                std::fprintf (out, "%s\n", job->result.message.toRawUTF8());
            }
            else
            {
                // The code ends as the largest of success and every failed job's code.
                code = std::max (code, job->result.code);
                std::fprintf (err, "vandrel-render: %s failed: %s\n", job->input.getFileName().toRawUTF8(), job->result.message.toRawUTF8());
            }
        }
        // For example, "3 of 4 files written to /out, 1 failed."
        std::fprintf (out, "%d of %d files written to %s%s\n", (int) written, (int) count, folder.getFullPathName().toRawUTF8(),
                      written == count ? "." : juce::String (", " + juce::String ((int) (count - written)) + " failed.").toRawUTF8());
        std::fflush (out);
        return code;
    }
} // namespace

juce::String usage()
{
    return "usage: vandrel-render INPUT OUTPUT [options]\n"
           "       vandrel-render -o FOLDER [--format wav|aiff|flac|ogg] [--jobs N] [options] INPUT...\n"
           "       vandrel-render --list-presets\n"
           "options: [--preset NAME|INDEX] [--preset-file FILE] [--set ID=VALUE]... [--block-size N]\n"
           "         [--tail SECONDS] [--compensate-latency] [--bit-depth 16|24|32f] [--quality 0..10] [--quiet]\n"
           "Runs Vandrel over WAV, AIFF, FLAC, Ogg Vorbis or MP3 files. OUTPUT's extension (.wav, .aiff,\n"
           ".flac, .ogg) picks the format written; a batch writes each INPUT into FOLDER under its own\n"
           "name with the --format's extension (wav by default), --jobs files at once (one per core by\n"
           "default). --bit-depth: WAV 16, 24 or 32f (default), AIFF and FLAC 16 or 24 (default);\n"
           "Ogg Vorbis takes --quality 0 to 10 (default 6) instead. The factory preset, the preset\n"
           "file and each --set (plain values in the parameter's units) apply in that order.\n";
}

// Options may come in any order, with positional arguments gathered aside; paths are resolved
// against the current folder as they are read. Returns the first error, or an empty string.
juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray positional;
    bool formatGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Consumes the next argument by advancing i. At the end of the list it returns false and
        // leaves value empty.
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
        else if (arg == "--list-presets")
            options.listPresets = true;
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
            // The text is checked only later, by applySetting, once a processor exists.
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
            // Fractions are allowed, for example --tail 2.5, within 0 to maxTailSeconds.
            if (! needsValue (value) || ! parseNumber (value, options.tailSeconds) || options.tailSeconds < 0.0
                || options.tailSeconds > maxTailSeconds)
                return "--tail takes seconds from 0 to " + juce::String ((int) maxTailSeconds) + ".";
        }
        else if (arg == "--bit-depth")
        {
            // A missing value leaves value empty, which falls to the error below; "32" is accepted
            // as well as "32f".
            needsValue (value);
            if (value == "16" || value == "24")
                options.bitDepth = value.getIntValue();
            else if (value == "32f" || value == "32")
                options.bitDepth = 32;
            else
                return "--bit-depth takes 16, 24 or 32f.";
        }
        else if (arg == "--quality")
        {
            if (! needsValue (value) || ! parseWholeNumber (value, 0, 10, options.quality))
                return "--quality takes a whole number from 0 to 10.";
        }
        else if (arg == "-o" || arg == "--output-folder")
        {
            if (! needsValue (value) || value.isEmpty())
                return arg + " needs a folder.";
            options.outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--format")
        {
            if (! needsValue (value) || value.isEmpty())
                return "--format takes wav, aiff, flac or ogg.";
            options.format = value;
            formatGiven = true;
        }
        else if (arg == "--jobs" || arg == "-j")
        {
            if (! needsValue (value) || ! parseWholeNumber (value, 1, maxJobs, options.jobs))
                return arg + " takes a whole number from 1 to " + juce::String (maxJobs) + ".";
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
            return "Unknown option " + arg + ".";
        else
            positional.add (arg);
    }

    // Help and the preset list need no files, so the positional arguments are not checked.
    if (options.help || options.listPresets)
        return {};

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (options.isBatch())
    {
        // In a batch every positional argument is an input file.
        if (positional.isEmpty())
            return "Give the INPUT files to render into " + options.outputFolder.getFullPathName() + ".";
        for (const auto& name : positional)
            options.inputs.add (cwd.getChildFile (name));
        return {};
    }

    // A single render takes its format from OUTPUT's extension, so --format is refused here.
    if (formatGiven)
        return "--format is for a batch (-o FOLDER); a single OUTPUT takes its format from its extension.";
    // Exactly INPUT and OUTPUT: one file asks for both, and three or more suggest a batch.
    if (positional.size() != 2)
        return positional.size() < 2 ? "Give an INPUT and an OUTPUT file (--help for usage)."
                                     : "Too many files: " + positional.joinIntoString (" ") + " (a batch takes -o FOLDER).";

    options.inputs.add (cwd.getChildFile (positional[0]));
    options.output = cwd.getChildFile (positional[1]);
    return {};
}

int run (const juce::StringArray& args, std::FILE* out, std::FILE* err)
{
    Options options;
    if (const auto error = parseArguments (args, options); error.isNotEmpty())
        return fail (err, error);
    // --help is checked before --list-presets, so it wins when both are given.
    if (options.help)
    {
        std::fputs (usage().toRawUTF8(), out);
        return success;
    }
    if (options.listPresets)
        return listPresets (out);
    return options.isBatch() ? renderBatch (options, out, err) : renderSingle (options, out, err);
}
} // namespace vnd::render
