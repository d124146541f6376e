// The class library's generic collection definitions that scripts see as
// class tables: ReadOnlyCollection<T>, List<T>, Dictionary<K, V> with its
// key and value collections, and KeyValuePair<K, V>. Only their types live
// here; constructed instances come from MakeGenericType.
#pragma once

#include "core/TypeInfo.h"

namespace moon::core {

struct Collections {
  Collections() = delete;

  static const TypeInfo& ReadOnlyCollectionDefinition();  // System.Collections.ObjectModel.ReadOnlyCollection`1
  static const TypeInfo& ListDefinition();                // System.Collections.Generic.List`1
  static const TypeInfo& DictionaryDefinition();          // System.Collections.Generic.Dictionary`2
  static const TypeInfo& KeyCollectionDefinition();       // ...Dictionary`2+KeyCollection
  static const TypeInfo& ValueCollectionDefinition();     // ...Dictionary`2+ValueCollection
  static const TypeInfo& KeyValuePairDefinition();        // System.Collections.Generic.KeyValuePair`2, a value type
};

}  // namespace moon::core
