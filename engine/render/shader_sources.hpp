// The renderer's GLSL: each stage is written in what GLSL 3.30 and GLSL ES 3.00 share, and is
// compiled after the version line of the context's API (desktop OpenGL 3.3 core, or OpenGL ES
// 3.0 as a phone has). Stages of one program share no uniform, so their precisions never need
// to match under ES.
#pragma once

namespace engine::shaders {

inline constexpr const char* kDesktopVersion = "#version 330 core\n";
// highp: a phone GPU honours mediump, whose 10-bit mantissa would put a 1920-pixel screen's
// vertices and a large atlas's texture coordinates a pixel or more off.
inline constexpr const char* kEsVersion = "#version 300 es\nprecision highp float;\n";

inline constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 vertexColor;
uniform mat4 model;
uniform mat3 normalMatrix;
uniform mat4 viewProjection;
uniform vec2 textureScale;
out vec3 worldPosition;
out vec3 worldNormal;
out vec2 textureCoordinate;
out vec4 tint;
void main() {
  tint = vertexColor;
  vec4 world = model * vec4(position, 1.0);
  worldPosition = world.xyz;
  worldNormal = normalMatrix * normal;
  textureCoordinate = uv * textureScale;
  gl_Position = viewProjection * world;
}
)";

// Ambient light that is brighter from the sky than from the ground, a wrapped diffuse term
// (no pitch-black backs), a soft highlight and distance fog toward the clear colour.
inline constexpr const char* kLitFragment = R"(
in vec3 worldPosition;
in vec3 worldNormal;
in vec2 textureCoordinate;
in vec4 tint;
uniform sampler2D mainTexture;
uniform vec4 color;
uniform vec3 lightDirection;
uniform vec3 lightColor;
uniform vec3 ambientColor;
uniform vec3 cameraPosition;
uniform vec3 fogColor;
uniform float fogDensity;
uniform float glossiness;
out vec4 fragmentColor;
void main() {
  vec4 albedo = texture(mainTexture, textureCoordinate) * color * tint;
  vec3 n = normalize(worldNormal);
  vec3 toLight = -normalize(lightDirection);
  vec3 toEye = normalize(cameraPosition - worldPosition);
  float diffuse = max(dot(n, toLight) * 0.85 + 0.15, 0.0);
  float sky = 0.7 + 0.3 * n.y;
  float highlight = pow(max(dot(n, normalize(toLight + toEye)), 0.0), mix(8.0, 96.0, glossiness)) * glossiness;
  vec3 lit = albedo.rgb * (ambientColor * sky + lightColor * diffuse) + lightColor * highlight * 0.35;
  float fog = 1.0 - exp(-fogDensity * length(cameraPosition - worldPosition));
  fragmentColor = vec4(mix(lit, fogColor, clamp(fog, 0.0, 1.0)), albedo.a);
}
)";

inline constexpr const char* kUnlitFragment = R"(
in vec3 worldPosition;
in vec3 worldNormal;
in vec2 textureCoordinate;
in vec4 tint;
uniform sampler2D mainTexture;
uniform vec4 color;
out vec4 fragmentColor;
void main() { fragmentColor = texture(mainTexture, textureCoordinate) * color * tint; }
)";

inline constexpr const char* kUiVertex = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
uniform vec2 canvasSize;
out vec2 textureCoordinate;
out vec4 vertexColor;
void main() {
  textureCoordinate = uv;
  vertexColor = color;
  gl_Position = vec4(position / canvasSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* kUiFragment = R"(
in vec2 textureCoordinate;
in vec4 vertexColor;
uniform sampler2D mainTexture;
out vec4 fragmentColor;
void main() { fragmentColor = texture(mainTexture, textureCoordinate) * vertexColor; }
)";

}  // namespace engine::shaders
