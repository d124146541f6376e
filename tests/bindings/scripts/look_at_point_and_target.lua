local looker = GameObject.New("looker").transform
local target = GameObject.New("target").transform
target.position = Vector3.New(0, 0, -5)
looker:LookAt(Vector3.New(5, 0, 0))
lookedAtPoint = looker.forward
looker:LookAt(target)
lookedAtTarget = looker.forward
