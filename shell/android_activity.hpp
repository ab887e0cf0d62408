// The calls the face-paint experience makes on the current Android activity through the Java
// bridge: sending the app's task to the background and a short toast. Without a bridge (not
// on Android) each logs one warning and does nothing. Main thread only.
#pragma once

#include <string>

namespace engine {
class Engine;
}

class AndroidActivity {
public:
  /// "moveTaskToBack"(true) on the current activity: the app goes to the background, the
  /// module keeps its state.
  static void MoveTaskToBack(engine::Engine& engine);
  /// "android.widget.Toast" "makeText"(application context, `message`, LENGTH_SHORT), then "show".
  static void ShowShortToast(engine::Engine& engine, const std::string& message);
};
