// The renderer drawing real scenes offscreen, checked by structure: the colour inside what a
// camera should see, pixels that differ where an object stands, read-back from render
// textures, re-uploads after changes and the GL state left as it was found.
#include "engine/core/log.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/render_system.hpp"
#include "engine/render/render_texture.hpp"
#include "tests/support/graphics_api.hpp"
#include "tests/support/kicking_scene.hpp"
#include "view/non_ar_mode_controller.hpp"

// Has to come before the GL header, which declares functions such as glGenFramebuffers only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

namespace {

using engine::Material;
using engine::Mesh;

// Compares channel by channel and ignores alpha: each of red, green and blue may differ by up to
// the tolerance, 0.04 being about 10 steps of 255.
bool Near(glm::vec4 a, glm::vec4 b, float tolerance = 0.04f) {
  return glm::all(glm::lessThanEqual(glm::abs(glm::vec3(a) - glm::vec3(b)), glm::vec3(tolerance)));
}

// The screen pixel a camera shows a world point at.
glm::ivec2 Project(const engine::Camera& camera, glm::vec3 world, glm::ivec2 screen) {
  // The point has to lie in front of the camera: the next step divides by clip.w, which is zero or
  // negative for points beside or behind a perspective camera.
  const glm::vec4 clip = camera.ProjectionMatrix() * camera.ViewMatrix() * glm::vec4(world, 1);
  const glm::vec2 ndc = glm::vec2(clip) / clip.w;
  // Maps -1..1 to 0..screen with y counted from the bottom, as GetPixel is used here. The centre
  // (0, 0) on a 1080 x 1920 screen becomes (540, 960).
  return glm::ivec2((ndc * 0.5f + 0.5f) * glm::vec2(screen));
}

class SceneRender : public ::testing::TestWithParam<engine::GraphicsApi> {
protected:
  // The engine takes ownership of the renderer, and the fixture keeps a plain pointer that is
  // valid as long as the scene's engine holds it. A failed open ends SetUp and the test body
  // doesn't run.
  void SetUp() override {
    std::string error;
    auto opened = engine::RenderSystem::Open(scene.engine, OffscreenOn(GetParam()), &error);
    ASSERT_TRUE(opened) << error;
    renderer = &scene.engine.Provide(std::move(opened));
  }
  // Runs after every test of the suite, so a GL error raised anywhere in a test body fails that
  // test, including the ones that call GL directly.
  void TearDown() override { EXPECT_EQ(TakeGlError(), 0u) << "a GL call the API refuses"; }
  // Draws first, because ReadScreen alone returns the picture of the last draw.
  std::shared_ptr<engine::Texture> Picture() {
    renderer->Draw();
    return renderer->ReadScreen();
  }

  KickingScene scene;
  engine::RenderSystem* renderer = nullptr;
};

TEST_P(SceneRender, TheBallOnItsSpotAndTheGoalShowWhereTheCameraSeesThem) {
  scene.StartGame();
  ASSERT_TRUE(scene.WaitForBall());
  const auto& camera = *scene.Object("ARCamera").GetComponent<engine::Camera>();
  const auto picture = Picture();
  ASSERT_TRUE(picture);
  ASSERT_EQ(glm::ivec2(picture->Width(), picture->Height()), scene.engine.screenSize);
  const glm::vec4 sky = camera.clearColor;
  EXPECT_TRUE(Near(picture->GetPixel(5, picture->Height() - 5), sky)) << "the corners show the clear colour";
  const glm::ivec2 ball = Project(camera, scene.Object("FootBall").transform.Position(), scene.engine.screenSize);
  EXPECT_FALSE(Near(picture->GetPixel(ball.x, ball.y), sky, 0.1f)) << "the ball covers its projected centre";
  // The goal's front face (x ±1.2, y 0 to 3.3 at z 10.8) is mostly tyres, not sky.
  const glm::ivec2 low = Project(camera, {-1.2f, 0.0f, 10.8f}, scene.engine.screenSize);
  const glm::ivec2 high = Project(camera, {1.2f, 3.3f, 10.8f}, scene.engine.screenSize);
  int covered = 0, all = 0;
  // Samples every fourth pixel in both directions; `all` counts the samples and `covered` those
  // that differ from the sky.
  for (int y = low.y; y < high.y; y += 4)
    for (int x = low.x; x < high.x; x += 4, ++all) covered += !Near(picture->GetPixel(x, y), sky, 0.1f);
  // Guards the ratio below: a goal projected to almost nothing would leave too few samples to mean
  // anything.
  ASSERT_GT(all, 100);
  EXPECT_GT(covered, all / 2);
  // Headless draws happen only when asked: the frame loop alone leaves the picture as it was.
  scene.Object("FootBall").transform.localPosition += glm::vec3(0, 5, 0);
  // The ball now stands 5 units higher, so a frame that drew by itself would change the picture
  // read next.
  scene.engine.Frame();
  const auto unchanged = renderer->ReadScreen();
  EXPECT_TRUE(std::equal(picture->Pixels().begin(), picture->Pixels().end(), unchanged->Pixels().begin()));
}

TEST_P(SceneRender, NonArModeShowsGrassBelowTheHorizon) {
  NonARModeController::Instance->StartNonARMode.Invoke();
  scene.engine.Frame();
  const auto picture = Picture();
  // A sixth of the way up from the bottom edge, row 320 of a 1920 pixel high screen, in the middle
  // column.
  const glm::vec4 ground = picture->GetPixel(picture->Width() / 2, picture->Height() / 6);
  EXPECT_GT(ground.g, ground.r + 0.1f) << "green grass in front of the player";
  EXPECT_GT(ground.g, ground.b + 0.1f);
}

TEST_P(SceneRender, RenderTextureCameraIsReadBackWhileActive) {
  engine::Engine& engine = scene.engine;
  auto target = std::make_shared<engine::RenderTexture>(64, 32);
  engine::GameObject& cameraObject = engine.CreateObject("CardCamera");
  // Camera and card share x = 100, well aside from the game's own objects, and stand 2 units apart
  // along z.
  cameraObject.transform.SetPosition({100, 0, -2});
  auto& camera = cameraObject.AddComponent<engine::Camera>();
  camera.targetTexture = target;
  camera.clearColor = {0, 0, 1, 1};
  engine::GameObject& card = engine.CreateObject("Card");
  card.transform.SetPosition({100, 0, 0});
  auto& shown = card.AddComponent<engine::MeshRenderer>();
  shown.SetMesh(Mesh::Box({0.5f, 0.5f, 0.1f}));
  shown.material = Material::Unlit({1, 0, 0, 1});
  engine.Frame();
  // One draw also fills the texture of a camera that has a target; nothing renders that camera
  // separately.
  renderer->Draw();

  // ReadPixels takes its source from this static, which outlives the test, hence the reset at the
  // end.
  engine::RenderTexture::active = target;
  engine::Texture read(64, 32);
  ASSERT_TRUE(read.ReadPixels({0, 0, 64, 32}, 0, 0));
  EXPECT_TRUE(Near(read.GetPixel(32, 16), {1, 0, 0, 1})) << "the card in the middle";
  EXPECT_TRUE(Near(read.GetPixel(1, 1), {0, 0, 1, 1})) << "the clear colour around it";
  // A rectangle partly outside the target keeps what falls inside, moved along.
  engine::Texture corner(8, 8);
  // The rectangle spans -4 to 4 on both axes, and only 0 to 4 lies on the target. That part lands
  // 4 pixels further in, so target pixel (1, 1) arrives at (5, 5), while (0, 0) gets nothing and
  // keeps its initial zero.
  ASSERT_TRUE(corner.ReadPixels({-4, -4, 8, 8}, 0, 0));
  EXPECT_EQ(corner.GetPixel(0, 0), glm::vec4(0));
  EXPECT_TRUE(Near(corner.GetPixel(5, 5), {0, 0, 1, 1}));
  engine::RenderTexture::active.reset();
}

TEST_P(SceneRender, ChangedTexturesAndMeshesAreUploadedAgainAndFreedWhenGone) {
  engine::Engine& engine = scene.engine;
  // With the scene's own cameras switched off, only the test camera below decides what the middle
  // of the screen shows.
  for (engine::GameObject* object : engine.Objects())
    if (auto* camera = object->GetComponent<engine::Camera>()) camera->SetEnabled(false);
  engine::GameObject& cameraObject = engine.CreateObject("TestCamera");
  cameraObject.transform.SetPosition({0, -50, -2});
  cameraObject.AddComponent<engine::Camera>();
  engine::GameObject& quad = engine.CreateObject("Quad");
  quad.transform.SetPosition({0, -50, 0});
  auto& shown = quad.AddComponent<engine::MeshRenderer>();
  auto mesh = Mesh::Box({0.4f, 0.4f, 0.01f});
  auto texture = std::make_shared<engine::Texture>(2, 2, engine::TextureFormat::RGB24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) texture->SetPixel(x, y, {0, 1, 0, 1});
  shown.SetMesh(mesh);
  shown.material = Material::Unlit({1, 1, 1, 1}, texture);
  engine.Frame();
  const glm::ivec2 middle = engine.screenSize / 2;
  // The first draw uploads the texture without an Apply; only later changes need one.
  EXPECT_TRUE(Near(Picture()->GetPixel(middle.x, middle.y), {0, 1, 0, 1}));

  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) texture->SetPixel(x, y, {1, 0, 1, 1});
  EXPECT_TRUE(Near(Picture()->GetPixel(middle.x, middle.y), {0, 1, 0, 1})) << "unchanged until applied";
  // SetPixel alters just the CPU side. Apply is what makes the next draw upload the new pixels, as
  // the pictures before and after it show.
  texture->Apply();
  EXPECT_TRUE(Near(Picture()->GetPixel(middle.x, middle.y), {1, 0, 1, 1}));

  // A dynamic mesh: moved vertices show once marked changed.
  for (glm::vec3& vertex : mesh->vertices) vertex.x += 10.0f;
  // The vertices are written directly, so the mesh can't notice the change by itself. Shifted by
  // 10 units, the box leaves the middle of the view.
  mesh->MarkChanged();
  EXPECT_FALSE(Near(Picture()->GetPixel(middle.x, middle.y), {1, 0, 1, 1}));

  // Taken after the earlier draws have uploaded both mesh and texture, so the difference below
  // measures the texture alone.
  const std::size_t resident = renderer->Device().ResidentCount();
  // The material and the local pointer both hold the texture, and both have to let go before its
  // GPU copy can be freed. The mesh is still held, so the count drops by exactly one.
  shown.material.reset();
  texture.reset();
  renderer->Draw();
  EXPECT_EQ(renderer->Device().ResidentCount(), resident - 1) << "the texture's GPU copy goes with it";
}

TEST_P(SceneRender, BadMeshesAreSkippedWithOneLine) {
  engine::GameObject& object = scene.engine.CreateObject("Broken");
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "broken";
  mesh->vertices = {{0, 1, 10}, {1, 1, 10}, {0, 2, 10}};
  // Index 7 is out of range: there are three vertices, numbered 0 to 2.
  mesh->triangles = {0, 1, 7};
  auto& shown = object.AddComponent<engine::MeshRenderer>();
  shown.SetMesh(mesh);
  shown.material = Material::Lit({1, 1, 1, 1});
  engine::Log::Clear();
  // Drawing twice shows that the complaint is made once for the mesh and not once per draw.
  renderer->Draw();
  renderer->Draw();
  int lines = 0;
  for (const engine::LogLine& line : engine::Log::Lines()) lines += line.text.find("mesh broken") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

TEST_P(SceneRender, DrawingLeavesTheCallersGlStateAsItWas) {
  GLuint framebuffer = 0, texture = 0;
  glGenTextures(1, &texture);
  // This texture and the framebuffer over it stay bound during the draw, standing for a caller
  // that has its own target in use.
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glViewport(1, 2, 3, 4);
  // Scissoring is off by default and the unpack alignment is 4, so a renderer that merely went
  // back to GL's defaults would fail here as well as one that restored nothing.
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glBlendFunc(GL_ONE, GL_ONE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);

  renderer->Draw();
  (void)renderer->ReadScreen();

  GLint bound = 0, viewport[4] = {}, source = 0, alignment = 0, textureBound = 0;
  // The state is read back before any cleanup, and after both Draw and ReadScreen, since either of
  // them could rebind the framebuffer.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_BLEND_SRC_RGB, &source);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &textureBound);
  EXPECT_EQ(static_cast<GLuint>(bound), framebuffer);
  EXPECT_EQ(glm::ivec4(viewport[0], viewport[1], viewport[2], viewport[3]), glm::ivec4(1, 2, 3, 4));
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(source, GL_ONE);
  EXPECT_EQ(alignment, 8);
  EXPECT_EQ(static_cast<GLuint>(textureBound), texture);
  // The default framebuffer is bound again before the test's own objects are deleted, and TearDown
  // then checks for GL errors.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
}

TEST_P(SceneRender, TheContextSpeaksTheApiAskedFor) {
  const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // Comparing two booleans checks both directions: an ES context has to report "OpenGL ES 3.", and
  // a desktop context must not.
  EXPECT_EQ(version.starts_with("OpenGL ES 3."), GetParam() == engine::GraphicsApi::OpenGlEs30) << version;
  EXPECT_EQ(renderer->Device().Es(), GetParam() == engine::GraphicsApi::OpenGlEs30);
}

INSTANTIATE_TEST_SUITE_P(Apis, SceneRender, kGraphicsApis, GraphicsApiTestName);

// A plain TEST without the fixture, so no engine or renderer is opened for it.
TEST(ReadPixels, WithoutARendererReadsNothingAndSaysSo) {
  // The log is shared by the whole process; clearing it keeps a line from an earlier test from
  // satisfying the check below.
  engine::Log::Clear();
  engine::Texture texture(4, 4);
  EXPECT_FALSE(texture.ReadPixels({0, 0, 4, 4}, 0, 0));
  EXPECT_TRUE(engine::Log::Contains("no renderer"));
}

}  // namespace
