-- The module of the game object "Panel": an OnGUI drawn from Lua.
local GUI, GUILayout, GUILayoutUtility, Event = UnityEngine.GUI, UnityEngine.GUILayout, UnityEngine.GUILayoutUtility,
  UnityEngine.Event
local kRepaint = 7

Panel = { clicks = 0, passes = 0, fail = false }

function Panel.OnGUI()
  Panel.passes = Panel.passes + 1
  if Panel.fail then GUI.Label(42, 'not a rectangle') end
  if GUI.Button({ x = 10, y = 10, width = 100, height = 30 }, 'Press') then Panel.clicks = Panel.clicks + 1 end
  GUILayout.BeginArea({ x = 0, y = 100, width = 300, height = 100 })
  GUILayout.Label('sized', GUILayout.Width(120))
  if Event.current.type == kRepaint then Panel.labelWidth = GUILayoutUtility.GetLastRect().width end
  GUILayout.EndArea()
  local r = GUI.Window(3, { x = 200, y = 0, width = 100, height = 80 }, function(id) Panel.windowId = id end, 'W')
  Panel.windowX = r.x
end
