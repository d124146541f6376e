/*
 * Appends each movie request to a list and counts vibrations in file-wide variables, with no lock
 * around them. Readers get a copy of the list, so one taken earlier outlives Reset.
 */
#include "platform/handheld/Handheld.h"

namespace moon::platform {
namespace {

std::vector<Handheld::Movie> movies;
int vibrations = 0;

}  // namespace

void Handheld::PlayFullScreenMovie(const std::string& path, const float (&background)[4], int controlMode,
                                   int scalingMode) {
  movies.push_back(Movie{path, {background[0], background[1], background[2], background[3]}, controlMode, scalingMode});
}

void Handheld::Vibrate() { ++vibrations; }

std::vector<Handheld::Movie> Handheld::Movies() { return movies; }
int Handheld::VibrateCount() { return vibrations; }
void Handheld::Reset() {
  movies.clear();
  vibrations = 0;
}

}  // namespace moon::platform
