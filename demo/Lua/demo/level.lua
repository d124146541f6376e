-- The level's numbers; shipped as a script like the rest of the game.
return {
  name = 'Inner Orbit',
  moons = 2,
  radius = 3,
}
