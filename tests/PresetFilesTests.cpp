/*
 * Exercises vnd::presetFiles save and load against a real folder that each test creates fresh and
 * deletes afterwards. Saving is checked for the file name it picks, the exact XML header and line
 * endings, the name and format it stamps, and that it leaves the live format stamp alone. Loading
 * is checked for restored values, a name taken from the file, tolerance of letter case and missing
 * parameters, and rejection of anything that is not a preset without touching the live state. Each
 * call returns an empty string on success and a user-facing message on failure, and the tests
 * compare that message word for word.
 */
#include <gtest/gtest.h>

#include <map>

#include "PluginProcessor.h"
#include "PresetFiles.h"
#include "support/TempFolder.h"
#include "support/TestHelpers.h"

namespace
{
using vnd::test::getPlain;
using vnd::test::setPlain;

class PresetFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = vnd::test::freshTempFolder ("vandrel-presets-test");
        // The folder must exist before any test writes to it, otherwise saves would fail for a
        // reason the test did not intend.
        ASSERT_TRUE (folder.createDirectory());
    }

    // Deleting recursively removes every file a test wrote, so the next test's file count starts
    // from an empty folder.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

TEST_F (PresetFiles, SaveWritesTheTreeUnderTheFilesNameWithTheOwnExtension)
{
    // All three names must end up as the same Warm.vndpreset: a bare name gains the extension, and
    // another extension such as .xml is replaced rather than kept.
    for (const auto* name : { "Warm", "Warm.xml", "Warm.vndpreset" })
    {
        VandrelAudioProcessor p;
        setPlain (p, vnd::IDs::voice (2, "delay"), 42.5f);
        // These properties are set to values the file should not copy as they are, so the
        // attribute checks below show which ones are rewritten and which pass through.
        p.parameters.state.setProperty ("presetName", "Something Else", nullptr);
        p.parameters.state.setProperty ("formatVersion", 9, nullptr);
        p.parameters.state.setProperty ("uiScale", 1.25, nullptr);

        ASSERT_EQ (vnd::presetFiles::save (p.parameters, folder.getChildFile (name)), "") << name;

        const auto written = folder.getChildFile ("Warm.vndpreset");
        ASSERT_TRUE (written.existsAsFile()) << name;
        // Exactly one file after each save shows that no second file such as Warm.xml was written;
        // deleting the file at the end of each pass keeps this count true for the next name.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1) << name;

        const auto text = written.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VND_STATE")) << text.substring (0, 60);
        // Removing every CR LF pair and then finding no lone CR or LF proves that no line ends any
        // other way.
        EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends in CR LF, once";

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        // The stored name is the file's stem, "Warm", not the live "Something Else", and
        // formatVersion is 1 although the live tree holds 9, while uiScale passes through as 1.25.
        EXPECT_EQ (xml->getStringAttribute ("presetName"), "Warm");
        EXPECT_EQ (xml->getIntAttribute ("formatVersion"), 1);
        EXPECT_EQ (xml->getDoubleAttribute ("uiScale"), 1.25);
        EXPECT_EQ (xml->getNumChildElements(), vnd::numParameters);
        // voice (2, ...) produces the id v3_delay, so voice indices start at zero while ids count
        // from one.
        EXPECT_NEAR (xml->getChildByAttribute ("id", "v3_delay")->getDoubleAttribute ("value"), 42.5, 1.0e-4);

        // A successful save renames the live state after the file.
        EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Warm");
        EXPECT_EQ ((int) p.parameters.state["formatVersion"], 9) << "saving leaves the live format stamp alone";
        written.deleteFile();
    }
}

TEST_F (PresetFiles, AFailedSaveKeepsTheLiveName)
{
    // A plain file sits where a folder should be, so nothing can be created inside it.
    const auto notAFolder = folder.getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    VandrelAudioProcessor p;
    p.parameters.state.setProperty ("presetName", "Before", nullptr);
    // Tests run as root, where permission bits stop nothing: a parent that is a file does.
    EXPECT_EQ (vnd::presetFiles::save (p.parameters, notAFolder.getChildFile ("Warm")), "The preset could not be saved.");
    // On failure the live name stays "Before" and the blocking file keeps its single "x".
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Before");
    EXPECT_EQ (notAFolder.loadFileAsString(), "x");
}

TEST_F (PresetFiles, LoadRestoresTheStateAndNamesItAfterTheFile)
{
    const auto warm = folder.getChildFile ("Warm.vndpreset");
    {
        VandrelAudioProcessor source;
        source.presetManager.loadFactoryPreset (33);
        setPlain (source, vnd::IDs::voice (5, "formant"), 4.5f);
        ASSERT_EQ (vnd::presetFiles::save (source.parameters, warm), "");
    }
    const auto cold = folder.getChildFile ("Cold.vndpreset");
    // The copy has a different file name but the same stored presetName "Warm", which isolates
    // where the loaded name comes from.
    ASSERT_TRUE (warm.copyFileTo (cold));

    VandrelAudioProcessor p;
    // A stale format stamp of 4 must read 1 after the load.
    p.parameters.state.setProperty ("formatVersion", 4, nullptr);
    ASSERT_EQ (vnd::presetFiles::load (p.parameters, cold), "");

    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Cold");
    EXPECT_EQ ((int) p.parameters.state["formatVersion"], 1);
    EXPECT_NEAR (getPlain (p, vnd::IDs::mix), 0.7f, 1.0e-4f);
    EXPECT_NEAR (getPlain (p, vnd::IDs::voice (5, "formant")), 4.5f, 1.0e-4f);
    EXPECT_EQ (getPlain (p, vnd::IDs::voice (3, "engine")), 3.0f);
}

TEST_F (PresetFiles, LoadTakesOtherLetterCaseAndFillsMissingParametersWithDefaults)
{
    const auto file = folder.getChildFile ("Partial.vndpreset");
    // The file is hand-written with a lower-case root tag, a single PARAM and a stored name that
    // differs from the file name.
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\n"
                                       "<vnd_state presetName=\"Stored\" formatVersion=\"1\">\n"
                                       "  <PARAM id=\"mix\" value=\"0.9\"/>\n"
                                       "</vnd_state>\n"));
    VandrelAudioProcessor p;
    // 70 is a non-default value, so the load must actively reset this parameter rather than leave
    // it alone.
    setPlain (p, vnd::IDs::voice (2, "delay"), 70.0f);

    ASSERT_EQ (vnd::presetFiles::load (p.parameters, file), "");
    EXPECT_NEAR (getPlain (p, vnd::IDs::mix), 0.9f, 1.0e-4f);
    EXPECT_NEAR (getPlain (p, vnd::IDs::voice (2, "delay")), 20.0f, 1.0e-4f) << "absent from the file: back to its default";
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Partial");
    // The file's tag was lower case, but the tree afterwards carries the canonical type.
    EXPECT_EQ (p.parameters.copyState().getType().toString(), "VND_STATE") << "later saves keep the canonical tag";
}

TEST_F (PresetFiles, LoadRejectsWhatIsNotAPresetAndChangesNothing)
{
    juce::String whole;
    {
        VandrelAudioProcessor source;
        setPlain (source, vnd::IDs::mix, 0.9f);
        ASSERT_EQ (vnd::presetFiles::save (source.parameters, folder.getChildFile ("whole")), "");
        whole = folder.getChildFile ("whole.vndpreset").loadFileAsString();
    }
    // Well-formed apart from its size: a real preset padded past the cap with a comment.
    const auto enormous = whole.replace ("<VND_STATE", "<!--" + juce::String::repeatedString ("x", (int) vnd::presetFiles::maxFileBytes) + "-->\r\n<VND_STATE");
    const auto half = whole.substring (0, whole.length() / 2);
    // This keeps everything except the closing root tag.
    const auto lastTagCut = whole.substring (0, whole.lastIndexOf ("</VND_STATE>"));

    // One failure per entry: empty text, non-XML, a tag cut inside its attributes, a file cut in
    // half, a missing closing tag, a wrong root tag and an oversize file.
    const std::vector<std::pair<juce::String, juce::String>> files {
        { "empty.vndpreset", "" },
        { "words.vndpreset", "not xml at all" },
        { "broken.vndpreset", "<VND_STATE presetName=\"x\"><PARAM id=\"mix\" value=\"1\"" },
        { "half.vndpreset", half },
        { "unclosed.vndpreset", lastTagCut },
        { "other.vndpreset", "<OTHER_STATE presetName=\"x\"><PARAM id=\"mix\" value=\"1\"/></OTHER_STATE>" },
        { "enormous.vndpreset", enormous },
    };

    // Each failed load must leave mix 0.25, the name "Kept" and uiScale 1.25 as they are; all
    // three are checked after the loop.
    VandrelAudioProcessor p;
    setPlain (p, vnd::IDs::mix, 0.25f);
    p.parameters.state.setProperty ("presetName", "Kept", nullptr);
    p.parameters.state.setProperty ("uiScale", 1.25, nullptr);

    for (const auto& [name, text] : files)
    {
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText (text));
        EXPECT_EQ (vnd::presetFiles::load (p.parameters, file), "Not a valid Vandrel preset file.") << name;
    }
    // A path that does not exist and a directory get the same message as a bad file.
    EXPECT_EQ (vnd::presetFiles::load (p.parameters, folder.getChildFile ("absent.vndpreset")), "Not a valid Vandrel preset file.");
    EXPECT_EQ (vnd::presetFiles::load (p.parameters, folder), "Not a valid Vandrel preset file.") << "a folder";

    EXPECT_NEAR (getPlain (p, vnd::IDs::mix), 0.25f, 1.0e-4f);
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Kept");
    EXPECT_EQ ((double) p.parameters.state["uiScale"], 1.25);

    // The cap is on what a preset may weigh, not on whitespace a hand edit might add.
    const auto padded = folder.getChildFile ("padded.vndpreset");
    ASSERT_TRUE (padded.replaceWithText (whole + juce::String::repeatedString (" ", 100000)));
    // This load succeeds and takes mix to the source's 0.9, which shows that the earlier loads
    // left the state alone because they were rejected.
    EXPECT_EQ (vnd::presetFiles::load (p.parameters, padded), "");
    EXPECT_NEAR (getPlain (p, vnd::IDs::mix), 0.9f, 1.0e-4f);
}

TEST_F (PresetFiles, SaveThenLoadRestoresEveryParameterAndTheName)
{
    const auto file = folder.getChildFile ("Round Trip.vndpreset");
    std::map<juce::String, float> saved;
    {
        VandrelAudioProcessor source;
        // Seed 7 makes the random normalised values the same on every run, and the plain values
        // are recorded only after all of them are set.
        juce::Random random (7);
        for (auto* param : source.getParameters())
            param->setValueNotifyingHost (random.nextFloat());
        for (auto* param : source.getParameters())
        {
            const auto& id = dynamic_cast<juce::AudioProcessorParameterWithID&> (*param).paramID;
            saved[id] = getPlain (source, id);
        }
        ASSERT_EQ (vnd::presetFiles::save (source.parameters, file), "");
    }
    // One map entry per parameter confirms that the ids are distinct.
    ASSERT_EQ ((int) saved.size(), vnd::numParameters);

    VandrelAudioProcessor p;
    p.parameters.state.setProperty ("presetName", "Other", nullptr);
    ASSERT_EQ (vnd::presetFiles::load (p.parameters, file), "");

    // Plain values travel as decimal text; 1e-4 relative is far below any audible step.
    for (const auto& [id, value] : saved)
        EXPECT_NEAR (getPlain (p, id), value, 1.0e-4f * std::max (1.0f, std::abs (value))) << id;
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Round Trip");
}

TEST_F (PresetFiles, NumbersThatAreNotFiniteNeverReachTheParametersOrTheWindowScale)
{
    // Each token goes into uiScale, mix and v1_delay alike; the empty string stands for an
    // attribute that holds no number.
    for (const auto* bad : { "nan", "inf", "-inf", "1e999", "abc", "" })
    {
        const auto file = folder.getChildFile ("Odd.vndpreset");
        ASSERT_TRUE (file.replaceWithText (juce::String ("<VND_STATE uiScale=\"%\">"
                                                         "<PARAM id=\"mix\" value=\"%\"/>"
                                                         "<PARAM id=\"v1_delay\" value=\"%\"/>"
                                                         "<PARAM id=\"width\" value=\"0.5\"/>"
                                                         "</VND_STATE>").replace ("%", bad)));
        VandrelAudioProcessor p;
        setPlain (p, vnd::IDs::mix, 0.25f);
        p.parameters.state.setProperty ("uiScale", 1.5, nullptr);

        ASSERT_EQ (vnd::presetFiles::load (p.parameters, file), "") << bad;
        for (const auto& id : { vnd::IDs::mix, vnd::IDs::voice (0, "delay") })
        {
            const auto* param = p.parameters.getParameter (id);
            // The expected value is the parameter's normalised default converted to plain units,
            // so the check holds whatever that default is.
            EXPECT_NEAR (getPlain (p, id), param->convertFrom0to1 (param->getDefaultValue()), 1.0e-4f) << id << " = " << bad;
        }
        EXPECT_NEAR (getPlain (p, vnd::IDs::width), 0.5f, 1.0e-4f) << "good values beside them still load";
        // An unusable uiScale removes the property instead of keeping the live 1.5.
        EXPECT_FALSE (p.parameters.state.hasProperty ("uiScale")) << bad << ": the editor then opens at its default size";
    }

    const auto fine = folder.getChildFile ("Fine.vndpreset");
    // Exponent notation such as "1e-01" is a finite number and reads as 0.1.
    ASSERT_TRUE (fine.replaceWithText ("<VND_STATE uiScale=\"1.25\"><PARAM id=\"mix\" value=\"1e-01\"/></VND_STATE>"));
    VandrelAudioProcessor p;
    ASSERT_EQ (vnd::presetFiles::load (p.parameters, fine), "");
    EXPECT_EQ ((double) p.parameters.state["uiScale"], 1.25);
    EXPECT_NEAR (getPlain (p, vnd::IDs::mix), 0.1f, 1.0e-4f);
}
} // namespace
