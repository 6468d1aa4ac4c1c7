/*
 * Holds the face's shared look and geometry as header-only constants: a small palette, a lit and a
 * dim colour per engine, the four size choices, the stereo field's delay scale and a fixed
 * rectangle for every control, text and skin part. Every value is inline, so each file that
 * includes this header sees one shared definition. The only code is the pair of field functions.
 * fieldRadiusOfDelay places a delay in milliseconds on the stage, and fieldDelayOfRadius turns a
 * dragged radius back into a delay. Inside the 2 to 80 ms range, each function undoes the other.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include "dsp/DspBasics.h"

#include <algorithm>
#include <array>
#include <cmath>

// The face's colours and its layout table, in the 1200 x 920 design space.
// Rectangles are (x, y, width, height). The p_ rectangles are where each skin
// part sits: the parts are cut from a face rendered at twice this resolution.
namespace vnd::ui
{

// Static inline members need no separate definition in a source file, and every file shares one
// instance of each colour.
struct Palette
{
    static inline const juce::Colour text { 0xFFDDCFF8 };
    static inline const juce::Colour lcd { 0xFFD8CBF5 };
    static inline const juce::Colour engrave { 0xFF7E868E };
    static inline const juce::Colour glass { 0xFF05070B };
};

namespace layout
{
    using R = juce::Rectangle<float>;

    // Named for the role they play on the face, so layout code can pick a colour by use rather
    // than through Palette.
    inline const juce::Colour legendMain = Palette::text;
    inline const juce::Colour lcdMain = Palette::lcd;
    inline const juce::Colour materialMain { 0xFFD3C4F7 };

    // Indexed by vnd::EngineType: BBD, Granular, Tape, Spectral.
    inline const std::array<juce::Colour, numEngines> engineLit { juce::Colour (0xFFFBB574), juce::Colour (0xFF87D7FB),
                                                         juce::Colour (0xFF73F998), juce::Colour (0xFFFA74E1) };
    // Paired index by index with engineLit. Both arrays are sized by numEngines, so an engine
    // added there without a colour in each initialiser gets a default-constructed Colour.
    inline const std::array<juce::Colour, numEngines> engineDim { juce::Colour (0xFF5A3A09), juce::Colour (0xFF114556),
                                                         juce::Colour (0xFF0E4B24), juce::Colour (0xFF520D48) };

    // The face's size choices, in the same left-to-right order as the r_size and p_size rectangles
    // below.
    inline constexpr std::array<int, 4> scalePercent { 75, 100, 125, 150 };

    // The stereo field's delay scale, engraved on the plate and followed by the markers:
    // logarithmic from 2 ms at the core's edge to 80 ms at the outer ring.
    inline constexpr float fieldInnerRadius = 89.0f;
    inline constexpr float fieldRingSpan = 233.0f;
    // With these values the scale reaches from radius 89 out to 89 + 233 = 322.
    inline constexpr float fieldOuterRadius = fieldInnerRadius + fieldRingSpan;
    inline constexpr float fieldShortestMs = 2.0f;
    inline constexpr float fieldLongestMs = 80.0f;
    // The engraved rings. The first and last entries equal fieldShortestMs and fieldLongestMs, so
    // those rings land exactly on the inner and outer radius.
    inline constexpr std::array<int, 9> fieldRingsMs { 2, 3, 5, 8, 13, 21, 34, 55, 80 };

    // Maps a delay to a radius on a log scale. Worked example for 20 ms: ln (20 / 2) / ln 40 =
    // 2.3026 / 3.6889 = 0.624, and 89 + 233 × 0.624 ≈ 234.4. A delay of 2 ms gives 89 and 80 ms
    // gives 322. Anything below 2 ms sits on the core's edge, and anything above 80 ms is capped
    // at the outer ring.
    inline float fieldRadiusOfDelay (float ms)
    {
        // Written out as a literal, so it must be changed together with fieldShortestMs or
        // fieldLongestMs or the scale will no longer end at the outer ring.
        constexpr float lnRange = 3.6888795f; // ln (80 / 2)
        if (ms < fieldShortestMs)
            return fieldInnerRadius;
        return fieldInnerRadius + fieldRingSpan * std::log (std::min (ms, fieldLongestMs) / fieldShortestMs) / lnRange;
    }

    // Inverse of fieldRadiusOfDelay. For radius 234.4, t = 145.4 / 233 ≈ 0.624, and 2 × 40^0.624 ≈
    // 20 ms. A radius inside the core reads as 2 ms, and one beyond the outer ring reads as 80 ms.
    inline float fieldDelayOfRadius (float radius)
    {
        const auto t = radius < fieldInnerRadius ? 0.0f : (std::min (radius, fieldOuterRadius) - fieldInnerRadius) / fieldRingSpan;
        return fieldShortestMs * std::pow (fieldLongestMs / fieldShortestMs, std::min (t, 1.0f));
    }

    // Components and texts.
    inline const R r_preset_prev { 306, 32, 44, 50 };
    inline const R r_preset_name { 354, 32, 260, 50 };
    inline const R r_preset_next { 618, 32, 44, 50 };
    // Save, load and menu are 76 wide and placed 84 apart, leaving 8 units between them.
    inline const R r_save { 684, 26, 76, 62 };
    inline const R r_load { 768, 26, 76, 62 };
    inline const R r_menu { 852, 26, 76, 62 };
    // Size buttons are placed 56 apart in the order of scalePercent: 75, 100, 125, 150.
    inline const R r_size75 { 944, 30, 52, 40 };
    inline const R r_size100 { 1000, 30, 52, 40 };
    inline const R r_size125 { 1056, 30, 52, 40 };
    inline const R r_size150 { 1112, 30, 52, 40 };
    inline const R r_field { 38, 174, 676, 338 };
    // Both core readouts lie inside r_field: x 306 to 446 falls within 38 to 714, and y 452 to 502
    // falls within 174 to 512.
    inline const R r_core_pan { 306, 452, 140, 24 };
    inline const R r_core_delay { 306, 478, 140, 24 };
    inline const R r_voice_title { 772, 116, 200, 48 };
    inline const R r_on { 956, 116, 92, 48 };
    // Inside r_on, 12 units in from its left edge and 14 down from its top.
    inline const R r_on_led { 968, 130, 20, 20 };
    inline const R r_solo { 1056, 116, 92, 48 };
    // A 2 × 2 grid filled row by row, so with engineLit's order BBD sits top left, Granular top
    // right, Tape bottom left and Spectral bottom right.
    inline const R r_engine0 { 772, 212, 184, 96 };
    inline const R r_engine1 { 964, 212, 184, 96 };
    inline const R r_engine2 { 772, 316, 184, 96 };
    inline const R r_engine3 { 964, 316, 184, 96 };
    inline const R r_monitor { 772, 455, 376, 96 };

    // Voice buttons are 76 wide and 84 apart. Each LED below sits 12 units right of and 22 units
    // down from its button's corner.
    inline const R r_voice0 { 44, 580, 76, 64 };
    inline const R r_voice1 { 128, 580, 76, 64 };
    inline const R r_voice2 { 212, 580, 76, 64 };
    inline const R r_voice3 { 296, 580, 76, 64 };
    inline const R r_voice4 { 380, 580, 76, 64 };
    inline const R r_voice5 { 464, 580, 76, 64 };
    inline const R r_voice6 { 548, 580, 76, 64 };
    inline const R r_voice7 { 632, 580, 76, 64 };
    inline const R r_voice0_led { 56, 602, 20, 20 };
    inline const R r_voice1_led { 140, 602, 20, 20 };
    inline const R r_voice2_led { 224, 602, 20, 20 };
    inline const R r_voice3_led { 308, 602, 20, 20 };
    inline const R r_voice4_led { 392, 602, 20, 20 };
    inline const R r_voice5_led { 476, 602, 20, 20 };
    inline const R r_voice6_led { 560, 602, 20, 20 };
    inline const R r_voice7_led { 644, 602, 20, 20 };

    // Strip knobs form three columns 125 apart and two rows 127 apart. Each 124-wide label and
    // value box is centred on its knob: 773 + 62 = 835 = 802 + 33.
    inline const R r_knob_level { 802, 594, 66, 66 };
    inline const R r_knob_depth { 927, 594, 66, 66 };
    inline const R r_knob_rate { 1052, 594, 66, 66 };
    inline const R r_knob_feedback { 802, 721, 66, 66 };
    inline const R r_knob_formant { 927, 721, 66, 66 };
    inline const R r_knob_character { 1052, 721, 66, 66 };
    // A label's bottom edge (561.5 + 22 = 583.5) ends just above its knob's top (594). Each value
    // box starts 2 units below its knob (594 + 66 + 2 = 662).
    inline const R r_label_level { 773, 561.5f, 124, 22 };
    inline const R r_label_depth { 898, 561.5f, 124, 22 };
    inline const R r_label_rate { 1023, 561.5f, 124, 22 };
    inline const R r_label_feedback { 773, 688.5f, 124, 22 };
    inline const R r_label_formant { 898, 688.5f, 124, 22 };
    inline const R r_label_character { 1023, 688.5f, 124, 22 };
    inline const R r_value_level { 773, 662, 124, 24 };
    inline const R r_value_depth { 898, 662, 124, 24 };
    inline const R r_value_rate { 1023, 662, 124, 24 };
    inline const R r_value_feedback { 773, 789, 124, 24 };
    inline const R r_value_formant { 898, 789, 124, 24 };
    inline const R r_value_character { 1023, 789, 124, 24 };

    inline const R r_bypass { 44, 710, 128, 48 };
    // Master knobs are 112 apart. Their 120-wide labels and values centre on them in the same way:
    // 204 + 60 = 264 = 231 + 33.
    inline const R r_m_mix { 231, 701, 66, 66 };
    inline const R r_m_width { 343, 701, 66, 66 };
    inline const R r_m_output { 455, 701, 66, 66 };
    inline const R r_m_mix_label { 204, 668.5f, 120, 22 };
    inline const R r_m_width_label { 316, 668.5f, 120, 22 };
    inline const R r_m_output_label { 428, 668.5f, 120, 22 };
    inline const R r_m_mix_value { 204, 769, 120, 24 };
    inline const R r_m_width_value { 316, 769, 120, 24 };
    inline const R r_m_output_value { 428, 769, 120, 24 };
    // Input and output meters are stacked 32 units apart in the same column.
    inline const R r_meter_in { 612, 711, 96, 14 };
    inline const R r_meter_out { 612, 743, 96, 14 };
    // The foot line the hints are fitted into.
    inline const R r_hint { 244, 836, 712, 54 };
    inline const R r_version { 980, 832, 184, 62 };

    // Skin part placements.
    inline const R p_plate { 0, 0, 1200, 920 };
    inline const R p_pointerE0On { 1066, 735, 38, 38 };
    inline const R p_pointerE1On { 1066, 735, 38, 38 };
    inline const R p_pointerE2On { 1066, 735, 38, 38 };
    inline const R p_pointerE3On { 1066, 735, 38, 38 };
    inline const R p_pointerE0Dim { 1066, 735, 38, 38 };
    inline const R p_pointerE1Dim { 1066, 735, 38, 38 };
    inline const R p_pointerE2Dim { 1066, 735, 38, 38 };
    inline const R p_pointerE3Dim { 1066, 735, 38, 38 };
    inline const R p_pointerMain { 245, 715, 38, 38 };
    inline const R p_save { 682.5f, 24.5f, 81.5f, 66.5f };
    inline const R p_load { 766.5f, 24.5f, 81.5f, 66.5f };
    inline const R p_menu { 850.5f, 24.5f, 133.5f, 119.5f };
    inline const R p_presetPrev { 304.5f, 30.5f, 47.5f, 56.5f };
    inline const R p_presetNext { 616.5f, 30.5f, 52.5f, 56 };
    // Most buttons have two parts: one drawn while latched and one while held down.
    inline const R p_onLatched { 954.5f, 114.5f, 97.5f, 105.5f };
    inline const R p_onDown { 954.5f, 114.5f, 97.5f, 51 };
    inline const R p_soloLatched { 1054.5f, 114.5f, 99, 51 };
    inline const R p_soloDown { 1054.5f, 114.5f, 99, 51 };
    inline const R p_bypassLatched { 42.5f, 708.5f, 133, 54 };
    inline const R p_bypassDown { 42.5f, 708.5f, 133, 54 };
    inline const R p_sizeLatched0 { 942.5f, 28.5f, 55, 52.5f };
    inline const R p_sizeDown0 { 942.5f, 28.5f, 55.5f, 47.5f };
    inline const R p_sizeLatched1 { 998.5f, 28.5f, 55, 52 };
    inline const R p_sizeDown1 { 998.5f, 28.5f, 55.5f, 43.5f };
    inline const R p_sizeLatched2 { 1054.5f, 28.5f, 55, 52 };
    inline const R p_sizeDown2 { 1054, 28.5f, 56, 44 };
    inline const R p_sizeLatched3 { 1110.5f, 28.5f, 59, 52 };
    inline const R p_sizeDown3 { 1110, 28.5f, 59.5f, 44 };
    inline const R p_voiceLatched0 { 42.5f, 578.5f, 81, 70 };
    inline const R p_voiceDown0 { 42.5f, 578.5f, 81.5f, 70 };
    inline const R p_voiceLatched1 { 126.5f, 578.5f, 81.5f, 70 };
    inline const R p_voiceDown1 { 126.5f, 578.5f, 81.5f, 70 };
    inline const R p_voiceLatched2 { 210.5f, 578.5f, 81.5f, 70 };
    inline const R p_voiceDown2 { 210.5f, 578.5f, 81.5f, 70 };
    inline const R p_voiceLatched3 { 294.5f, 578.5f, 81.5f, 70 };
    inline const R p_voiceDown3 { 294.5f, 578.5f, 81.5f, 70 };
    inline const R p_voiceLatched4 { 378.5f, 578.5f, 81.5f, 70 };
    inline const R p_voiceDown4 { 378.5f, 578.5f, 81.5f, 70 };
    inline const R p_voiceLatched5 { 462.5f, 578.5f, 81.5f, 69.5f };
    inline const R p_voiceDown5 { 462.5f, 578.5f, 81.5f, 69.5f };
    inline const R p_voiceLatched6 { 546.5f, 578.5f, 81.5f, 69.5f };
    inline const R p_voiceDown6 { 546.5f, 578.5f, 81.5f, 69.5f };
    inline const R p_voiceLatched7 { 630.5f, 578.5f, 82.5f, 69.5f };
    inline const R p_voiceDown7 { 630.5f, 578.5f, 82.5f, 69.5f };
    inline const R p_engineLatched0 { 770.5f, 210.5f, 189.5f, 100 };
    inline const R p_engineDown0 { 770.5f, 210.5f, 189.5f, 100 };
    inline const R p_engineLatched1 { 962.5f, 210.5f, 191, 99 };
    inline const R p_engineDown1 { 960, 210.5f, 193.5f, 101.5f };
    inline const R p_engineLatched2 { 770.5f, 314.5f, 189.5f, 100 };
    inline const R p_engineDown2 { 770.5f, 314.5f, 189.5f, 100 };
    inline const R p_engineLatched3 { 962.5f, 314.5f, 191, 99 };
    inline const R p_engineDown3 { 960, 312, 193.5f, 101.5f };
    // Lit-LED parts, drawn over the plate at these places.
    inline const R p_ledOn0 { 954, 115, 43, 50 };
    inline const R p_ledOn1 { 954, 114.5f, 42.5f, 51 };
    inline const R p_ledOn2 { 955, 122, 40.5f, 35.5f };
    inline const R p_ledOn3 { 954, 120.5f, 43, 44 };
    inline const R p_ledVoice0 { 42, 594, 42, 36 };
    inline const R p_ledVoice1 { 42, 594.5f, 41.5f, 35.5f };
    inline const R p_ledVoice2 { 42, 595.5f, 40, 33 };
    inline const R p_ledVoice3 { 42, 594.5f, 42, 35 };
    inline const R p_ledBypass { 42, 708.5f, 131.5f, 53 };
    inline const R p_ledSize { 954.5f, 65.5f, 47, 17 };
} // namespace layout

} // namespace vnd::ui
