// The base of the kicking game's full-screen panels that come and go with a fade: other
// components raise ShowScreen or HideScreen, and the screen fades the canvas group on its own
// object over 0.5 s, switching its touch handling at once. Main thread only; owned by its
// GameObject, which must carry the CanvasGroup.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/core/event.hpp"

namespace engine {
class CanvasGroup;
}

class GameScreen : public engine::Component {
public:
  static constexpr float kFadeSeconds = 0.5f;

  /// The canvas group on the screen's own object (looked up again at every show).
  engine::CanvasGroup* screenCG = nullptr;
  engine::Event<> ShowScreen;
  engine::Event<> HideScreen;
  /// Raised when a show or hide fade has completed.
  engine::Event<> ShowScreenComplete;
  engine::Event<> HideScreenComplete;

  void Awake() override;
  void OnShowScreen();
  void OnHideScreen();
  void Dump(nlohmann::json& fields) const override;

private:
  /// Looks the canvas group up again; false (one log line) when the object has none.
  bool FindCanvasGroup();
};
