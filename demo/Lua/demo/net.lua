-- The demo's talk with the game server: connect, log in as the demo player,
-- send one echo, and print every reply. The server's address comes from the
-- environment ("host:port" in MOON_DEMO_GAME_SERVER); without it the demo
-- plays offline.
local net = {}

local LOGIN, LOGIN_REQUEST, LOGIN_REPLY = 2, 1, 2
local ECHO = 1

function net.Start(address)
  if not address or address == '' then
    print('demo: no game server given, playing offline')
    return
  end
  local host, port = address:match('^([^:]+):(%d+)$')
  if not host then
    print('demo: not a host:port address: ' .. address)
    return
  end
  NetworkManager.onConnect = function()
    print('demo: connected to the game server at ' .. address)
    local login = ByteBuffer.New()
    login:Write('demo player')
    NetworkManager.Send(LOGIN, LOGIN_REQUEST, login)
    local echo = ByteBuffer.New()
    echo:Write('ping')
    NetworkManager.Send(ECHO, 7, echo)
  end
  NetworkManager.onMessage = function(main, sub, body)
    if main == LOGIN and sub == LOGIN_REPLY then
      print('demo: login reply ' .. body:ReadInt32() .. ': ' .. body:ReadString())
    elseif main == ECHO then
      print('demo: echo ' .. sub .. ': ' .. body:ReadString())
    end
  end
  NetworkManager.onError = function() print('demo: cannot reach the game server at ' .. address) end
  NetworkManager.onClose = function() print('demo: the game server closed the connection') end
  NetworkManager.Connect(host, tonumber(port))
end

return net
