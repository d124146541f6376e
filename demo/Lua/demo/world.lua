-- A small scene: a sun at the origin and a planet that circles it, seen
-- from above by an orthographic camera; the numbers come from the engine's
-- value types and bound classes.
local world = {}

local level = require 'demo.level'

local Material = UnityEngine.Material
local Mesh = UnityEngine.Mesh
local Shader = UnityEngine.Shader

local kSolidColor = 2  -- CameraClearFlags.SolidColor
local background = Color.New(0.02, 0.02, 0.08, 1)
local planetColour = Color.New(0.2, 0.45, 1, 1)

local sun, planet
local angle = 0

-- A cube of half-size `h` about its centre: four corners and two triangles
-- per face, wound clockwise as seen from outside, which is the front.
local function Cube(h)
  local vertices, normals, triangles = {}, {}, {}
  local faces = {
    { Vector3.up, Vector3.right }, { Vector3.down, Vector3.right },
    { Vector3.right, Vector3.forward }, { Vector3.left, Vector3.forward },
    { Vector3.forward, Vector3.right }, { Vector3.back, Vector3.right },
  }
  for _, face in ipairs(faces) do
    local n, u = face[1], face[2]
    local v = Vector3.Cross(u, n)
    local c = n * h
    local first = #vertices
    for _, corner in ipairs { c - u * h - v * h, c - u * h + v * h, c + u * h + v * h, c + u * h - v * h } do
      vertices[#vertices + 1] = corner
      normals[#normals + 1] = n
    end
    for _, i in ipairs { 0, 1, 2, 0, 2, 3 } do triangles[#triangles + 1] = first + i end
  end
  local mesh = Mesh.New()
  mesh.vertices = vertices
  mesh.normals = normals
  mesh.triangles = triangles
  mesh:RecalculateBounds()
  return mesh
end

-- Makes `transform`'s object drawn as a cube of colour `colour`.
local function Show(transform, halfSize, colour)
  local go = transform.gameObject
  go:AddComponent('MeshFilter').sharedMesh = Cube(halfSize)
  local material = Material.New(Shader.Find('Unlit/Color'))
  material.color = colour
  go:AddComponent('MeshRenderer').sharedMaterial = material
end

world.Show = Show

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
  Show(sun, 1, colour)
  Show(planet, 0.4, planetColour)
  -- Above the sun looking down: the screen's right is +x, its up +z.
  local eye = GameObject.New('Camera')
  eye.transform.position = Vector3.New(0, 20, 0)
  eye.transform.rotation = Quaternion.Euler(90, 0, 0)
  local camera = eye:AddComponent('Camera')
  camera.clearFlags = kSolidColor
  camera.backgroundColor = background
  camera.orthographic = true
  camera.orthographicSize = level.radius + 1.5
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
