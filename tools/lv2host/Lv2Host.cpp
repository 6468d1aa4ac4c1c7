/*
 * Hosts one LV2 plug-in through lilv. World::instantiate finds the plug-in in a lilv world of its
 * own bundle or of LV2_PATH, refuses it if it requires a feature other than the four offered,
 * sorts its ports by kind, sizes their buffers, then instantiates, connects the control, atom and
 * CV ports and activates it. Instance::run connects the caller's audio, rebuilds each atom input
 * as a sequence (the message port also carries the queued patch:Set objects), resets atom outputs
 * to empty chunks, runs, and collects patch:Set replies from the notify port. The URID map lives
 * in World::Impl and is shared by every instance, whose plug-ins keep the addresses of its feature
 * structs. Presets and saved state pass control-port values as floats by symbol through lilv's
 * state functions.
 */
#include "Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>

namespace vnd::lv2host
{
namespace
{
// Room for a few hundred patch:Set messages; a port's rsz:minimumSize raises it.
constexpr std::size_t defaultAtomBytes = 8192;
// Parameter changes queued between two runs; more than every parameter of a large plug-in.
constexpr std::size_t maxPendingSets = 1024;

// Owns a lilv node and frees it when done.
struct Node
{
    explicit Node (LilvNode* n = nullptr) : node (n) {}
    ~Node() { lilv_node_free (node); }
    // Not copyable, so each owned node is freed by exactly one Node.
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    // Lets a Node be passed straight to lilv functions that take a const LilvNode*.
    operator const LilvNode*() const noexcept { return node; }
    LilvNode* node;
};

// Plug-ins may map URIs from any thread of theirs, so the table is locked; they do it while
// being instantiated, never while running.
class UridMap
{
public:
    // IDs are 1-based positions in uris: the first new URI gets 1, the second 2, so ID n unmaps to
    // uris[n - 1]. Mapping a URI seen before returns its existing ID.
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (const auto it = ids.find (uri); it != ids.end())
            return it->second;
        uris.emplace_back (uri);
        const auto id = (LV2_URID) uris.size(); // 0 is reserved for "no URID"
        ids.emplace (uris.back(), id);
        return id;
    }

    const char* unmap (LV2_URID id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // ID 0, or one never handed out, unmaps to nullptr.
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    // The captureless lambdas convert to the C function pointers LV2 expects, with this as the
    // handle; plug-ins keep these addresses, so the UridMap must stay where it is, inside the
    // heap-held World::Impl.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // a deque, so the strings unmap hands out never move
};

// Null nodes and nodes without a string both give an empty string.
std::string toString (const LilvNode* node)
{
    if (node == nullptr)
        return {};
    if (const auto* s = lilv_node_as_string (node))
        return s;
    return {};
}
} // namespace

struct World::Impl
{
    // Frees every world this Impl created.
    ~Impl()
    {
        for (auto& entry : bundleWorlds)
            lilv_world_free (entry.second);
        if (pathWorld != nullptr)
            lilv_world_free (pathWorld);
    }

    // A bundle named by its folder gets a lilv world of its own holding nothing else: lilv keeps
    // the first plug-in it sees under a URI (or a newer version), so a copy installed on
    // LV2_PATH would otherwise stand in for the very bundle asked for.
    LilvWorld* bundleWorld (const std::string& path)
    {
        // Keyed by the absolute, normalized, slash-terminated path, so a bundle instantiated twice
        // reuses its world and the data already loaded into it.
        if (const auto it = bundleWorlds.find (path); it != bundleWorlds.end())
            return it->second;
        auto* world = lilv_world_new();
        // The world is cached even when no file URI can be made from the path; instantiate then
        // fails on that same URI.
        bundleWorlds.emplace (path, world);
        Node bundle (lilv_new_file_uri (world, nullptr, path.c_str()));
        if (bundle.node != nullptr)
            lilv_world_load_bundle (world, bundle);
        return world;
    }

    // Everything on LV2_PATH, for plug-ins named by URI.
    LilvWorld* installedWorld()
    {
        // Created and loaded on first use only, then shared by every lookup by URI.
        if (pathWorld == nullptr)
        {
            pathWorld = lilv_world_new();
            lilv_world_load_all (pathWorld);
        }
        return pathWorld;
    }

    std::map<std::string, LilvWorld*> bundleWorlds;
    LilvWorld* pathWorld = nullptr;
    UridMap urids;
};

namespace
{
// unused marks a connectionOptional port of a kind the host does not handle; it is connected to
// null.
enum class PortKind
{
    audio,
    control,
    atom,
    cv,
    unused
};

// For a control port, value is the very float connected to the plug-in, so the plug-in reads
// inputs and writes outputs there in place.
struct Port
{
    std::string symbol;
    PortKind kind = PortKind::unused;
    bool input = false;
    bool controlDesignation = false; // the atom port designated lv2:control
    float value = 0.0f;
    std::vector<std::uint64_t> atomBuffer; // 64-bit words keep the atom alignment
};

// Queued by setParameter, turned into a patch:Set on the next run, then dropped.
struct PendingSet
{
    LV2_URID property;
    float value;
};
} // namespace

struct Instance::Impl
{
    // Only a successfully instantiated instance exists here, and instantiate activated it, so it
    // is deactivated before being freed.
    ~Impl()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // world gives access to the shared URID map; lilvWorld is the lilv world the plug-in was found
    // in, used again for presets.
    World::Impl* world = nullptr;
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    Settings settings;
    std::string uri, name;

    std::vector<Port> ports;
    std::vector<std::uint32_t> audioInputs, audioOutputs;
    // Both hold maxBlockLength floats, as large as any block run() accepts; every CV output writes
    // into the same scratch buffer.
    std::vector<float> silence; // CV inputs read this
    std::vector<float> scratch; // CV outputs write here
    // An index into ports, or -1 when the plug-in has no such port.
    int latencyPort = -1;
    int freewheelPort = -1;
    int messagePort = -1; // the atom input that receives patch:Set
    int notifyPort = -1;  // the atom output that carries the plug-in's patch:Set

    std::vector<std::pair<LV2_URID, float>> reported; // sized once; run() only fills it

    // writable holds full URIs of patch:writable properties; pending is reserved to maxPendingSets
    // entries.
    std::vector<std::string> writable;
    std::vector<PendingSet> pending;

    // Options and features: their addresses are handed to the plug-in, so they live as long as it.
    std::int32_t minBlock = 1, maxBlock = 0, nominalBlock = 0;
    float rate = 0.0f;
    // Ends with an all-zero entry that terminates the options array.
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    // Null-terminated; passed to instantiation and to the state functions.
    std::vector<const LV2_Feature*> features;

    LV2_Atom_Forge forge {};
    // Mapped once in instantiate, so run() never calls map, which locks and may allocate.
    LV2_URID atomChunk = 0, atomSequence = 0, atomObject = 0, atomBlank = 0, atomUrid = 0, atomFloat = 0;
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0;

    // Fills reported from the sequence the plug-in wrote on its notify port. Only objects of type
    // patch:Set whose property is a URID and whose value is a Float are kept, in event order; any
    // other event is skipped.
    void collectReportedValues() noexcept
    {
        reported.clear();
        if (notifyPort < 0)
            return;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (ports[(std::size_t) notifyPort].atomBuffer.data());
        if (sequence->atom.type != atomSequence) // a plug-in that wrote nothing leaves the empty chunk
            return;
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            // Once reported reaches its reserved capacity the remaining events are skipped, so
            // run() never allocates here.
            if ((event->body.type != atomObject && event->body.type != atomBlank) || reported.size() == reported.capacity())
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != patchSet)
                continue;
            // Set to null first because lv2_atom_object_get only writes the keys it finds.
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);
            if (property != nullptr && value != nullptr && property->type == atomUrid && value->type == atomFloat)
                reported.emplace_back (reinterpret_cast<const LV2_Atom_URID*> (property)->body,
                                       reinterpret_cast<const LV2_Atom_Float*> (value)->body);
        }
    }

    // A control input's value, by symbol, for lilv's state functions.
    Port* controlInput (const char* symbol)
    {
        for (auto& port : ports)
            if (port.kind == PortKind::control && port.input && port.symbol == symbol)
                return &port;
        return nullptr;
    }

    // lilv hands each port value stored in the state to the callback; only a float for a known
    // control input is written into its port, anything else is ignored. The plug-in's own state is
    // restored with the same features it was instantiated with.
    void restore (const LilvState* state)
    {
        lilv_state_restore (state, instance,
                            [] (const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type)
                            {
                                auto& d = *static_cast<Impl*> (self);
                                if (auto* port = d.controlInput (symbol); port != nullptr && type == d.atomFloat && size == sizeof (float))
                                    port->value = *static_cast<const float*> (value);
                            },
                            this, 0, features.data());
    }
};

// Private; only World::instantiate builds instances.
Instance::Instance (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
Instance::~Instance() = default;

const std::string& Instance::uri() const noexcept { return impl->uri; }
const std::string& Instance::name() const noexcept { return impl->name; }
int Instance::numAudioInputs() const noexcept { return (int) impl->audioInputs.size(); }
int Instance::numAudioOutputs() const noexcept { return (int) impl->audioOutputs.size(); }
const Settings& Instance::settings() const noexcept { return impl->settings; }
const std::vector<std::string>& Instance::writableParameters() const noexcept { return impl->writable; }

// Writes the connected value, so the plug-in sees it on the next run; with duplicate symbols the
// first input wins.
bool Instance::setControl (const std::string& symbol, float value)
{
    for (auto& port : impl->ports)
        if (port.kind == PortKind::control && port.input && port.symbol == symbol)
        {
            port.value = value;
            return true;
        }
    return false;
}

// Only a control input designated lv2:freeWheeling is remembered as this port.
bool Instance::setFreewheeling (bool on)
{
    if (impl->freewheelPort < 0)
        return false;
    impl->ports[(std::size_t) impl->freewheelPort].value = on ? 1.0f : 0.0f;
    return true;
}

// Matches inputs and outputs; an output holds what the plug-in wrote in the last run.
bool Instance::control (const std::string& symbol, float& value) const
{
    for (const auto& port : impl->ports)
        if (port.kind == PortKind::control && port.symbol == symbol)
        {
            value = port.value;
            return true;
        }
    return false;
}

// Before the first run this is the port's default or minimum, not a value the plug-in reported.
float Instance::latency() const
{
    return impl->latencyPort < 0 ? -1.0f : impl->ports[(std::size_t) impl->latencyPort].value;
}

// Checks come in order: a message port exists, the value is finite, the name is writable either as
// given or prefixed with the plug-in URI and a colon (with plug-in URI P, "mix" is tried as
// "P:mix"), and the queue has room.
std::string Instance::setParameter (const std::string& property, float value)
{
    if (impl->messagePort < 0)
        return impl->uri + " has no control input for parameter messages";
    if (! std::isfinite (value))
        return "the value for " + property + " is not a finite number";

    auto full = property;
    if (std::find (impl->writable.begin(), impl->writable.end(), full) == impl->writable.end())
        full = impl->uri + ":" + property;
    if (std::find (impl->writable.begin(), impl->writable.end(), full) == impl->writable.end())
        return impl->uri + " has no writable parameter " + property;
    // The limit equals the reserved capacity, so push_back never reallocates.
    if (impl->pending.size() >= maxPendingSets)
        return "too many parameter changes before the next block";

    // Mapping here rather than in run() keeps the lock and any allocation off the processing call.
    impl->pending.push_back ({ impl->world->urids.map (full.c_str()), value });
    return {};
}

// numFrames is clamped to 0..maxBlockLength, so a negative count runs zero frames. inputs and
// outputs must hold at least numAudioInputs and numAudioOutputs pointers.
void Instance::run (const float* const* inputs, float* const* outputs, int numFrames) noexcept
{
    auto& d = *impl;
    numFrames = std::clamp (numFrames, 0, d.settings.maxBlockLength);

    // Audio ports are connected on every call, as the caller's buffers may differ between blocks.
    for (std::size_t i = 0; i < d.audioInputs.size(); ++i)
        lilv_instance_connect_port (d.instance, d.audioInputs[i], const_cast<float*> (inputs[i]));
    for (std::size_t i = 0; i < d.audioOutputs.size(); ++i)
        lilv_instance_connect_port (d.instance, d.audioOutputs[i], outputs[i]);

    for (std::size_t index = 0; index < d.ports.size(); ++index)
    {
        auto& port = d.ports[index];
        if (port.kind != PortKind::atom)
            continue;

        // The buffer's capacity in bytes: the default 8192 bytes are 1024 words.
        const auto bytes = (std::uint32_t) (port.atomBuffer.size() * sizeof (std::uint64_t));
        if (! port.input)
        {
            // An output sequence starts as an empty chunk of the whole capacity.
            auto* atom = reinterpret_cast<LV2_Atom*> (port.atomBuffer.data());
            // The chunk's size tells the plug-in how many bytes after the header it may fill.
            atom->size = bytes - (std::uint32_t) sizeof (LV2_Atom);
            atom->type = d.atomChunk;
            continue;
        }

        // Every atom input is rewritten each block as a sequence with frame timestamps; without
        // this the previous block's events would be delivered again.
        lv2_atom_forge_set_buffer (&d.forge, reinterpret_cast<std::uint8_t*> (port.atomBuffer.data()), bytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&d.forge, &sequence, 0);
        if ((int) index == d.messagePort)
        {
            // All queued changes go at frame 0, in the order setParameter queued them.
            for (const auto& set : d.pending)
            {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_frame_time (&d.forge, 0);
                lv2_atom_forge_object (&d.forge, &object, 0, d.patchSet);
                lv2_atom_forge_key (&d.forge, d.patchProperty);
                lv2_atom_forge_urid (&d.forge, set.property);
                lv2_atom_forge_key (&d.forge, d.patchValue);
                lv2_atom_forge_float (&d.forge, set.value);
                lv2_atom_forge_pop (&d.forge, &object);
            }
        }
        lv2_atom_forge_pop (&d.forge, &sequence);
    }
    // Cleared after forging, so each queued change reaches exactly one run.
    d.pending.clear();

    lilv_instance_run (d.instance, (std::uint32_t) numFrames);
    // Replaces the previous block's reports.
    d.collectReportedValues();
}

// Turns the reported URIDs back into URIs; an entry whose URID cannot be unmapped is dropped.
std::vector<std::pair<std::string, float>> Instance::reportedValues() const
{
    std::vector<std::pair<std::string, float>> values;
    for (const auto& [property, value] : impl->reported)
        if (const auto* uri = impl->world->urids.unmap (property))
            values.emplace_back (uri, value);
    return values;
}

// Presets are the plug-in's related resources of class pset:Preset; each is loaded to read its
// rdfs:label, which comes out empty when absent.
std::vector<Instance::Preset> Instance::presets() const
{
    auto* world = impl->lilvWorld;
    Node presetClass (lilv_new_uri (world, LV2_PRESETS__Preset)), label (lilv_new_uri (world, LILV_NS_RDFS "label"));
    std::vector<Preset> result;
    auto* related = lilv_plugin_get_related (impl->plugin, presetClass);
    LILV_FOREACH (nodes, it, related)
    {
        const auto* preset = lilv_nodes_get (related, it);
        lilv_world_load_resource (world, preset);
        Node name (lilv_world_get (world, preset, label, nullptr));
        result.push_back ({ toString (preset), toString (name) });
    }
    lilv_nodes_free (related);
    return result;
}

// Loads the preset's own data into the plug-in's world before building a state from it; a URI that
// yields no state is reported as no preset.
std::string Instance::applyPreset (const std::string& presetUri)
{
    auto* world = impl->lilvWorld;
    Node preset (lilv_new_uri (world, presetUri.c_str()));
    lilv_world_load_resource (world, preset);
    auto* state = lilv_state_new_from_world (world, &impl->world->urids.mapFeature, preset);
    if (state == nullptr)
        return "no preset " + presetUri;
    // Port values land in the connected buffers, so the plug-in uses them from the next run.
    impl->restore (state);
    lilv_state_free (state);
    return {};
}

// Captures the source's state, with each control input handed out by pointer to its current value,
// then restores that state into this instance through restore.
std::string Instance::restoreStateOf (Instance& source)
{
    auto& s = *source.impl;
    auto* state = lilv_state_new_from_instance (
        s.plugin, s.instance, &s.world->urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
        [] (const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type) -> const void*
        {
            // Symbols that are not control inputs come back as null with size and type 0.
            auto& d = *static_cast<Impl*> (self);
            auto* port = d.controlInput (symbol);
            *size = port != nullptr ? sizeof (float) : 0;
            *type = port != nullptr ? d.atomFloat : 0;
            return port != nullptr ? &port->value : nullptr;
        },
        &s, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, s.features.data());
    if (state == nullptr)
        return "cannot save the state of " + s.uri;
    impl->restore (state);
    lilv_state_free (state);
    return {};
}

// Calls the plug-in's own save directly with a store callback that keeps only the value stored
// under key with type atom:String; without a state interface or save function the result is empty.
std::string Instance::savedString (const std::string& key)
{
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (impl->instance, LV2_STATE__interface));
    if (state == nullptr || state->save == nullptr)
        return {};

    struct Wanted
    {
        LV2_URID key, stringType;
        std::string value;
    } wanted { impl->world->urids.map (key.c_str()), impl->world->urids.map (LV2_ATOM__String), {} };

    state->save (lilv_instance_get_handle (impl->instance),
                 [] (LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size, std::uint32_t type, std::uint32_t)
                 {
                     auto& w = *static_cast<Wanted*> (handle);
                     // If the plug-in stores the key more than once, the last string wins.
                     if (key == w.key && type == w.stringType && size > 0)
                         w.value.assign (static_cast<const char*> (value), size - 1); // without the terminating zero
                     return LV2_STATE_SUCCESS;
                 },
                 &wanted, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, impl->features.data());
    return wanted.value;
}

World::World() : impl (std::make_unique<Impl>()) {}
World::~World() = default;

// Validates settings, finds the plug-in, checks features, sorts ports, then instantiates, connects
// and activates; any failure returns null with error set.
std::unique_ptr<Instance> World::instantiate (const std::string& pluginOrBundle, const Settings& settings,
                                              std::string& error, const std::string& uri)
{
    error.clear();

    // Written as a negated range so a NaN rate fails too; the block length must be 1 to 1048576.
    if (! (settings.sampleRate >= 1.0 && settings.sampleRate <= 1.0e6) || settings.maxBlockLength < 1
        || settings.maxBlockLength > (1 << 20))
    {
        error = "unusable sample rate or block length";
        return nullptr;
    }

    // A folder is a bundle to load on its own; anything else is a URI found on LV2_PATH.
    std::error_code ec;
    // Errors are kept in ec, so a path that does not exist is taken as a URI.
    const bool isBundle = std::filesystem::is_directory (pluginOrBundle, ec);
    std::string bundleUri;
    LilvWorld* world = nullptr;
    if (isBundle)
    {
        // Normalizing makes "a/./b.lv2" and "a/b.lv2" the same cache key; a trailing slash is
        // added when missing.
        auto path = std::filesystem::absolute (pluginOrBundle, ec).lexically_normal().string();
        if (path.empty() || path.back() != '/')
            path += '/'; // bundle URIs end in a slash
        world = impl->bundleWorld (path);
        Node bundle (lilv_new_file_uri (world, nullptr, path.c_str()));
        if (bundle.node == nullptr)
        {
            error = "cannot make a URI of " + pluginOrBundle;
            return nullptr;
        }
        bundleUri = toString (bundle);
    }
    else
    {
        world = impl->installedWorld();
    }
    const auto newUri = [world] (const char* u) { return lilv_new_uri (world, u); };

    // For a bundle the optional uri selects the plug-in, and an empty one accepts every plug-in in
    // it; otherwise the argument itself is the URI.
    const auto wanted = isBundle ? uri : pluginOrBundle;
    const LilvPlugin* plugin = nullptr;
    const auto* plugins = lilv_world_get_all_plugins (world);
    int matches = 0;
    LILV_FOREACH (plugins, it, plugins)
    {
        const auto* p = lilv_plugins_get (plugins, it);
        // Only plug-ins whose bundle URI equals the requested bundle's count.
        if (isBundle && toString (lilv_plugin_get_bundle_uri (p)) != bundleUri)
            continue;
        if (! wanted.empty() && toString (lilv_plugin_get_uri (p)) != wanted)
            continue;
        plugin = p;
        ++matches;
    }
    if (plugin == nullptr)
    {
        error = isBundle ? "no plug-in " + (wanted.empty() ? std::string() : wanted + " ") + "in the bundle " + pluginOrBundle
                         : "no plug-in " + pluginOrBundle + " on LV2_PATH";
        return nullptr;
    }
    // Several matches can only be told apart by a URI, so they are refused rather than one picked.
    if (matches > 1)
    {
        error = "the bundle " + pluginOrBundle + " holds several plug-ins: name one by its URI";
        return nullptr;
    }

    auto d = std::make_unique<Instance::Impl>();
    d->world = impl.get();
    d->lilvWorld = world;
    d->plugin = plugin;
    d->settings = settings;
    d->uri = toString (lilv_plugin_get_uri (plugin));
    {
        Node name (lilv_plugin_get_name (plugin));
        d->name = toString (name);
    }

    auto& urids = impl->urids;
    const auto map = [&] (const char* u) { return urids.map (u); };

    // Features: a plug-in that requires anything else is refused before it is instantiated.
    d->maxBlock = d->nominalBlock = (std::int32_t) settings.maxBlockLength;
    d->rate = (float) settings.sampleRate;
    const auto intType = map (LV2_ATOM__Int);
    const auto floatType = map (LV2_ATOM__Float);
    // Each option points at a field of d, which stays at one heap address for the instance's life.
    d->options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (std::int32_t), intType, &d->minBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), intType, &d->maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (std::int32_t), intType, &d->nominalBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &d->rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    d->mapFeature = { LV2_URID__map, &urids.mapFeature };
    d->unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
    d->optionsFeature = { LV2_OPTIONS__options, d->options.data() };
    d->boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The trailing nullptr terminates the list for the plug-in; the search below stops before it
    // with end() - 1.
    d->features = { &d->mapFeature, &d->unmapFeature, &d->optionsFeature, &d->boundedFeature, nullptr };

    {
        auto* required = lilv_plugin_get_required_features (plugin);
        LILV_FOREACH (nodes, it, required)
        {
            const auto feature = toString (lilv_nodes_get (required, it));
            // Each unknown feature overwrites error, so the message names the last one found.
            const bool known = std::any_of (d->features.begin(), d->features.end() - 1,
                                            [&] (const LV2_Feature* f) { return feature == f->URI; });
            if (! known)
                error = d->uri + " requires the feature " + feature + ", which this host does not provide";
        }
        lilv_nodes_free (required);
        if (! error.empty())
            return nullptr;
    }

    // Ports.
    Node audioClass (newUri (LV2_CORE__AudioPort)), controlClass (newUri (LV2_CORE__ControlPort)),
        cvClass (newUri (LV2_CORE__CVPort)), atomClass (newUri (LV2_ATOM__AtomPort)),
        inputClass (newUri (LV2_CORE__InputPort)), outputClass (newUri (LV2_CORE__OutputPort)),
        optional (newUri (LV2_CORE__connectionOptional)), designation (newUri (LV2_CORE__designation)),
        controlDesignation (newUri (LV2_CORE__control)), enabledDesignation (newUri (LV2_CORE__enabled)),
        freewheelDesignation (newUri (LV2_CORE__freeWheeling)),
        minimumSize (newUri (LV2_RESIZE_PORT__minimumSize)), patchMessage (newUri (LV2_PATCH__Message)),
        supports (newUri (LV2_ATOM__supports)), writableProperty (newUri (LV2_PATCH__writable));

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
    // lilv writes NaN where a port has no minimum, maximum or default.
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());
    d->ports.resize (numPorts);
    int firstAtomInput = -1;

    for (std::uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* lp = lilv_plugin_get_port_by_index (plugin, index);
        auto& port = d->ports[index];
        port.symbol = toString (lilv_port_get_symbol (plugin, lp));
        port.input = lilv_port_is_a (plugin, lp, inputClass);
        if (! port.input && ! lilv_port_is_a (plugin, lp, outputClass))
        {
            error = "port " + port.symbol + " is neither an input nor an output";
            return nullptr;
        }

        if (lilv_port_is_a (plugin, lp, audioClass))
        {
            port.kind = PortKind::audio;
            (port.input ? d->audioInputs : d->audioOutputs).push_back (index);
        }
        else if (lilv_port_is_a (plugin, lp, controlClass))
        {
            port.kind = PortKind::control;
            // The default, else the minimum, else 0: a NaN default with minimum -1 starts at -1.
            port.value = std::isnan (defaults[index]) ? (std::isnan (minimum[index]) ? 0.0f : minimum[index]) : defaults[index];
            Node designated (lilv_port_get (plugin, lp, designation));
            // An lv2:enabled input starts at 1 (on), whatever its default.
            if (port.input && designated.node != nullptr && lilv_node_equals (designated, enabledDesignation))
                port.value = 1.0f;
            // A freewheeling input starts off and is remembered for setFreewheeling.
            if (port.input && designated.node != nullptr && lilv_node_equals (designated, freewheelDesignation))
            {
                port.value = 0.0f;
                d->freewheelPort = (int) index;
            }
        }
        else if (lilv_port_is_a (plugin, lp, atomClass))
        {
            port.kind = PortKind::atom;
            std::size_t bytes = defaultAtomBytes;
            Node size (lilv_port_get (plugin, lp, minimumSize));
            if (size.node != nullptr && lilv_node_is_int (size))
                bytes = std::max (bytes, (std::size_t) std::max (0, lilv_node_as_int (size)));
            // Rounded up to whole 64-bit words: 10000 bytes give 1250 words, 10001 give 1251.
            port.atomBuffer.assign ((bytes + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t), 0);

            Node designated (lilv_port_get (plugin, lp, designation));
            port.controlDesignation = designated.node != nullptr && lilv_node_equals (designated, controlDesignation);
            if (port.input)
            {
                // The first input supporting patch:Message is kept as the fallback message port.
                if (firstAtomInput < 0 && lilv_port_supports_event (plugin, lp, patchMessage))
                    firstAtomInput = (int) index;
                // An input designated lv2:control takes precedence as the message port.
                if (port.controlDesignation && d->messagePort < 0)
                    d->messagePort = (int) index;
            }
            else if (d->notifyPort < 0 && (port.controlDesignation || lilv_port_supports_event (plugin, lp, patchMessage)))
            {
                d->notifyPort = (int) index;
            }
        }
        else if (lilv_port_is_a (plugin, lp, cvClass))
        {
            port.kind = PortKind::cv;
        }
        else if (! lilv_port_has_property (plugin, lp, optional))
        {
            error = "port " + port.symbol + " is of a kind this host cannot connect";
            return nullptr;
        }
    }
    if (d->messagePort < 0)
        d->messagePort = firstAtomInput;
    d->latencyPort = lilv_plugin_has_latency (plugin) ? (int) lilv_plugin_get_latency_port_index (plugin) : -1;

    {
        // The writable parameters are the patch:writable objects of the plug-in's URI in its
        // world.
        Node subject (lilv_new_uri (world, d->uri.c_str()));
        auto* properties = lilv_world_find_nodes (world, subject, writableProperty, nullptr);
        LILV_FOREACH (nodes, it, properties)
            d->writable.push_back (toString (lilv_nodes_get (properties, it)));
        lilv_nodes_free (properties);
    }
    // Reserved once, so setParameter and collectReportedValues never reallocate while running.
    d->pending.reserve (maxPendingSets);
    d->reported.reserve (maxPendingSets);
    d->silence.assign ((std::size_t) settings.maxBlockLength, 0.0f);
    d->scratch.assign ((std::size_t) settings.maxBlockLength, 0.0f);

    // The forge maps its own atom types through the same shared map.
    lv2_atom_forge_init (&d->forge, &urids.mapFeature);
    d->atomChunk = map (LV2_ATOM__Chunk);
    d->atomSequence = map (LV2_ATOM__Sequence);
    d->atomObject = map (LV2_ATOM__Object);
    d->atomBlank = map (LV2_ATOM__Blank);
    d->atomUrid = map (LV2_ATOM__URID);
    d->atomFloat = map (LV2_ATOM__Float);
    d->patchSet = map (LV2_PATCH__Set);
    d->patchProperty = map (LV2_PATCH__property);
    d->patchValue = map (LV2_PATCH__value);

    // features points into d, which stays valid for as long as the instance lives.
    d->instance = lilv_plugin_instantiate (plugin, settings.sampleRate, d->features.data());
    if (d->instance == nullptr)
    {
        error = "the plug-in " + d->uri + " failed to instantiate";
        return nullptr;
    }

    // Everything but the audio, which run() connects, stays connected for the instance's life.
    for (std::uint32_t index = 0; index < numPorts; ++index)
    {
        auto& port = d->ports[index];
        switch (port.kind)
        {
            // Control, atom and CV buffers stay where they are, so connecting them once is enough.
            case PortKind::control: lilv_instance_connect_port (d->instance, index, &port.value); break;
            case PortKind::atom: lilv_instance_connect_port (d->instance, index, port.atomBuffer.data()); break;
            case PortKind::cv: lilv_instance_connect_port (d->instance, index, port.input ? d->silence.data() : d->scratch.data()); break;
            case PortKind::audio:
            case PortKind::unused: lilv_instance_connect_port (d->instance, index, nullptr); break;
        }
    }
    // Activated only after every port is connected; the Impl destructor deactivates it.
    lilv_instance_activate (d->instance);

    // The constructor is private, so the Instance is built with new here, where World is a friend.
    return std::unique_ptr<Instance> (new Instance (std::move (d)));
}
} // namespace vnd::lv2host
