// World values of transforms are cached: every way a hierarchy can change (a local field
// written directly, re-parenting, moving by world position) must show in the world values of
// every transform below it at once.
#include "engine/core/engine.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

namespace {

using engine::GameObject;
using engine::Transform;

// The world matrix computed from the local fields alone, without any cache.
glm::mat4 Uncached(const Transform& transform) {
  // Read from right to left, a point is scaled first, then turned, then moved, so the scale acts
  // along the object's own axes and leaves its position alone.
  const glm::mat4 local = glm::translate(glm::mat4(1.0f), transform.localPosition) *
                          glm::mat4_cast(transform.localRotation) * glm::scale(glm::mat4(1.0f), transform.localScale);
  // Goes up to the topmost transform and multiplies on the way back, the parent's matrix on the
  // left.
  return transform.Parent() ? Uncached(*transform.Parent()) * local : local;
}

// Composed from the quaternions alone, because the matrix columns also carry scale and are no pure
// rotation.
glm::quat UncachedRotation(const Transform& transform) {
  return transform.Parent() ? UncachedRotation(*transform.Parent()) * transform.localRotation : transform.localRotation;
}

void ExpectNear(glm::vec3 actual, glm::vec3 expected, const std::string& what) {
  EXPECT_LT(glm::distance(actual, expected), 1e-5f) << what;
}

TEST(TransformCache, EveryChangeOfAHierarchyShowsAtOnceBelowIt) {
  engine::Engine engine;
  GameObject& root = engine.CreateObject("root");
  GameObject& middle = engine.CreateObject("middle", &root.transform);
  GameObject& leaf = engine.CreateObject("leaf", &middle.transform);
  GameObject& other = engine.CreateObject("other");
  middle.transform.localPosition = {0, 1, 0};
  leaf.transform.localPosition = {0, 0, 2};
  other.transform.localPosition = {5, 0, 0};

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  // The order matters: each change starts from the state the one before left, and the loop reads
  // all world values in between. The first entry changes nothing, so those reads can fill the
  // caches before anything is written.
  const Change changes[] = {
      {"nothing yet", [] {}},
      {"root moved by its field", [&] { root.transform.localPosition = {3, 0, 0}; }},
      {"root turned by its field", [&] { root.transform.localRotation = Transform::Euler({0, 90, 0}); }},
      {"middle scaled by its field", [&] { middle.transform.localScale = {2, 2, 2}; }},
      {"leaf moved by its field", [&] { leaf.transform.localPosition.x += 1; }},
      {"leaf placed by world position",
       [&] {
         // The world position has to be converted through a turned root and a middle scaled by 2,
         // so stale parent values would put the leaf elsewhere.
         leaf.transform.SetPosition({1, 1, 1});
         ExpectNear(leaf.transform.Position(), {1, 1, 1}, "placed");
       }},
      {"root moved by world position", [&] { root.transform.SetPosition({-1, 2, 0}); }},
      {"leaf placed again under the moved root",
       [&] {
         leaf.transform.SetPosition({4, 4, 4});
         ExpectNear(leaf.transform.Position(), {4, 4, 4}, "placed again");
       }},
      {"middle moved under another parent", [&] { middle.transform.SetParent(&other.transform, false); }},
      {"the new parent turned", [&] { other.transform.SetLocalEulerAngles({30, 0, 0}); }},
      {"middle back at the top, world placement kept",
       [&] {
         // Read before the parent is cleared, as this is the placement that must survive. The
         // earlier move passed false and did not ask for that.
         const glm::vec3 before = leaf.transform.Position();
         middle.transform.SetParent(nullptr);
         ExpectNear(leaf.transform.Position(), before, "kept");
       }},
  };
  for (const Change& change : changes) {
    change.apply();
    for (const GameObject* object : {&root, &middle, &leaf, &other}) {
      const std::string what = std::string(change.what) + ": " + object->name;
      const Transform& transform = object->transform;
      const glm::mat4 expected = Uncached(transform);
      ExpectNear(transform.Position(), glm::vec3(expected[3]), what);
      // A turned axis is compared instead of the quaternions, since q and -q are the same
      // rotation. A roll about z would not show here, but it does in the matrix columns below.
      ExpectNear(transform.Rotation() * glm::vec3(0, 0, 1), UncachedRotation(transform) * glm::vec3(0, 0, 1), what);
      ExpectNear(glm::vec3(transform.LocalToWorld()[0]), glm::vec3(expected[0]), what);
      ExpectNear(glm::vec3(transform.LocalToWorld()[1]), glm::vec3(expected[1]), what);
      ExpectNear(glm::vec3(transform.LocalToWorld()[2]), glm::vec3(expected[2]), what);
      const Transform::Pose pose = transform.WorldPose();
      // Exact equality, without tolerance: the pose has to hold the very values that the single
      // getters return.
      EXPECT_EQ(pose.position, transform.Position()) << what;
      EXPECT_EQ(pose.rotation, transform.Rotation()) << what;
      EXPECT_EQ(pose.lossyScale, transform.LossyScale()) << what;
    }
  }
  // The middle ends without a parent and with its own scale of 2, and the leaf's scale was never
  // written, which gives 1 * 2 on each axis.
  ExpectNear(leaf.transform.LossyScale(), {2, 2, 2}, "the scale of the middle");
}

}  // namespace
