// What an LV2 host learns from the bundle and from the running plug-in: the factory presets
// in its preset list, and every parameter's value after instantiation, a restored session and
// an applied preset (patch:Set messages on the plug-in's control output). The expected values
// are what the processor holds under each preset, written by the build (vandrel-presets values).

#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr const char* pluginUri = "urn:tamsor-audio:vandrel";

// The bundle under test: the build's, or the one named by VANDREL_LV2_BUNDLE (an installed copy).
std::string bundle()
{
    const auto* installed = std::getenv ("VANDREL_LV2_BUNDLE");
    return installed != nullptr && *installed != 0 ? installed : VANDREL_LV2_BUNDLE;
}

struct PresetValues
{
    std::string name; // "#defaults" for the state before any preset
    std::map<std::string, float> plain; // by parameter ID
    std::string presetName;
};

// values.tsv: preset, parameter ID, plain value, normalised value; one "#presetName" row each.
std::vector<PresetValues> expectedValues()
{
    std::ifstream in (VANDREL_PRESET_VALUES);
    std::vector<PresetValues> presets;
    std::string line;
    while (std::getline (in, line))
    {
        std::istringstream fields (line);
        std::string name, id, plain;
        std::getline (fields, name, '\t');
        std::getline (fields, id, '\t');
        std::getline (fields, plain, '\t');
        if (presets.empty() || presets.back().name != name)
            presets.push_back ({ name, {}, {} });
        if (id == "#presetName")
            presets.back().presetName = plain;
        else
            presets.back().plain[id] = std::stof (plain);
    }
    return presets;
}

// The framework's own base64 (its MemoryBlock's): the byte count, a dot, then six bits per
// character, least significant first.
std::string decodeFrameworkBase64 (const std::string& text)
{
    static const std::string digits = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        return {};
    const auto size = (std::size_t) std::stoul (text.substr (0, dot));
    std::string bytes;
    unsigned bits = 0, count = 0;
    for (auto c : text.substr (dot + 1))
    {
        const auto digit = digits.find (c);
        if (digit == std::string::npos)
            continue;
        bits |= (unsigned) digit << count;
        count += 6;
        while (count >= 8)
        {
            bytes += (char) (bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    }
    bytes.resize (size);
    return bytes;
}

// The preset name in the state the plug-in saves.
std::string savedPresetName (vnd::lv2host::Instance& plugin)
{
    const auto state = decodeFrameworkBase64 (plugin.savedString (std::string (pluginUri) + ":StateString"));
    const auto at = state.find ("presetName=\"");
    if (at == std::string::npos)
        return "(no presetName in the saved state)";
    const auto start = at + 12;
    return state.substr (start, state.find ('"', start) - start);
}

class Lv2PluginReports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        expected = expectedValues();
        ASSERT_EQ (expected.size(), 51u) << "the defaults and fifty presets in " << VANDREL_PRESET_VALUES;
    }

    std::unique_ptr<vnd::lv2host::Instance> instantiate()
    {
        std::string error;
        auto plugin = world.instantiate (bundle(), settings, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    // Runs one block and returns what the plug-in reported in it, by parameter ID.
    std::map<std::string, float> runAndCollect (vnd::lv2host::Instance& plugin)
    {
        std::vector<float> in (64, 0.0f), outL (64), outR (64);
        const float* inputs[] = { in.data(), in.data() };
        float* outputs[] = { outL.data(), outR.data() };
        plugin.run (inputs, outputs, 64);
        std::map<std::string, float> values;
        const auto prefix = std::string (pluginUri) + ":";
        for (const auto& [property, value] : plugin.reportedValues())
            if (property.rfind (prefix, 0) == 0)
                values[property.substr (prefix.size())] = value;
        return values;
    }

    static void expectAll (const std::map<std::string, float>& reported, const PresetValues& wanted)
    {
        EXPECT_EQ (reported.size(), wanted.plain.size());
        for (const auto& [id, value] : wanted.plain)
        {
            const auto it = reported.find (id);
            if (it == reported.end())
                ADD_FAILURE() << id << " was not reported";
            else // the values file keeps six decimals
                EXPECT_NEAR (it->second, value, 1.0e-5f * std::max (1.0f, std::abs (value))) << id;
        }
    }

    vnd::lv2host::World world;
    vnd::lv2host::Settings settings { 48000.0, 64 };
    std::vector<PresetValues> expected;
};

TEST_F (Lv2PluginReports, EveryParameterAfterInstantiationAndNothingMoreOnceUnchanged)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    expectAll (runAndCollect (*plugin), expected.front());
    EXPECT_TRUE (runAndCollect (*plugin).empty());
}

TEST_F (Lv2PluginReports, EveryParameterOfARestoredSession)
{
    auto saved = instantiate();
    ASSERT_NE (saved, nullptr);
    runAndCollect (*saved);
    // Another instance's state, set the way a host sets parameters.
    ASSERT_EQ (saved->setParameter ("mix", 0.25f), "");
    ASSERT_EQ (saved->setParameter ("v1_delay", 31.5f), "");
    ASSERT_EQ (saved->setParameter ("v6_enabled", 1.0f), "");
    runAndCollect (*saved);

    auto reopened = instantiate();
    ASSERT_NE (reopened, nullptr);
    runAndCollect (*reopened);
    ASSERT_EQ (reopened->restoreStateOf (*saved), "");
    auto wanted = expected.front();
    wanted.plain["mix"] = 0.25f;
    wanted.plain["v1_delay"] = 31.5f;
    wanted.plain["v6_enabled"] = 1.0f;
    expectAll (runAndCollect (*reopened), wanted);
}

TEST_F (Lv2PluginReports, TheFiftyFactoryPresetsByNameInItsPresetList)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    std::multiset<std::string> labels, wanted;
    std::set<std::string> uris;
    for (const auto& preset : plugin->presets())
    {
        labels.insert (preset.label);
        uris.insert (preset.uri);
    }
    for (size_t i = 1; i < expected.size(); ++i)
        wanted.insert (expected[i].name);
    EXPECT_EQ (labels, wanted);
    EXPECT_EQ (uris.size(), 50u);
    EXPECT_EQ (labels.count (""), 0u);
}

TEST_F (Lv2PluginReports, EachPresetSetsEveryParameterAndTheNameTheFaceShows)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    runAndCollect (*plugin);
    std::map<std::string, std::string> uriOf;
    for (const auto& preset : plugin->presets())
        uriOf[preset.label] = preset.uri;

    for (size_t i = 1; i < expected.size(); ++i)
    {
        const auto& preset = expected[i];
        SCOPED_TRACE (preset.name);
        ASSERT_EQ (uriOf.count (preset.name), 1u);
        ASSERT_EQ (plugin->applyPreset (uriOf[preset.name]), "");
        expectAll (runAndCollect (*plugin), preset);
        EXPECT_EQ (savedPresetName (*plugin), preset.presetName);
    }
}
} // namespace
