-- What Ardour's own controls read for the LV2 plug-in's parameters, headless on the dummy
-- backend: adds the plug-in to a track of a fresh session, lets the engine run it, prints each
-- parameter control's value next to its default, then sets Mix from the host and reads it.
--   HOME=$(mktemp -d) LV2_PATH=build/Vandrel_artefacts/Release/LV2 ardour7-lua scripts/ardour-lv2-values.lua
AudioEngine:set_backend ("None (Dummy)", "", "")
local folder = os.tmpname ()
os.remove (folder)
local session = create_session (folder, "probe", 48000)
assert (session, "no session")
local track = Session:new_audio_track (2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local plugin = ARDOUR.LuaAPI.new_plugin (Session, "urn:tamsor-audio:vandrel", ARDOUR.PluginType.LV2, "")
assert (not plugin:isnil (), "the plug-in is not on LV2_PATH")
track:add_processor_by_index (plugin, 0, nil, true)
ARDOUR.LuaAPI.usleep (1500000)
print ("engine running: " .. tostring (AudioEngine:running ()))

local controls = plugin:to_automatable ()
local mix = nil
for parameter in controls:all_automatable_params ():iter () do
  local control = controls:automation_control (parameter, false)
  if not control:isnil () and control:name ():find ("^property%-") then
    print (string.format ("%-48s reads %9.4f, default %9.4f", control:name (), control:get_value (), control:normal ()))
    if control:name ():find (":mix$") then mix = control end
  end
end
if mix then
  mix:set_value (0.7, PBD.GroupControlDisposition.NoGroup)
  ARDOUR.LuaAPI.usleep (300000)
  print (string.format ("after the host set Mix to 0.7 it reads %.4f", mix:get_value ()))
end
close_session ()
