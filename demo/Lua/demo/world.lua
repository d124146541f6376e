-- A small scene: a sun at the origin and a planet that circles it; the
-- numbers come from the engine's value types and bound classes.
local world = {}

local level = require 'demo.level'

local sun, planet
local angle = 0

function world.Describe()
  return string.format('level "%s", %d moons, orbit radius %g', level.name, level.moons, level.radius)
end

function world.Build(GameObject)
  sun = GameObject.New('Sun').transform
  planet = GameObject.New('Planet').transform
  planet:SetParent(sun)
  planet.localPosition = Vector3.New(level.radius, 0, 0)
  local tilt = Quaternion.Euler(0, 0, 23.5)
  sun.rotation = tilt
  local colour = Color.Lerp(Color.red, Color.yellow, 0.5)
  print(string.format('demo: built %s with %s, sun colour (%.2f, %.2f, %.2f)', sun.gameObject.name,
                      planet.gameObject.name, colour.r, colour.g, colour.b))
end

-- One orbit every four seconds.
function world.Step(dt)
  angle = (angle + dt * 90) % 360
  local rad = math.rad(angle)
  planet.localPosition = Vector3.New(math.cos(rad), 0, math.sin(rad)) * level.radius
end

function world.Report()
  local p = planet.position
  return string.format('planet at (%.2f, %.2f, %.2f), %.2f from the sun', p.x, p.y, p.z,
                       Vector3.Distance(p, sun.position))
end

return world
