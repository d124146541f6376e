-- RaycastHit: what a ray cast reports, built by the native push from six
-- values in this order: collider, distance, normal, point, rigidbody,
-- transform. Fields the push leaves out arrive as nil.

local ValueType = require "ValueType"

local setmetatable = setmetatable

local RaycastHit = ValueType.Define("RaycastHit")

function RaycastHit.New(collider, distance, normal, point, rigidbody, transform)
  return setmetatable({
    collider = collider,
    distance = distance,
    normal = normal,
    point = point,
    rigidbody = rigidbody,
    transform = transform,
  }, RaycastHit)
end

function RaycastHit.Get(hit)
  ValueType.CheckTable("RaycastHit.Get", hit)
  return hit.collider, hit.distance, hit.normal, hit.point, hit.rigidbody, hit.transform
end

return RaycastHit
