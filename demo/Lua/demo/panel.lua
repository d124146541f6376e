-- A GUI window over the scene: the game object "DemoPanel" carries a named
-- behaviour, whose OnGUI calls DemoPanel.OnGUI below once per GUI event.
local panel = {}

local GUI, GUILayout = UnityEngine.GUI, UnityEngine.GUILayout
local Time = UnityEngine.Time

local presses = 0

function panel.Build(GameObject, world)
  DemoPanel = {}
  function DemoPanel.OnGUI()
    GUI.Window(1, { x = 8, y = 8, width = 300, height = 150 }, function()
      GUILayout.Label(string.format('frame %d, %.2f s', Time.frameCount, Time.time))
      GUILayout.Label(world.Report())
      if GUILayout.Button('Pressed ' .. presses .. ' times') then presses = presses + 1 end
    end, 'Moonport demo')
  end
  GameObject.New('DemoPanel'):AddComponent('LuaNamedBehaviour')
end

return panel
