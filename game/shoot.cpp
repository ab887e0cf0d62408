/*
 * Sets the engine's shared time steps once, when the component starts.
 */
#include "game/shoot.hpp"

void Shoot::Start() {
  engine().time.fixedDeltaTime = 0.008f;
  engine().time.maximumDeltaTime = 0.2f;
}
