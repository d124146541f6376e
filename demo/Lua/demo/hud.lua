-- A UI panel over the scene: an overlay canvas scaled from a 1280 x 720
-- design, a dark panel in the top-right corner with a title and a thin bar
-- laid out in a column.
local hud = {}

local kScaleWithScreenSize = 1
local kMiddleCenter = 4

local function Child(GameObject, parent, name)
  local go = GameObject.New(name)
  go:AddComponent('RectTransform')
  go.transform:SetParent(parent, false)
  return go
end

function hud.Build(GameObject)
  local root = GameObject.New('Canvas')
  root:AddComponent('Canvas')
  local scaler = root:AddComponent('CanvasScaler')
  scaler.uiScaleMode = kScaleWithScreenSize
  scaler.referenceResolution = Vector2.New(1280, 720)

  local box = Child(GameObject, root.transform, 'Panel')
  local rect = box.transform
  rect.anchorMin = Vector2.New(1, 1)
  rect.anchorMax = Vector2.New(1, 1)
  rect.pivot = Vector2.New(1, 1)
  rect.anchoredPosition = Vector2.New(-16, -16)
  rect.sizeDelta = Vector2.New(200, 70)
  box:AddComponent('Image').color = Color.New(0.1, 0.12, 0.2, 0.9)
  local column = box:AddComponent('VerticalLayoutGroup')
  column.spacing = 8
  column.childForceExpandHeight = false

  local title = Child(GameObject, rect, 'Title'):AddComponent('Text')
  title.text = 'Inner Orbit'
  title.fontSize = 28
  title.alignment = kMiddleCenter
  title.color = Color.New(1, 0.85, 0.3, 1)

  local bar = Child(GameObject, rect, 'Bar')
  bar:AddComponent('Image').color = Color.New(0.3, 0.8, 0.4, 1)
  bar:AddComponent('LayoutElement').preferredHeight = 12
  print('demo: UI panel with ' .. title.text)
  return root
end

return hud
