/*
 * Reads model files, accepting them only when their SHA-256 equals the expected sum, and parses
 * the canonical mesh from bytes already in memory. Both loaders report failure as an empty
 * optional with a message in error, which they leave untouched on success.
 */
#include "engine/vision/inference/face_models.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace engine::vision {

namespace {

std::string Sha256Hex(const std::vector<unsigned char>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    // Two digits per byte keep leading zeros (10 becomes "0a"). The digits are lowercase and the
    // later comparison is exact, so expected sums must be lowercase too.
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace

std::optional<std::vector<unsigned char>> ReadModelFile(const std::filesystem::path& folder, const ModelFile& file,
                                                        std::string& error) {
  const std::filesystem::path path = folder / file.name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "face model " + path.string() + " is missing (run scripts/models)";
    return std::nullopt;
  }
  // Stream buffer iterators copy every byte, whitespace included.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set bad(), so this catches only real read errors.
  if (in.bad()) {
    error = "face model " + path.string() + " cannot be read";
    return std::nullopt;
  }
  const std::string sum = Sha256Hex(bytes);
  if (sum != file.sha256) {
    error = "face model " + path.string() + " has SHA-256 " + sum + ", expected " + std::string(file.sha256) +
            " (run scripts/models)";
    return std::nullopt;
  }
  return bytes;
}

std::optional<CanonicalFace> ParseCanonicalFace(const std::vector<unsigned char>& bytes, std::string& error) {
  // With exceptions off, malformed text yields a discarded value; the first at() below then throws
  // inside the try, so syntax and structure errors share one message.
  const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  CanonicalFace face;
  try {
    for (const auto& vertex : document.at("vertices"))
      face.vertices.emplace_back(vertex.at(0).get<float>(), vertex.at(1).get<float>(), vertex.at(2).get<float>());
    for (const auto& uv : document.at("uvs")) face.uvs.emplace_back(uv.at(0).get<float>(), uv.at(1).get<float>());
    for (const auto& triangle : document.at("triangles"))
      face.triangles.push_back({triangle.at(0).get<int>(), triangle.at(1).get<int>(), triangle.at(2).get<int>()});
  } catch (const nlohmann::json::exception&) {
    error = "canonical face mesh is not the expected JSON";
    return std::nullopt;
  }
  // Checked here so that later code can index vertices and UVs by triangle corner without testing
  // bounds.
  bool indicesValid = true;
  for (const auto& triangle : face.triangles)
    for (int index : triangle) indicesValid = indicesValid && index >= 0 && index < FaceLandmarkCount;
  if (face.vertices.size() != FaceLandmarkCount || face.uvs.size() != FaceLandmarkCount || face.triangles.empty() ||
      !indicesValid) {
    error = "canonical face mesh has " + std::to_string(face.vertices.size()) + " vertices and " +
            std::to_string(face.triangles.size()) + " triangles, some out of range or missing";
    return std::nullopt;
  }
  return face;
}

}  // namespace engine::vision
