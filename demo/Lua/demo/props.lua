-- A prop loaded from an asset bundle the server holds: the prefab Beacon
-- is asked for by name, copied into the scene beside the sun and drawn.
local props = {}

local Object = UnityEngine.Object

function props.Place(world)
  ResourceUpdateManager.LoadAsset('Beacon', '', function(name, prefab)
    if prefab == nil then
      print('demo: the prefab ' .. name .. ' did not load')
      return
    end
    local beacon = Object.Instantiate(prefab, Vector3.New(3.5, 0, -3.5), Quaternion.Euler(0, 0, 0))
    world.Show(beacon.transform, 0.3, Color.New(0.4, 0.8, 1.0, 1.0))
    local p = beacon.transform.position
    print(string.format('demo: instantiated prefab %s from its bundle at (%.1f, %.1f, %.1f) with %d child',
                        beacon.name, p.x, p.y, p.z, beacon.transform.childCount))
  end)
end

return props
