/*
 * Registers a light with RenderPipeline on construction and unregisters it on destruction.
 */
#include "engine/render/Light.h"

#include "engine/render/RenderPipeline.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Light, "UnityEngine", Behaviour, Sealed)

Light::Light() { RenderPipeline::Register(this); }
Light::~Light() { RenderPipeline::Unregister(this); }

}  // namespace moon::engine
