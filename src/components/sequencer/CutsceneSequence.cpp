/*
 * Defines both components' runtime types and drives the owned sequence from the frame's delta
 * time.
 */
#include "components/sequencer/CutsceneSequence.h"

#include "engine/time/Time.h"

namespace moon::components {

MOON_DEFINE_TYPE(CutsceneEvent, "", engine::MonoBehaviour, Abstract)
MOON_DEFINE_TYPE(CutsceneSequence, "", engine::MonoBehaviour, Sealed)

void CutsceneSequence::Update() { sequence_.Update(engine::Time::deltaTime()); }

}  // namespace moon::components
