// The kicking field's looks, all made here from code: the match ball, the stacks of tyres the
// goal is built of, the striped grass and the kick platform, as meshes with generated
// textures. Each piece is made once per engine and shared through its asset cache (every ball
// shares one mesh and material). Adding a look never changes a collider or a position.
// Main thread only.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/render/material.hpp"

#include <glm/vec3.hpp>

/// Gives `ball` a mesh renderer showing a match ball of `radius` metres.
void DressBall(engine::GameObject& ball, float radius);
/// Fills the box `size` (metres, centred on the object) with tyres in rows, their holes facing
/// along `axis` (0 x, 1 y, 2 z): every third one painted, or all white for the goal's frame
/// (the posts and crossbar), which then stands out from the tyres around it.
void DressTyres(engine::GameObject& box, glm::vec3 size, int axis, bool frame = false);
/// Grass of `size` (x, z metres) on the object's top face at local height `top`.
void DressGrass(engine::GameObject& ground, glm::vec2 size, float top);
/// The kick platform: a base disc on the ground `height` metres below the object, a post
/// and a cup at the object's level.
void DressKickPlatform(engine::GameObject& platform, float height);
/// A ball's blob shadow: a soft dark disc one metre across on the object's x-z plane.
void DressShadow(engine::GameObject& shadow);
/// Copy `index` of a ball's trail of `count`: a pale sphere smaller than the ball
/// of `radius`, smaller and fainter further back.
void DressTrailCopy(engine::GameObject& copy, float radius, int index, int count);
/// A spark of the goal's burst, gold or white by `index`.
void DressSpark(engine::GameObject& spark, int index);
/// The goal's flash: a gold glow one metre across on the object's x-z plane; returns its
/// material, the object's own, whose colour fades the flash.
std::shared_ptr<engine::Material> DressFlash(engine::GameObject& flash);
/// The scene's sun: a light from behind the player's left shoulder.
void AddSun(engine::Engine& engine);
