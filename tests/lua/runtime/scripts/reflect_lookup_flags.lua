local found = function(x) return x ~= nil end
return found(R.findmethod(T, "Secret")),            -- public only by default
       found(R.findmethod(T, "Secret", 36)),        -- non-public | instance
       found(R.findmethod(T, "Secret", 40)),        -- non-public | static
       found(R.findmethod(T, "Add", {I32, I32})),   -- a sequence of types
       found(R.findfield(T, "hidden")),
       found(R.findfield(T, "hidden", 36)),
       found(R.findfield(T, "total", 20)),          -- public instance: not the static field
       found(R.findfield(T, "total", 24)),
       found(R.findmethod(T, "BaseName")),          -- inherited
       found(R.findmethod(T, "BaseName", 30)),      -- declared only
       found(R.findmethod(T, "secret", 37))         -- ignoring case
