local found = function(x) return x ~= nil end
return found(R.findmethod(T, "Add", {I32, I32}, nil)),
       found(R.findmethod(T, "Add", 28, nil, {I32, I32}, nil)),
       found(R.findmethod(T, "Add", 20, nil, {I32, I32}, nil)),   -- instance only: Add is static
       found(R.findmethod(T, "Add", 28, nil, standard, {I32, I32}, nil)),
       found(R.findmethod(T, "Add", 28, nil, nil, {I32, I32}, nil)),
       found(R.findmethod(T, "Add", 28, nil, varargs, {I32, I32}, nil)),
       found(R.findproperty(T, "Item", Dbl, {I32})),
       found(R.findproperty(T, "Item", Str, {I32})),              -- the Int32 indexer is a Double
       found(R.findproperty(T, "Item", nil, {Str}, nil)),
       found(R.findproperty(T, "Item", 28, nil, Str, {Str}, nil)),
       found(R.findproperty(T, "Label", 20)),
       found(R.findproperty(T, "Label", 24))                      -- static only
