// The face-tracking model files in the model cache (filled by scripts/models): loading them
// with their SHA-256 sums checked, and the canonical face mesh (vertices in cm, texture
// coordinates, triangles; vertex i is landmark i). Pure functions, any thread.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/vision/face_tracker.hpp"

namespace engine::vision {

/// The cache's file names with the sums they must have.
struct ModelFile {
  std::string_view name;
  std::string_view sha256;
};
inline constexpr ModelFile ShortRangeDetectorFile{
    "face_detection_front_128.onnx", "d388b1cf8a5f6f1af2b3f4c14f6d0f138bab970cd618cccd12dddb7484e82e51"};
inline constexpr ModelFile LongRangeDetectorFile{
    "face_detection_back_256.onnx", "427cbbe0fc41448d09e1dc9cfabe2423d997cf2faaeab91fadd09a510b63b8e2"};
inline constexpr ModelFile LandmarkModelFile{
    "face_landmarks.onnx", "d8d7d290538bf484c22acab664b8917a2d1a45e6bf33ed71b94700b2c46d2882"};
inline constexpr ModelFile LandmarkTfliteFile{
    "face_landmarks.tflite", "c603fa6149219a3e9487dc9abd7a0c24474c77263273d24868378cdf40aa26d1"};
inline constexpr ModelFile CanonicalFaceFile{
    "canonical_face.json", "96c03c59dc685122b889a0220f95c19bee4db8c8218c7429d5ccaf5d459b612a"};

/// The bytes of `folder / file.name` when its SHA-256 matches; otherwise nothing, and `error`
/// says in one line what was wrong (missing, unreadable, or which sum it has).
std::optional<std::vector<unsigned char>> ReadModelFile(const std::filesystem::path& folder, const ModelFile& file,
                                                        std::string& error);

/// The mesh parsed from the bytes of canonical_face.json; nothing (and `error`) when they do
/// not hold FaceLandmarkCount vertices and UVs and triangles indexing them.
std::optional<CanonicalFace> ParseCanonicalFace(const std::vector<unsigned char>& bytes, std::string& error);

}  // namespace engine::vision
