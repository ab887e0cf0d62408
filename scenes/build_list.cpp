/*
 * Pairs each scene's name with the function that builds it, in build-list order.
 */
#include "scenes/build_list.hpp"

std::vector<engine::SceneBuilder> ModuleBuildList() {
  return {
      {"Launcher", BuildLauncherScene},
      {"FacePaintStartup", BuildFacePaintStartupScene},
      {"FacePaintCamera", BuildFacePaintCameraScene},
      {"KickingGame", BuildKickingGameScene},
  };
}
