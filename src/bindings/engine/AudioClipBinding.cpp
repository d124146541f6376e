/*
 * Lets scripts create audio clips and move sample data in and out of them. GetData and SetData
 * each have a table form, which goes through a temporary float vector, and an array form, which
 * hands the array's items straight to the clip.
 */
#include <string>
#include <vector>

#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "core/Exception.h"
#include "engine/audio/AudioClip.h"
#include "lua/runtime/LuaTableRef.h"

namespace moon::bindings {

namespace {

using engine::AudioClip;

// A function pointer carries no default arguments, so the signature bound here has all five
// parameters.
std::shared_ptr<AudioClip> Create(std::string name, int lengthSamples, int channels, int frequency, bool stream) {
  return AudioClip::Create(std::move(name), lengthSamples, channels, frequency, stream);
}

// Scripts pass a table (filled from index 1 up to its length) or a float array.
bool GetDataTable(const AudioClip& clip, const std::shared_ptr<lua::LuaTableRef>& data, int offsetSamples) {
  // Checked first because the next line reads the table's length.
  if (!data) throw core::ArgumentError("AudioClip.GetData needs a table to fill");
  // The table's length decides how many samples are asked for, so an empty table requests none. A
  // negative length is clamped to 0, as the cast would turn it into a huge size.
  std::vector<float> values(static_cast<std::size_t>(std::max(0, data->Length())));
  const bool ok = clip.GetData(values, offsetSamples);
  // Shifts to Lua's indexing: 4 values go to indexes 1 to 4. This runs even when ok is false, so
  // the table's old entries are overwritten either way.
  for (std::size_t i = 0; i < values.size(); ++i) data->SetIndex(static_cast<std::int32_t>(i + 1), values[i]);
  return ok;
}

// The cast gives null both for a null array and for one with another element type, so either ends
// in the ArgumentError.
core::Array<float>& FloatArray(const std::shared_ptr<core::ArrayBase>& data, const char* what) {
  auto* floats = dynamic_cast<core::Array<float>*>(data.get());
  if (!floats) throw core::ArgumentError(std::string("AudioClip.") + what + " needs a float array or a table");
  return *floats;
}

bool GetDataArray(const AudioClip& clip, const std::shared_ptr<core::ArrayBase>& data, int offsetSamples) {
  return clip.GetData(FloatArray(data, "GetData").Items(), offsetSamples);
}

bool SetDataTable(AudioClip& clip, std::vector<float> data, int offsetSamples) {
  return clip.SetData(data, offsetSamples);
}

bool SetDataArray(AudioClip& clip, const std::shared_ptr<core::ArrayBase>& data, int offsetSamples) {
  return clip.SetData(FloatArray(data, "SetData").Items(), offsetSamples);
}

}  // namespace

void BindAudioClip(lua::Registrar& registrar) {
  ClassBinder<AudioClip>(registrar)
      .StaticMethod<&Create>("Create")
      .Property<&AudioClip::samples>("samples")
      .Property<&AudioClip::channels>("channels")
      .Property<&AudioClip::frequency>("frequency")
      .Property<&AudioClip::length>("length")
      .Method<&GetDataTable, &GetDataArray>("GetData")
      .Method<&SetDataTable, &SetDataArray>("SetData");
}

}  // namespace moon::bindings
