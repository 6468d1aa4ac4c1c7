#pragma once

// A small LV2 host on lilv: loads one plug-in, gives it the features a plain
// effect needs, connects every port and runs it block by block. It knows
// nothing of any particular plug-in and links none of their code.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vnd::lv2host
{
struct Settings
{
    double sampleRate = 48000.0;
    int maxBlockLength = 512; // the largest block run() may be given; also the nominal length
};

// One loaded and activated plug-in instance. Not copyable; destroy it before its World.
class Instance
{
public:
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    const std::string& uri() const noexcept;
    const std::string& name() const noexcept;
    int numAudioInputs() const noexcept;
    int numAudioOutputs() const noexcept;
    const Settings& settings() const noexcept;

    // Control input ports by symbol. Returns false when there is no such input port.
    bool setControl (const std::string& symbol, float value);
    // Any control port's current value by symbol (outputs are written by the plug-in in run()).
    // Returns false when there is no such port.
    bool control (const std::string& symbol, float& value) const;
    // The value of the port designated lv2:latency, or -1 when the plug-in reports none.
    float latency() const;
    // Sets the port designated lv2:freeWheeling, as an offline host does. False when there is none.
    bool setFreewheeling (bool on);

    // The plug-in's patch:writable properties, as full URIs.
    const std::vector<std::string>& writableParameters() const noexcept;
    // Queues a patch:Set of `value` (the parameter's own units) on the plug-in's control
    // input; it is delivered at the start of the next run(). `property` is a full URI or a
    // name relative to the plug-in URI (e.g. "mix" for "<plugin-uri>:mix"). Call it between
    // runs, on the thread that runs: it may allocate. Returns an empty string on success,
    // otherwise what is wrong.
    std::string setParameter (const std::string& property, float value);

    // Processes numFrames (1 to maxBlockLength) frames: one pointer per audio input and output.
    void run (const float* const* inputs, float* const* outputs, int numFrames) noexcept;

    // The parameter values the plug-in reported in the last run, as the patch:Set messages on
    // its control output carried them, in their order: property URI and plain value.
    std::vector<std::pair<std::string, float>> reportedValues() const;

    struct Preset
    {
        std::string uri, label; // the label is empty when the preset has none
    };
    // The presets the plug-in's bundle declares (pset:Preset), in no particular order.
    std::vector<Preset> presets() const;
    // Restores a preset, as a host's preset menu does. Call it between runs. Returns an empty
    // string on success, otherwise what is wrong.
    std::string applyPreset (const std::string& presetUri);
    // Saves the state of `source` (an instance of the same plug-in) and restores it here, as a
    // host does when it reopens a saved session. Returns an empty string or what is wrong.
    std::string restoreStateOf (Instance& source);
    // The string the plug-in stores under `key` (a full URI) when it saves its state; empty
    // when it stores none there.
    std::string savedString (const std::string& key);

private:
    friend class World;
    struct Impl;
    explicit Instance (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};

// The lilv world and the host's URID map, shared by every instance it creates.
class World
{
public:
    World();
    ~World();
    World (const World&) = delete;
    World& operator= (const World&) = delete;

    // `pluginOrBundle` is a bundle folder (its single plug-in, or the one named by `uri`) or a
    // plug-in URI looked up on LV2_PATH. A bundle folder is loaded exactly: a copy of the same
    // plug-in installed on LV2_PATH never stands in for it. On failure returns null and sets `error`.
    std::unique_ptr<Instance> instantiate (const std::string& pluginOrBundle, const Settings& settings,
                                           std::string& error, const std::string& uri = {});

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};
} // namespace vnd::lv2host
