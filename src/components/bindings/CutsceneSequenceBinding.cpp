// CutsceneSequence as scripts see it: Play, Pause, Stop, its duration, its
// running time (setting it moves the events) and whether it plays.
#include "bindings/Binding.h"
#include "components/bindings/ComponentsBindings.h"
#include "components/sequencer/CutsceneSequence.h"

namespace moon::components {

void BindCutsceneSequence(lua::Registrar& registrar) {
  using S = CutsceneSequence;
  bindings::ClassBinder<S>(registrar)
      .Method<&S::Play>("Play")
      .Method<&S::Pause>("Pause")
      .Method<&S::Stop>("Stop")
      .Property<&S::duration, &S::SetDuration>("duration")
      .Property<&S::runningTime, &S::SetRunningTime>("runningTime")
      .Property<&S::isPlaying>("isPlaying");
}

}  // namespace moon::components
