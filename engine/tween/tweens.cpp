/*
 * Runs timed changes to scene and interface objects, each held as a small record with closures
 * that read a start value and write an eased one. The public starters build a record through Start
 * or Animate, and Launch reads the start value at once. LateFrame then steps the records in list
 * order, writes values, runs completions and finally erases what has ended. Kill and LateFrame
 * share the killed flag: a record is only marked while the list is being walked, and removed at
 * the end of LateFrame. The closures hold plain references to their targets, so the lifetime token
 * is checked before they are called from either place.
 */
#include "engine/tween/tweens.hpp"

#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"

#include <cmath>
#include <glm/gtc/quaternion.hpp>

namespace engine {
namespace {

// In seconds: a tween this close to its start or end counts as there, so a rounding error does not
// cost it another frame.
constexpr double kTimeTolerance = 1e-6;

template <class T>
T Lerp(T from, T to, float t) {
  return from + (to - from) * t;
}

std::string_view ScrambleCharacters(ScrambleMode mode) {
  switch (mode) {
    case ScrambleMode::Uppercase: return "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    case ScrambleMode::Lowercase: return "abcdefghijklmnopqrstuvwxyz";
    case ScrambleMode::Numerals: return "0123456789";
    case ScrambleMode::All: return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    case ScrambleMode::None: break;
  }
  return {};
}

// Splits a plain stretch into whole UTF-8 characters.
std::vector<std::string_view> Characters(std::string_view text) {
  // The views point into `text`, which must outlive them. A byte of the form 10xxxxxx continues
  // the character before it: for C3 A9, A9 & C0 is 80, so both bytes form one character.
  std::vector<std::string_view> characters;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
    characters.push_back(text.substr(at, length));
    at += length;
  }
  return characters;
}

// A completion that throws ends with one error line; the other tweens go on.
void RunCompletion(const std::function<void()>& callback) noexcept {
  // The function is noexcept, so an exception that got past these handlers would end the program.
  try {
    callback();
  } catch (const std::exception& error) {
    Log::Error(std::string("tween completion failed: ") + error.what());
  } catch (...) {
    Log::Error("tween completion failed");
  }
}

}  // namespace

float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return t * (2.0f - t);
    // The halves meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
    case Ease::InOutQuad: return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
  }
  return t;
}

Tween& Tween::SetEase(Ease value) {
  ease = value;
  return *this;
}

Tween& Tween::SetDelay(float seconds) {
  // NaN, infinite and negative delays count as none. The delay runs from the tween's start time,
  // not from this call.
  delay = std::isfinite(seconds) ? std::max(0.0f, seconds) : 0.0f;
  // The start value is read again when the delay is over.
  if (delay > 0) started = false;
  return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
  complete = std::move(callback);
  return *this;
}

Tween& Tweens::Start(const void* target, const GameObject& owner, float duration) {
  // Each tween has its own heap allocation, so the reference returned here survives growth of the
  // list.
  auto tween = std::make_unique<Tween>();
  tween->target = target;
  // A weak token: it expires with the owner and does not keep it alive.
  tween->lifetime = owner.LifetimeToken();
  tween->duration = std::isfinite(duration) ? std::max(0.0f, duration) : 0.0f;
  tween->startTime = engine.time.Now();
  running.push_back(std::move(tween));
  return *running.back();
}

// A tween starts from its target's value at the moment of the call.
Tween& Tweens::Launch(Tween& tween) {
  // A text reveal has no `begin`, as it needs nothing from the label's old text. Nothing is
  // written to the target here; the first write comes from LateFrame or a completing Kill.
  if (tween.begin) tween.begin();
  tween.started = true;
  return tween;
}

template <class Value, class Get, class Set>
Tween& Tweens::Animate(const void* target, const GameObject& owner, float duration, Value to, Get get, Set set) {
  Tween& tween = Start(target, owner, duration);
  // Both closures share this value, so when `begin` runs again after a delay, `apply` blends from
  // the newer reading.
  auto from = std::make_shared<Value>();
  tween.begin = [get, from] { *from = get(); };
  tween.apply = [set, from, to](float t) { set(Lerp(*from, to, t)); };
  return Launch(tween);
}

Tween& Tweens::Fade(CanvasGroup& group, float alpha, float duration) {
  return Animate(&group, group.gameObject(), duration, alpha, [&group] { return group.alpha; },
                 [&group](float value) { group.alpha = value; });
}

Tween& Tweens::Fade(Graphic& graphic, float alpha, float duration) {
  return Animate(&graphic, graphic.gameObject(), duration, alpha, [&graphic] { return graphic.color.a; },
                 [&graphic](float value) { graphic.color.a = value; });
}

Tween& Tweens::Move(Transform& transform, glm::vec3 position, float duration) {
  return Animate(&transform, transform.gameObject(), duration, position, [&transform] { return transform.Position(); },
                 [&transform](glm::vec3 value) { transform.SetPosition(value); });
}

Tween& Tweens::LocalMove(Transform& transform, glm::vec3 position, float duration) {
  return Animate(&transform, transform.gameObject(), duration, position, [&transform] { return transform.localPosition; },
                 [&transform](glm::vec3 value) { transform.localPosition = value; });
}

Tween& Tweens::LocalMoveY(Transform& transform, float y, float duration) {
  // Only y is read and written, so another tween or other code can drive x and z meanwhile.
  return Animate(&transform, transform.gameObject(), duration, y, [&transform] { return transform.localPosition.y; },
                 [&transform](float value) { transform.localPosition.y = value; });
}

Tween& Tweens::LocalRotate(Transform& transform, glm::vec3 eulerDegrees, float duration) {
  // Built by hand instead of through Animate, whose component-wise Lerp would not keep a
  // quaternion at unit length.
  Tween& tween = Start(&transform, transform.gameObject(), duration);
  auto from = std::make_shared<glm::quat>();
  const glm::quat to = Transform::Euler(eulerDegrees);
  tween.begin = [&transform, from] { *from = transform.localRotation; };
  // slerp turns through the smaller angle; the last frame lands on the exact rotation asked for.
  tween.apply = [&transform, from, to](float t) { transform.localRotation = t >= 1.0f ? to : glm::slerp(*from, to, t); };
  return Launch(tween);
}

Tween& Tweens::Scale(Transform& transform, glm::vec3 scale, float duration) {
  return Animate(&transform, transform.gameObject(), duration, scale, [&transform] { return transform.localScale; },
                 [&transform](glm::vec3 value) { transform.localScale = value; });
}

Tween& Tweens::ShakeScale(Transform& transform, float duration, float strength, int vibrato, float randomness, bool fadeOut) {
  Tween& tween = Start(&transform, transform.gameObject(), duration);
  tween.ease = Ease::Linear;  // the swings carry their own shape
  struct Shake {
    glm::vec3 origin{1.0f};
    std::vector<glm::vec3> points;  // scale at the end of each swing; the last is the origin
  };
  auto shake = std::make_shared<Shake>();
  // Lets a later shake on the same transform find the true rest value. That shake reports the same
  // value in turn, so a chain of overlapping shakes keeps one origin.
  tween.shakeOrigin = [shake] { return shake->origin; };
  Tween* self = &tween;
  tween.begin = [this, self, &transform, shake, duration, strength, vibrato, randomness, fadeOut] {
    shake->origin = transform.localScale;
    // A shake still running on this transform has moved the scale off its rest value.
    for (const auto& other : running)
      if (other.get() != self && other->target == self->target && other->shakeOrigin && other->started && !other->killed)
        shake->origin = other->shakeOrigin();
    // Ten swings a second over 0.5 seconds make 5: four points away from rest and one back at it.
    // The minimum of 2 keeps the divisor `swings - 1` below from being zero.
    const int swings = std::max(2, static_cast<int>(std::lround(static_cast<double>(vibrato) * duration)));
    float angle = engine.random.Range(0.0f, 360.0f);
    for (int i = 0; i < swings - 1; ++i) {
      // With 5 swings and fading, the sizes are 1, 0.75, 0.5 and 0.25 times the strength.
      const float size = fadeOut ? strength * static_cast<float>(swings - 1 - i) / static_cast<float>(swings - 1) : strength;
      const float radians = glm::radians(angle);
      // Directions in the x-y plane; z follows x so a uniform scale stays roughly uniform.
      const glm::vec3 direction{std::cos(radians), std::sin(radians), std::cos(radians)};
      shake->points.push_back(shake->origin + direction * size);
      // Half a turn sends the next swing to the opposite side, and the random part keeps it from
      // retracing the same line.
      angle += 180.0f + engine.random.Range(-randomness, randomness);
    }
    shake->points.push_back(shake->origin);
  };
  tween.apply = [&transform, shake](float t) {
    const auto count = static_cast<float>(shake->points.size());
    // The whole part picks the swing and the fraction is the progress within it. With 5 points, t
    // = 0.5 gives 2.5: halfway from points[1] to points[2].
    const float at = t * count;
    // Guards the last element in case rounding brings the product up to `count` while t is still
    // below 1.
    const auto index = std::min(static_cast<std::size_t>(at), shake->points.size() - 1);
    const glm::vec3 from = index == 0 ? shake->origin : shake->points[index - 1];
    transform.localScale = t >= 1.0f ? shake->origin : Lerp(from, shake->points[index], at - static_cast<float>(index));
  };
  return Launch(tween);
}

Tween& Tweens::FillAmount(Image& image, float amount, float duration) {
  return Animate(&image, image.gameObject(), duration, amount, [&image] { return image.FillAmount(); },
                 [&image](float value) { image.SetFillAmount(value); });
}

Tween& Tweens::TextReveal(Text& label, std::string text, float duration, bool richText, ScrambleMode scramble) {
  Tween& tween = Start(&label, label.gameObject(), duration);
  // Only ever switched on here; a plain reveal leaves the label's setting alone.
  if (richText) label.richText = true;
  std::vector<RichTextPiece> pieces = richText ? SplitRichText(text) : std::vector<RichTextPiece>{{false, text}};
  // Characters are counted once, up front, and tags are left out so that they take no share of the
  // duration.
  std::size_t total = 0;
  for (const RichTextPiece& piece : pieces)
    if (!piece.isTag) total += Characters(piece.text).size();
  tween.apply = [this, &label, pieces = std::move(pieces), total, scramble, text = std::move(text)](float t) {
    // The end shows the caller's string itself, with no dependence on the rounding of the count
    // below.
    if (t >= 1.0f) {
      label.text = text;
      return;
    }
    // Rounded down, so a character appears once its full share of progress has passed: 10
    // characters at t = 0.35 give 3.
    const auto revealed = static_cast<std::size_t>(std::floor(t * static_cast<float>(total)));
    // Empty for None, in which case unrevealed characters are left out and the text grows.
    // Otherwise each of them gets a new random character every time this runs.
    const std::string_view scrambled = ScrambleCharacters(scramble);
    std::string shown;
    std::size_t seen = 0;
    for (const RichTextPiece& piece : pieces) {
      if (piece.isTag) {
        // Tags are written even when they lie beyond the revealed part, so an opened tag still has
        // its closing one.
        shown += piece.text;
        continue;
      }
      for (const std::string_view character : Characters(piece.text)) {
        if (seen < revealed)
          shown += character;
        else if (!scrambled.empty())
          shown += scrambled[static_cast<std::size_t>(engine.random.Range(0, static_cast<int>(scrambled.size())))];
        ++seen;
      }
    }
    label.text = std::move(shown);
  };
  return Launch(tween);
}

int Tweens::Kill(const void* target, bool complete) {
  int killed = 0;
  for (const auto& tween : running) {
    if (tween->killed || tween->target != target) continue;
    // Marked before any callback runs, so a completion that calls Kill on the same target skips
    // this tween. Erasing is left to LateFrame.
    tween->killed = true;
    ++killed;
    // A tween whose owner is gone is still counted in the result, but its closures are not called.
    if (complete && !tween->lifetime.expired()) {
      // A tween still waiting out its delay takes its start value now, as it would have when the
      // delay ended.
      if (!tween->started && tween->begin) tween->begin();
      tween->apply(1.0f);
      if (tween->complete) RunCompletion(tween->complete);
    }
  }
  return killed;
}

int Tweens::Count(const void* target) const {
  // Ended tweens can stay in the list until the next LateFrame, so they are filtered out here.
  return static_cast<int>(std::count_if(running.begin(), running.end(), [target](const auto& tween) {
    return !tween->killed && !tween->lifetime.expired() && (!target || tween->target == target);
  }));
}

void Tweens::LateFrame() {
  const double now = engine.time.time;
  // By index: completions may start tweens, which join the end of the list (and are stepped
  // now, at their start).
  for (std::size_t i = 0; i < running.size(); ++i) {
    // Refers to the tween itself, not to the list's slot, so it stays valid when a completion
    // makes the list grow.
    Tween& tween = *running[i];
    if (tween.killed) continue;
    if (tween.lifetime.expired()) {
      tween.killed = true;
      continue;
    }
    // Time since the delay ended: started at 2.0 with a delay of 0.5, a tween at 2.6 has run for
    // 0.1. A negative result means it is still waiting.
    const double elapsed = now - tween.startTime - tween.delay;
    if (elapsed + kTimeTolerance < 0) continue;
    if (!tween.started) {
      tween.started = true;
      if (tween.begin) tween.begin();
    }
    // A zero duration is done on its first step, which also avoids dividing by zero in the next
    // line.
    const bool done = elapsed + kTimeTolerance >= tween.duration;
    const float progress = done || tween.duration <= 0 ? 1.0f : static_cast<float>(elapsed / tween.duration);
    // The last step passes exactly 1, the value on which the rotation, shake and text closures
    // switch to their stored end state.
    tween.apply(done ? 1.0f : Evaluate(tween.ease, progress));
    if (done) {
      // Set before the completion runs, so a Kill or Count from inside it no longer sees this
      // tween.
      tween.killed = true;
      if (tween.complete) {
        // The callback may start tweens, growing the list under `tween`: move it out first.
        const std::function<void()> callback = std::move(tween.complete);
        RunCompletion(callback);
      }
    }
  }
  // Erasing waits until the loop is over, because removing entries earlier would shift the
  // indices. References to ended tweens become invalid here.
  std::erase_if(running, [](const auto& tween) { return tween->killed; });
}

}  // namespace engine
