-- The demo's main module. The start-up calls main.Start once, when the
-- scripts are in place and Lua has started, and main.Update every frame.
local world = require 'demo.world'
local net = require 'demo.net'
local props = require 'demo.props'
local panel = require 'demo.panel'
local hud = require 'demo.hud'

local GameObject = UnityEngine.GameObject
local Time = UnityEngine.Time

main = {}

local frames = 0

function main.Start()
  print('demo: main module running (start-up stage ' .. AppSettingsBehaviour.stage .. ')')
  print('demo: ' .. world.Describe())
  world.Build(GameObject)
  props.Place(world)
  panel.Build(GameObject, world)
  hud.Build(GameObject)
  net.Start(os.getenv('MOON_DEMO_GAME_SERVER'))
end

function main.Update()
  frames = frames + 1
  world.Step(Time.deltaTime)
  if frames % 30 == 0 then
    print(string.format('demo: frame %d, %.2f s of game time, %s', frames, Time.time, world.Report()))
  end
end
