/*
 * Builds the factory preset list once, on the first call to factoryTable, and returns a const
 * reference to that same vector on every call. buildTable writes Init straight from the parameter
 * defaults, then appends each other preset through the local add helper, which copies the voice
 * rows into the preset and stamps one shared level onto them. The order of these calls is the menu
 * order and so the preset index, and categories are grouped only by that order. Each voice row
 * fills a FactoryVoice in field order, leaving level for add to set.
 */
#include "FactoryPresets.h"

#include "Parameters.h"

#include <initializer_list>

namespace vnd
{
namespace
{
    // Returns the whole table by value; factoryTable calls it to initialise its static.
    std::vector<FactoryPreset> buildTable()
    {
        // One-letter aliases for the engine types keep each voice row on one line.
        constexpr auto B = EngineType::BBD;
        constexpr auto G = EngineType::Granular;
        constexpr auto T = EngineType::Tape;
        constexpr auto S = EngineType::Spectral;

        std::vector<FactoryPreset> table;
        // Exactly the Init entry plus the 49 add calls below, 50 in all; another preset only makes
        // the vector reallocate during this one build.
        table.reserve (50);

        // Every voice of a preset shares one level, so it is given once per preset.
        const auto add = [&table] (const char* category, const char* name, float mix, float width, float output,
                                   float level, std::initializer_list<FactoryVoice> voices)
        {
            // The initializer_list is copied into the preset's vector here, so the loop below
            // edits the stored voices, not the temporary rows. Each row's level starts at
            // FactoryVoice's -9 dB default and is then overwritten: in Vocal Sheen both voices end
            // at -10 dB.
            FactoryPreset preset { category, name, mix, width, output, voices };
            for (auto& voice : preset.voices)
                voice.level = level;
            // Moved in so the voice vector is not copied a second time.
            table.push_back (std::move (preset));
        };

        // Voices: engine, pan, delay ms, depth ms, rate Hz, feedback, formant st, character.
        // Init is the parameters' defaults: the first four voices and the global settings.
        table.push_back ({ "Basics", "Init", 0.5f, 1.0f, 0.0f,
                           { FactoryVoice::of (defaultVoiceParams (0)), FactoryVoice::of (defaultVoiceParams (1)),
                             FactoryVoice::of (defaultVoiceParams (2)), FactoryVoice::of (defaultVoiceParams (3)) } });
        // Init, above, keeps the levels defaultVoiceParams gives its voices, since it does not
        // pass through add. From here on each preset sits at the index after the one before,
        // starting at 1 with Vocal Sheen, and each row reads engine, pan, delay, depth, rate,
        // feedback, formant, character.
        add ("Vocals", "Vocal Sheen", 0.22f, 1.25f, 0.0f, -10.0f,
             { { G, -0.55f, 14.0f, 1.2f, 0.17f, 0.0f, -0.35f, 0.42f },
               { G, 0.55f, 17.5f, 1.45f, 0.23f, 0.0f, 0.35f, 0.46f } });
        add ("Vocals", "Vocal Double", 0.3f, 1.35f, 0.0f, -9.0f,
             { { B, -0.62f, 22.0f, 0.85f, 0.11f, 0.04f, -0.5f, 0.35f },
               { B, 0.62f, 27.0f, 1.05f, 0.15f, 0.04f, 0.5f, 0.4f } });
        // Granular voices take the outer pans ±0.75 and BBD voices the inner ±0.28; each formant
        // has the sign of its pan.
        add ("Vocals", "Lead Vocal Wide", 0.28f, 1.5f, 0.0f, -11.0f,
             { { G, -0.75f, 13.0f, 1.1f, 0.13f, 0.0f, -0.6f, 0.4f },
               { B, -0.28f, 19.0f, 1.6f, 0.21f, 0.05f, -0.2f, 0.45f },
               { B, 0.28f, 24.0f, 1.8f, 0.29f, 0.05f, 0.2f, 0.45f },
               { G, 0.75f, 30.0f, 1.3f, 0.36f, 0.0f, 0.6f, 0.4f } });
        // Six voices in the mirrored engine order G, B, T, T, B, G, with delays rising from 12 to
        // 41 ms and formants spreading to ±3 semitones; output is trimmed by 1 dB.
        add ("Vocals", "Backing Stack", 0.45f, 1.7f, -1.0f, -12.0f,
             { { G, -0.9f, 12.0f, 1.6f, 0.15f, 0.0f, -3.0f, 0.38f },
               { B, -0.55f, 18.0f, 2.1f, 0.24f, 0.06f, -1.5f, 0.44f },
               { T, -0.2f, 24.0f, 2.4f, 0.33f, 0.08f, -0.5f, 0.55f },
               { T, 0.2f, 29.0f, 2.6f, 0.41f, 0.08f, 0.5f, 0.55f },
               { B, 0.55f, 35.0f, 2.2f, 0.52f, 0.06f, 1.5f, 0.44f },
               { G, 0.9f, 41.0f, 1.7f, 0.63f, 0.0f, 3.0f, 0.38f } });
        add ("Vocals", "Intimate Vocal", 0.18f, 1.1f, 0.0f, -10.0f,
             { { T, -0.35f, 11.0f, 0.6f, 0.07f, 0.05f, -0.25f, 0.48f },
               { T, 0.35f, 13.5f, 0.75f, 0.1f, 0.05f, 0.25f, 0.52f } });
        add ("Vocals", "Airy Whisper", 0.25f, 1.4f, 0.0f, -11.0f,
             { { S, -0.6f, 26.0f, 1.4f, 0.12f, 0.1f, -1.0f, 0.55f },
               { S, 0.6f, 31.0f, 1.7f, 0.19f, 0.1f, 1.0f, 0.6f } });
        add ("Vocals", "Vocal Halo", 0.32f, 1.5f, 0.0f, -12.0f,
             { { S, -0.7f, 28.0f, 2.0f, 0.14f, 0.18f, -1.2f, 0.68f },
               { G, 0.0f, 20.0f, 1.3f, 0.22f, 0.0f, 0.0f, 0.5f },
               { S, 0.7f, 34.0f, 2.3f, 0.31f, 0.18f, 1.2f, 0.68f } });
        add ("Guitars", "Clean Chorus", 0.42f, 1.3f, 0.0f, -9.0f,
             { { B, -0.7f, 16.0f, 2.6f, 0.28f, 0.1f, -0.3f, 0.45f },
               { B, 0.7f, 21.0f, 3.0f, 0.36f, 0.1f, 0.3f, 0.5f } });
        // Four BBD voices sharing feedback 0.14, with delays spaced 5 ms from 13 to 28 ms and
        // rates rising from 0.31 to 0.69 Hz.
        add ("Guitars", "Eighties Rack", 0.5f, 1.6f, 0.0f, -11.0f,
             { { B, -0.85f, 13.0f, 3.4f, 0.31f, 0.14f, -0.8f, 0.55f },
               { B, -0.3f, 18.0f, 3.8f, 0.44f, 0.14f, -0.25f, 0.58f },
               { B, 0.3f, 23.0f, 4.1f, 0.57f, 0.14f, 0.25f, 0.58f },
               { B, 0.85f, 28.0f, 4.4f, 0.69f, 0.14f, 0.8f, 0.62f } });
        // Rates of 0.92 and 1.13 Hz, above every other guitar preset.
        add ("Guitars", "Rotary Shimmer", 0.45f, 1.45f, 0.0f, -10.0f,
             { { T, -0.65f, 15.0f, 3.6f, 0.92f, 0.12f, -0.4f, 0.62f },
               { B, 0.65f, 19.0f, 3.2f, 1.13f, 0.12f, 0.4f, 0.52f } });
        add ("Guitars", "Jangle Twelve String", 0.38f, 1.5f, 0.0f, -11.0f,
             { { G, -0.8f, 12.0f, 2.2f, 0.19f, 0.0f, -1.5f, 0.34f },
               { G, -0.25f, 16.0f, 2.6f, 0.27f, 0.0f, -0.5f, 0.38f },
               { G, 0.25f, 20.0f, 2.9f, 0.35f, 0.0f, 0.5f, 0.38f },
               { G, 0.8f, 24.0f, 3.3f, 0.46f, 0.0f, 1.5f, 0.34f } });
        add ("Guitars", "Amp Room Thicken", 0.3f, 1.15f, 0.0f, -9.0f,
             { { T, -0.4f, 10.0f, 1.2f, 0.13f, 0.14f, -0.3f, 0.75f },
               { T, 0.4f, 14.0f, 1.5f, 0.18f, 0.14f, 0.3f, 0.8f } });
        // Pans -0.7, 0.1 and 0.75 are not mirrored about centre, and the spectral voices carry
        // feedback 0.35 against the granular voice's 0.2.
        add ("Guitars", "Ambient Bloom", 0.55f, 1.7f, -1.0f, -12.0f,
             { { S, -0.7f, 42.0f, 3.0f, 0.09f, 0.35f, -1.0f, 0.7f },
               { G, 0.1f, 30.0f, 2.2f, 0.16f, 0.2f, 0.6f, 0.55f },
               { S, 0.75f, 56.0f, 3.6f, 0.13f, 0.35f, 1.4f, 0.74f } });
        add ("Guitars", "Dirty Analog Swirl", 0.48f, 1.4f, -1.0f, -11.0f,
             { { B, -0.75f, 17.0f, 3.0f, 0.26f, 0.3f, -0.7f, 0.85f },
               { B, 0.1f, 22.0f, 3.4f, 0.38f, 0.3f, 0.2f, 0.88f },
               { B, 0.8f, 27.0f, 3.8f, 0.49f, 0.3f, 0.9f, 0.92f } });
        add ("Keys & Synth", "Electric Piano", 0.35f, 1.3f, 0.0f, -9.0f,
             { { T, -0.55f, 15.0f, 1.8f, 0.21f, 0.08f, -0.4f, 0.55f },
               { T, 0.55f, 19.0f, 2.1f, 0.29f, 0.08f, 0.4f, 0.6f } });
        add ("Keys & Synth", "Rhodes Wide", 0.4f, 1.6f, 0.0f, -11.0f,
             { { T, -0.85f, 13.0f, 2.2f, 0.18f, 0.1f, -0.9f, 0.58f },
               { B, -0.3f, 18.0f, 2.6f, 0.26f, 0.1f, -0.3f, 0.48f },
               { B, 0.3f, 23.0f, 2.9f, 0.35f, 0.1f, 0.3f, 0.48f },
               { T, 0.85f, 28.0f, 3.2f, 0.44f, 0.1f, 0.9f, 0.58f } });
        add ("Keys & Synth", "Poly Ensemble", 0.5f, 1.8f, -1.0f, -13.0f,
             { { B, -0.92f, 11.0f, 2.6f, 0.14f, 0.08f, -2.0f, 0.45f },
               { G, -0.62f, 15.0f, 2.2f, 0.22f, 0.0f, -1.2f, 0.4f },
               { T, -0.28f, 19.0f, 3.0f, 0.31f, 0.1f, -0.4f, 0.55f },
               { T, 0.28f, 24.0f, 3.3f, 0.42f, 0.1f, 0.4f, 0.55f },
               { G, 0.62f, 29.0f, 2.4f, 0.53f, 0.0f, 1.2f, 0.4f },
               { B, 0.92f, 34.0f, 2.8f, 0.66f, 0.08f, 2.0f, 0.45f } });
        // Two hard-panned BBD voices identical but for rate: 0.51 and 0.53 Hz differ by 0.02 Hz,
        // so their relative phase repeats every 1 / 0.02 = 50 s.
        add ("Keys & Synth", "Juno Chorus I", 0.5f, 1.4f, 0.0f, -9.0f,
             { { B, -1.0f, 12.0f, 2.2f, 0.51f, 0.0f, 0.0f, 0.4f },
               { B, 1.0f, 12.0f, 2.2f, 0.53f, 0.0f, 0.0f, 0.4f } });
        add ("Keys & Synth", "Juno Chorus II", 0.55f, 1.5f, 0.0f, -9.0f,
             { { B, -1.0f, 11.0f, 3.6f, 0.81f, 0.0f, 0.0f, 0.45f },
               { B, 1.0f, 11.0f, 3.6f, 0.85f, 0.0f, 0.0f, 0.45f } });
        add ("Keys & Synth", "Organ Swirl", 0.45f, 1.45f, 0.0f, -10.0f,
             { { T, -0.7f, 14.0f, 4.2f, 1.37f, 0.1f, -0.5f, 0.66f },
               { T, 0.7f, 18.0f, 4.6f, 1.61f, 0.1f, 0.5f, 0.7f } });
        add ("Keys & Synth", "Bell Detune", 0.3f, 1.35f, 0.0f, -11.0f,
             { { G, -0.7f, 13.0f, 0.9f, 0.11f, 0.0f, -1.8f, 0.28f },
               { G, 0.05f, 18.0f, 1.2f, 0.17f, 0.0f, 0.0f, 0.34f },
               { G, 0.75f, 23.0f, 1.5f, 0.24f, 0.0f, 1.8f, 0.4f } });
        // Six voices in the engine order B, T, B, B, T, B, with delays from 16 to 48 ms, all at
        // feedback 0.12; output is -2 dB and level -13 dB.
        add ("Keys & Synth", "Analog Strings", 0.6f, 1.9f, -2.0f, -13.0f,
             { { B, -0.95f, 16.0f, 3.2f, 0.12f, 0.12f, -2.5f, 0.52f },
               { T, -0.6f, 22.0f, 3.6f, 0.19f, 0.12f, -1.3f, 0.62f },
               { B, -0.22f, 28.0f, 4.0f, 0.27f, 0.12f, -0.4f, 0.52f },
               { B, 0.22f, 34.0f, 4.2f, 0.36f, 0.12f, 0.4f, 0.52f },
               { T, 0.6f, 41.0f, 4.6f, 0.47f, 0.12f, 1.3f, 0.62f },
               { B, 0.95f, 48.0f, 5.0f, 0.59f, 0.12f, 2.5f, 0.52f } });
        // Width 0.55 is the narrowest in the table; the bass presets all keep width at 1.0 or
        // below.
        add ("Bass", "Bass Thicken", 0.18f, 0.55f, 0.0f, -9.0f,
             { { B, -0.45f, 8.0f, 0.45f, 0.09f, 0.0f, -0.2f, 0.3f },
               { B, 0.45f, 10.5f, 0.55f, 0.13f, 0.0f, 0.2f, 0.34f } });
        // Both tape voices have formant 0 and feedback 0.
        add ("Bass", "Sub Safe Width", 0.15f, 0.8f, 0.0f, -10.0f,
             { { T, -0.55f, 9.0f, 0.35f, 0.06f, 0.0f, 0.0f, 0.4f },
               { T, 0.55f, 12.0f, 0.45f, 0.09f, 0.0f, 0.0f, 0.44f } });
        add ("Bass", "Synth Bass Motion", 0.25f, 0.9f, 0.0f, -9.0f,
             { { T, -0.5f, 11.0f, 1.4f, 0.37f, 0.05f, -0.3f, 0.52f },
               { B, 0.5f, 15.0f, 1.7f, 0.48f, 0.05f, 0.3f, 0.46f } });
        add ("Bass", "Bass Chorus Classic", 0.3f, 1.0f, 0.0f, -9.0f,
             { { B, -0.6f, 13.0f, 1.8f, 0.22f, 0.06f, -0.4f, 0.42f },
               { B, 0.6f, 17.0f, 2.1f, 0.31f, 0.06f, 0.4f, 0.46f } });
        // Mix 0.14 and delays of 6 and 9 ms; feedback and formant are 0 on both voices.
        add ("Drums", "Drum Bus Glue", 0.14f, 1.2f, 0.0f, -9.0f,
             { { T, -0.4f, 6.0f, 0.35f, 0.11f, 0.0f, 0.0f, 0.55f },
               { T, 0.4f, 9.0f, 0.45f, 0.16f, 0.0f, 0.0f, 0.6f } });
        add ("Drums", "Room Widener", 0.2f, 1.6f, 0.0f, -11.0f,
             { { B, -0.85f, 5.0f, 0.3f, 0.08f, 0.0f, -0.5f, 0.35f },
               { B, -0.35f, 8.0f, 0.4f, 0.12f, 0.0f, -0.2f, 0.35f },
               { B, 0.35f, 11.0f, 0.5f, 0.17f, 0.0f, 0.2f, 0.35f },
               { B, 0.85f, 14.0f, 0.6f, 0.23f, 0.0f, 0.5f, 0.35f } });
        // All granular, with rates rising in steps of 0.18 Hz from 0.43 to 0.97 Hz and characters
        // in steps of 0.06 from 0.24 to 0.42.
        add ("Drums", "Percussion Scatter", 0.3f, 1.7f, 0.0f, -12.0f,
             { { G, -0.9f, 9.0f, 1.2f, 0.43f, 0.0f, -2.0f, 0.24f },
               { G, -0.35f, 14.0f, 1.5f, 0.61f, 0.0f, -0.7f, 0.3f },
               { G, 0.35f, 19.0f, 1.8f, 0.79f, 0.0f, 0.7f, 0.36f },
               { G, 0.9f, 25.0f, 2.1f, 0.97f, 0.0f, 2.0f, 0.42f } });
        add ("Drums", "Snare Spread", 0.18f, 1.5f, 0.0f, -10.0f,
             { { B, -0.75f, 5.0f, 0.6f, 0.14f, 0.0f, -0.6f, 0.4f },
               { B, 0.75f, 7.5f, 0.8f, 0.21f, 0.0f, 0.6f, 0.45f } });
        add ("Pads & Textures", "Wide Ensemble", 0.52f, 1.35f, 0.0f, -9.0f,
             { { B, -0.78f, 15.0f, 2.6f, 0.24f, 0.08f, -2.0f, 0.56f },
               { G, -0.28f, 22.0f, 3.8f, 0.37f, 0.08f, 2.0f, 0.61f },
               { T, 0.28f, 27.0f, 4.2f, 0.51f, 0.08f, -0.8f, 0.68f },
               { S, 0.78f, 31.0f, 2.8f, 0.31f, 0.08f, 0.0f, 0.48f } });
        // Spectral and granular voices alternate; across the six rows pans step 0.36 from -0.9,
        // delays 4 ms from 18, depths 0.5 ms from 2.4, rates 0.08 Hz from 0.17 and formants 1.2
        // semitones from -3.
        add ("Pads & Textures", "Spectral Cloud", 0.68f, 1.55f, -1.0f, -11.0f,
             { { S, -0.9f, 18.0f, 2.4f, 0.17f, 0.14f, -3.0f, 0.76f },
               { G, -0.54f, 22.0f, 2.9f, 0.25f, 0.08f, -1.8f, 0.72f },
               { S, -0.18f, 26.0f, 3.4f, 0.33f, 0.14f, -0.6f, 0.76f },
               { G, 0.18f, 30.0f, 3.9f, 0.41f, 0.08f, 0.6f, 0.72f },
               { S, 0.54f, 34.0f, 4.4f, 0.49f, 0.14f, 1.8f, 0.76f },
               { G, 0.9f, 38.0f, 4.9f, 0.57f, 0.08f, 3.0f, 0.72f } });
        // Four spectral voices at feedback 0.5, with characters rising 0.9, 0.92, 0.94, 0.96 and
        // rates under 0.2 Hz.
        add ("Pads & Textures", "Frozen Sky", 0.7f, 1.8f, -2.0f, -13.0f,
             { { S, -0.85f, 34.0f, 2.0f, 0.06f, 0.5f, -1.5f, 0.9f },
               { S, -0.25f, 45.0f, 2.6f, 0.09f, 0.5f, -0.5f, 0.92f },
               { S, 0.25f, 56.0f, 3.2f, 0.13f, 0.5f, 0.5f, 0.94f },
               { S, 0.85f, 68.0f, 3.8f, 0.17f, 0.5f, 1.5f, 0.96f } });
        add ("Pads & Textures", "Slow Drift", 0.55f, 1.6f, 0.0f, -11.0f,
             { { T, -0.7f, 26.0f, 6.0f, 0.04f, 0.15f, -1.0f, 0.7f },
               { T, 0.15f, 38.0f, 7.0f, 0.06f, 0.15f, 0.3f, 0.76f },
               { T, 0.8f, 51.0f, 8.0f, 0.09f, 0.15f, 1.2f, 0.82f } });
        add ("Pads & Textures", "Glass Pad", 0.6f, 1.75f, -1.0f, -12.0f,
             { { S, -0.8f, 24.0f, 2.2f, 0.11f, 0.22f, -2.2f, 0.62f },
               { G, -0.2f, 33.0f, 1.8f, 0.18f, 0.06f, -0.6f, 0.44f },
               { G, 0.2f, 41.0f, 2.1f, 0.26f, 0.06f, 0.6f, 0.48f },
               { S, 0.8f, 50.0f, 2.6f, 0.35f, 0.22f, 2.2f, 0.66f } });
        // Holds the longest delay (78 ms) and the largest depth (9 ms) in the table; five voices
        // share feedback 0.4, and the outer granular voice uses 0.2.
        add ("Pads & Textures", "Deep Ocean", 0.65f, 1.9f, -2.0f, -13.0f,
             { { S, -0.92f, 45.0f, 5.0f, 0.05f, 0.4f, -3.0f, 0.8f },
               { T, -0.55f, 52.0f, 6.0f, 0.08f, 0.4f, -1.5f, 0.72f },
               { S, -0.18f, 59.0f, 6.8f, 0.11f, 0.4f, -0.5f, 0.84f },
               { T, 0.18f, 66.0f, 7.4f, 0.15f, 0.4f, 0.5f, 0.76f },
               { S, 0.55f, 72.0f, 8.2f, 0.19f, 0.4f, 1.5f, 0.86f },
               { G, 0.92f, 78.0f, 9.0f, 0.24f, 0.2f, 3.0f, 0.62f } });
        add ("Pads & Textures", "Warm Blanket", 0.5f, 1.45f, 0.0f, -12.0f,
             { { T, -0.75f, 19.0f, 3.0f, 0.13f, 0.18f, -1.2f, 0.82f },
               { T, -0.25f, 25.0f, 3.4f, 0.21f, 0.18f, -0.4f, 0.85f },
               { T, 0.25f, 31.0f, 3.8f, 0.29f, 0.18f, 0.4f, 0.88f },
               { T, 0.75f, 37.0f, 4.2f, 0.38f, 0.18f, 1.2f, 0.9f } });
        add ("Creative", "Analog Quartet", 0.46f, 1.15f, 0.0f, -9.0f,
             { { B, -0.72f, 12.0f, 2.1f, 0.19f, 0.08f, -1.5f, 0.78f },
               { T, -0.24f, 18.0f, 3.2f, 0.42f, 0.08f, -0.5f, 0.73f },
               { B, 0.24f, 23.0f, 2.8f, 0.27f, 0.08f, 0.5f, 0.66f },
               { T, 0.72f, 29.0f, 4.0f, 0.58f, 0.08f, 1.5f, 0.82f } });
        // Four granular voices with the same feedback 0.08 and character 0.34; formants split into
        // pairs at -1.5 and +1.5 semitones while delays step 4.5 ms from 10.
        add ("Creative", "Micro Pitch", 0.39f, 1.7f, 0.0f, -10.0f,
             { { G, -0.82f, 10.0f, 1.2f, 0.31f, 0.08f, -1.5f, 0.34f },
               { G, -0.27f, 14.5f, 1.55f, 0.43f, 0.08f, -1.5f, 0.34f },
               { G, 0.27f, 19.0f, 1.9f, 0.55f, 0.08f, 1.5f, 0.34f },
               { G, 0.82f, 23.5f, 2.25f, 0.67f, 0.08f, 1.5f, 0.34f } });
        // Engines cycle B, G, T, S twice. Delays step 3.4 ms (11 + 7 × 3.4 = 34.8), rates 0.09 Hz
        // from 0.14 to 0.77 and formants 0.8 semitones from -2.8, while depth and character repeat
        // their four values in each half.
        add ("Creative", "Eight Machines", 0.55f, 1.45f, -1.0f, -13.0f,
             { { B, -0.92f, 11.0f, 1.8f, 0.14f, 0.08f, -2.8f, 0.42f },
               { G, -0.66f, 14.4f, 2.22f, 0.23f, 0.08f, -2.0f, 0.49f },
               { T, -0.39f, 17.8f, 2.64f, 0.32f, 0.08f, -1.2f, 0.56f },
               { S, -0.13f, 21.2f, 3.06f, 0.41f, 0.08f, -0.4f, 0.63f },
               { B, 0.13f, 24.6f, 1.8f, 0.5f, 0.08f, 0.4f, 0.42f },
               { G, 0.39f, 28.0f, 2.22f, 0.59f, 0.08f, 1.2f, 0.49f },
               { T, 0.66f, 31.4f, 2.64f, 0.68f, 0.08f, 2.0f, 0.56f },
               { S, 0.92f, 34.8f, 3.06f, 0.77f, 0.08f, 2.8f, 0.63f } });
        // Eight granular voices: delays step 4 ms from 12 to 40, depths 0.4 ms from 3.0 to 5.8 and
        // characters 0.04 from 0.4 to 0.68; level -14 dB is the lowest in the table.
        add ("Creative", "Detune Choir", 0.6f, 1.85f, -2.0f, -14.0f,
             { { G, -0.95f, 12.0f, 3.0f, 0.09f, 0.0f, -4.0f, 0.4f },
               { G, -0.68f, 16.0f, 3.4f, 0.16f, 0.0f, -2.7f, 0.44f },
               { G, -0.41f, 20.0f, 3.8f, 0.23f, 0.0f, -1.4f, 0.48f },
               { G, -0.14f, 24.0f, 4.2f, 0.31f, 0.0f, -0.4f, 0.52f },
               { G, 0.14f, 28.0f, 4.6f, 0.39f, 0.0f, 0.4f, 0.56f },
               { G, 0.41f, 32.0f, 5.0f, 0.47f, 0.0f, 1.4f, 0.6f },
               { G, 0.68f, 36.0f, 5.4f, 0.55f, 0.0f, 2.7f, 0.64f },
               { G, 0.95f, 40.0f, 5.8f, 0.64f, 0.0f, 4.0f, 0.68f } });
        // Feedback 0.78 is the highest in the table and the 4 ms delay the shortest; output is cut
        // by 3 dB.
        add ("Creative", "Resonant Comb", 0.45f, 1.3f, -3.0f, -12.0f,
             { { B, -0.6f, 4.0f, 0.6f, 0.07f, 0.78f, -0.5f, 0.35f },
               { B, 0.6f, 6.0f, 0.8f, 0.11f, 0.78f, 0.5f, 0.4f } });
        add ("Creative", "Tape Runaway", 0.5f, 1.4f, -3.0f, -12.0f,
             { { T, -0.55f, 26.0f, 4.0f, 0.23f, 0.72f, -1.0f, 0.9f },
               { T, 0.55f, 34.0f, 5.0f, 0.31f, 0.72f, 1.0f, 0.94f } });
        add ("Creative", "Freeze Machine", 0.8f, 1.75f, -3.0f, -13.0f,
             { { S, -0.7f, 30.0f, 1.6f, 0.05f, 0.62f, -1.0f, 0.95f },
               { S, 0.7f, 44.0f, 2.2f, 0.08f, 0.62f, 1.0f, 0.98f } });
        // Formants of ±6 semitones, on the outer granular voices, are the widest in the table.
        add ("Creative", "Formant Monster", 0.55f, 1.65f, -2.0f, -13.0f,
             { { G, -0.85f, 15.0f, 2.6f, 0.13f, 0.2f, -6.0f, 0.5f },
               { B, -0.3f, 21.0f, 3.0f, 0.21f, 0.25f, -3.0f, 0.7f },
               { B, 0.3f, 27.0f, 3.4f, 0.29f, 0.25f, 3.0f, 0.7f },
               { G, 0.85f, 33.0f, 3.8f, 0.37f, 0.2f, 6.0f, 0.5f } });
        // Depth is 0 ms on both voices, leaving hard-panned delays 5 ms apart; level -6 dB is the
        // highest in the table.
        add ("Utility", "Haas Widener", 0.5f, 1.0f, 0.0f, -6.0f,
             { { B, -1.0f, 8.0f, 0.0f, 0.03f, 0.0f, 0.0f, 0.2f },
               { B, 1.0f, 13.0f, 0.0f, 0.03f, 0.0f, 0.0f, 0.2f } });
        add ("Utility", "Mono Safe Thicken", 0.25f, 0.6f, 0.0f, -9.0f,
             { { B, -0.3f, 9.0f, 0.5f, 0.08f, 0.0f, -0.2f, 0.35f },
               { B, 0.3f, 12.0f, 0.65f, 0.12f, 0.0f, 0.2f, 0.4f } });
        add ("Utility", "Stereo Enhancer", 0.3f, 1.9f, 0.0f, -11.0f,
             { { B, -0.95f, 7.0f, 0.3f, 0.05f, 0.0f, -0.3f, 0.25f },
               { B, -0.32f, 10.0f, 0.4f, 0.09f, 0.0f, -0.1f, 0.25f },
               { B, 0.32f, 13.0f, 0.5f, 0.13f, 0.0f, 0.1f, 0.25f },
               { B, 0.95f, 16.0f, 0.6f, 0.18f, 0.0f, 0.3f, 0.25f } });
        add ("Utility", "Subtle Glue", 0.12f, 1.1f, 0.0f, -9.0f,
             { { T, -0.35f, 12.0f, 0.4f, 0.07f, 0.0f, 0.0f, 0.5f },
               { T, 0.35f, 16.0f, 0.55f, 0.11f, 0.0f, 0.0f, 0.55f } });

        return table;
    }
} // namespace

// The function-local static is initialised on the first call, once even if threads race (C++11),
// and every later call returns the same vector; if buildTable throws, the next call tries again.
const std::vector<FactoryPreset>& factoryTable()
{
    static const std::vector<FactoryPreset> table = buildTable();
    return table;
}
} // namespace vnd
