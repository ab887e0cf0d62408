// A camera's meshes as the renderer draws them in one frame, in a file that the render
// benchmark writes from the running module and the bare program (bare_frame.cpp) draws again:
// the pass, then each mesh in drawing order with its vertices and triangle indices. Plain
// structs in the machine's own layout: the file lives for one benchmark run on one machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct FramePass {
  float viewProjection[16];
  float cameraPosition[3], lightDirection[3], lightColor[3], ambientColor[3], fogColor[3];
  float fogDensity;
  std::uint32_t meshes;
};

struct FrameVertex {
  float position[3], normal[3], uv[2], color[4];
};

struct FrameMesh {
  std::uint32_t lit, transparent, textureWidth, textureHeight, vertexCount, indexCount;
  float color[4], textureScale[2], glossiness;
  float model[16], normalMatrix[9];
};

struct FrameMeshData {
  FrameMesh mesh;
  std::vector<FrameVertex> vertices;
  std::vector<std::uint32_t> indices;
};

inline bool WriteFrame(const char* path, const FramePass& pass, const std::vector<FrameMeshData>& meshes) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = std::fwrite(&pass, sizeof pass, 1, file) == 1;
  for (const FrameMeshData& mesh : meshes)
    ok = ok && std::fwrite(&mesh.mesh, sizeof mesh.mesh, 1, file) == 1 &&
         std::fwrite(mesh.vertices.data(), sizeof(FrameVertex), mesh.vertices.size(), file) == mesh.vertices.size() &&
         std::fwrite(mesh.indices.data(), 4, mesh.indices.size(), file) == mesh.indices.size();
  return std::fclose(file) == 0 && ok;
}

inline bool ReadFrame(const char* path, FramePass& pass, std::vector<FrameMeshData>& meshes) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  bool ok = std::fread(&pass, sizeof pass, 1, file) == 1 && pass.meshes < 10000;
  for (std::uint32_t i = 0; ok && i < pass.meshes; ++i) {
    FrameMeshData& mesh = meshes.emplace_back();
    ok = std::fread(&mesh.mesh, sizeof mesh.mesh, 1, file) == 1 && mesh.mesh.vertexCount < (1u << 24) &&
         mesh.mesh.indexCount < (1u << 26);
    if (!ok) break;
    mesh.vertices.resize(mesh.mesh.vertexCount);
    mesh.indices.resize(mesh.mesh.indexCount);
    ok = std::fread(mesh.vertices.data(), sizeof(FrameVertex), mesh.vertices.size(), file) == mesh.vertices.size() &&
         std::fread(mesh.indices.data(), 4, mesh.indices.size(), file) == mesh.indices.size();
  }
  std::fclose(file);
  return ok;
}
