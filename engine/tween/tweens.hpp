// Tweens: values of user-interface and scene objects animated over game time — fades,
// moves, rotations, scales, scale shakes, fill amounts and text reveals — with an ease, an
// optional delay and a completion callback. Tweens run in the order they were started, so
// when two act on one value the one started later wins. A tween starts from the value its
// target has when it is started (with a delay: when the delay ends), applies in each frame's
// late phase, and on its last frame sets the end value exactly and calls its completion
// once. A tween whose target object is destroyed ends quietly (no completion). Stepped as a
// subsystem in LateFrame.
// Main thread only; an engine service (provide one Tweens per engine).
#pragma once

#include "engine/core/engine.hpp"

#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class CanvasGroup;
class Graphic;
class Image;
class Text;

enum class Ease { Linear, InQuad, OutQuad, InOutQuad };

/// `t` (0..1) through the ease.
float Evaluate(Ease ease, float t);

/// One running tween; configure it right after starting it. The reference stays valid until
/// the tween ends (its completion callback is the last moment it may be used).
class Tween {
public:
  Tween& SetEase(Ease value);
  /// Seconds of game time before it starts (and takes its start value).
  Tween& SetDelay(float seconds);
  /// Called once, after the frame that set the end value.
  Tween& OnComplete(std::function<void()> callback);

  float Duration() const { return duration; }
  /// The object whose destruction ends the tween (the target's owner).
  const void* Target() const { return target; }

private:
  friend class Tweens;
  const void* target = nullptr;
  std::weak_ptr<void> lifetime;
  float duration = 0;
  float delay = 0;
  double startTime = 0;
  Ease ease = Ease::OutQuad;
  bool started = false;
  bool killed = false;
  std::function<void()> begin;            // reads the start value
  std::function<void(float)> apply;       // eased progress 0..1
  std::function<void()> complete;
  std::function<glm::vec3()> shakeOrigin;  // a scale shake's rest value
};

/// Scramble characters for a text reveal.
enum class ScrambleMode { None, Uppercase, Lowercase, Numerals, All };

class Tweens : public Subsystem {
public:
  explicit Tweens(Engine& engine) : engine(engine) {}

  /// The engine's tween service (throws when none is provided).
  static Tweens& Of(Engine& engine) { return engine.Get<Tweens>(); }

  Tween& Fade(CanvasGroup& group, float alpha, float duration);
  /// The colour alpha of an image or a text.
  Tween& Fade(Graphic& graphic, float alpha, float duration);
  Tween& Move(Transform& transform, glm::vec3 position, float duration);
  Tween& LocalMove(Transform& transform, glm::vec3 position, float duration);
  Tween& LocalMoveY(Transform& transform, float y, float duration);
  /// Turns the local rotation to `eulerDegrees` the shortest way.
  Tween& LocalRotate(Transform& transform, glm::vec3 eulerDegrees, float duration);
  Tween& Scale(Transform& transform, glm::vec3 scale, float duration);
  Tween& Scale(Transform& transform, float scale, float duration) { return Scale(transform, glm::vec3(scale), duration); }
  /// Shakes the local scale about its value at the start (the value before any shake still
  /// running on it, so overlapping shakes do not drift): `vibrato` swings a second of
  /// `strength` each, directions `randomness` degrees apart at most from reversing, shrinking
  /// to nothing by the end with `fadeOut`. Ends exactly at that scale. Random draws come from
  /// the engine's seeded source, so a seed gives the same shake.
  Tween& ShakeScale(Transform& transform, float duration, float strength = 1.0f, int vibrato = 10,
                    float randomness = 90.0f, bool fadeOut = true);
  Tween& FillAmount(Image& image, float amount, float duration);
  /// Reveals `text` character by character over the duration; characters not yet revealed
  /// show random characters of `scramble` (None: nothing). With `richText` the tags of `text`
  /// stay whole and count as no characters.
  Tween& TextReveal(Text& label, std::string text, float duration, bool richText = true,
                    ScrambleMode scramble = ScrambleMode::None);

  /// Ends the tweens on `target` (a component or transform passed to a tween) without their
  /// completions, or, with `complete`, at their end values with their completions. Returns how many.
  int Kill(const void* target, bool complete = false);
  /// Running tweens on `target` (all targets when null).
  int Count(const void* target = nullptr) const;

  void LateFrame() override;

private:
  Tween& Start(const void* target, const GameObject& owner, float duration);
  Tween& Launch(Tween& tween);
  /// A tween of one value from what `get` reads when it starts to `to`, written with `set`.
  template <class Value, class Get, class Set>
  Tween& Animate(const void* target, const GameObject& owner, float duration, Value to, Get get, Set set);
  Engine& engine;
  std::vector<std::unique_ptr<Tween>> running;  // start order
};

}  // namespace engine
