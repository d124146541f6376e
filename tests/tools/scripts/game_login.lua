-- Connects to the dev server's game side, logs in as the demo player,
-- sends one echo and prints every reply. `gamePort` is the port the dev
-- server printed.
NetworkManager.onConnect = function()
  print('connected to the game server')
  local login = ByteBuffer.New()
  login:Write('demo player')
  NetworkManager.Send(2, 1, login)
  local echo = ByteBuffer.New()
  echo:Write('ping')
  NetworkManager.Send(1, 7, echo)
end
NetworkManager.onMessage = function(main, sub, body)
  if main == 2 and sub == 2 then
    print('login reply: ' .. body:ReadInt32() .. ' ' .. body:ReadString())
  elseif main == 1 then
    print('echo ' .. sub .. ': ' .. body:ReadString())
  end
end
NetworkManager.onError = function() print('cannot reach the game server') end
NetworkManager.onClose = function() print('the game server connection closed') end
NetworkManager.Connect('127.0.0.1', gamePort)
