/*
 * Covers two things the engine does with UI content: loading sprites from a folder through the
 * asset cache, and dumping each component's state as JSON. The dump is built from a small panel
 * after one frame, then looked up by object path, component type and field.
 */
#include "tests/ui/ui_fixture.hpp"

#include "engine/core/assets.hpp"
#include "engine/render/texture.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/input_field.hpp"
#include "engine/ui/toggle.hpp"
#include "tests/support/temp_folder.hpp"

#include <nlohmann/json.hpp>

namespace {

// Each object's components by type name, filled by their Dump, as the runner's snapshot does.
nlohmann::json Dumps(engine::Engine& engine) {
  // Started as an object because a default value would be null; an object without components then
  // shows as {}.
  nlohmann::json objects = nlohmann::json::object();
  for (engine::GameObject* object : engine.Objects()) {
    nlohmann::json components = nlohmann::json::object();
    // Indexing creates the entry that Dump fills. Two components of one type on the same object
    // would share it.
    for (const auto& component : object->Components()) component->Dump(components[component->TypeName()]);
    objects[object->Path()] = std::move(components);
  }
  return objects;
}

class UiAssets : public UiFixture {};

TEST_F(UiAssets, SpritesLoadOnceThroughTheCacheAndBadFilesGiveOneLine) {
  TempFolder folder;
  engine::Texture picture(3, 2);
  picture.SetPixel(0, 0, {1, 0, 0, 1});
  std::filesystem::create_directories(folder.Path() / "ui");
  ASSERT_TRUE(picture.WritePNG(folder.Path() / "ui" / "mask_button.png"));
  engine::Assets assets(folder.Path());

  auto sprite = engine::Sprite::Load(assets, "ui/mask_button.png");
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->name, "ui/mask_button.png");
  EXPECT_EQ(sprite->rect, glm::vec4(0, 0, 3, 2));
  // Comparing the pointers shows that the second load returns the same sprite, not an equal copy.
  EXPECT_EQ(sprite, engine::Sprite::Load(assets, "ui/mask_button.png"));
  EXPECT_EQ(sprite->texture, engine::Texture::Load(assets, "ui/mask_button.png"));

  EXPECT_FALSE(engine::Sprite::Load(assets, "ui/missing.png"));
  // The whole log is counted, so the successful loads above must not have written a line.
  EXPECT_EQ(engine::Log::Lines().size(), 1u);
}

// What the snapshot shows of a screen: texts, sprites, fills, group switches, control states.
TEST_F(UiAssets, SnapshotShowsWhatEachElementShows) {
  engine::GameObject& panel = CreateRect(engine, "Panel", canvas);
  auto& group = panel.AddComponent<engine::CanvasGroup>();
  // 0.5 and 0.25 are exact in binary, so the float values equal the JSON doubles without a
  // tolerance.
  group.alpha = 0.5f;
  group.blocksRaycasts = false;
  auto& gauge = CreateImage(engine, "Gauge", panel, engine::Sprite::Create(nullptr, "gauge"));
  gauge.type = engine::ImageType::Filled;
  gauge.SetFillAmount(0.25f);
  CreateLabel(engine, "Score", panel, "<b>12</b>");
  auto& toggle = CreateImage(engine, "Terms", panel).gameObject().AddComponent<engine::Toggle>();
  toggle.SetIsOnWithoutNotify(false);
  auto& field = CreateImage(engine, "Name", panel).gameObject().AddComponent<engine::InputField>();
  field.SetText("Ana");
  engine.Frame();

  const nlohmann::json dump = Dumps(engine);
  // The dump is const, and indexing a const JSON object does not add missing keys, so each path
  // asked for must exist.
  auto components = [&](const std::string& path) { return dump[path]; };
  EXPECT_EQ(components("Canvas/Panel")["CanvasGroup"]["alpha"], 0.5);
  EXPECT_EQ(components("Canvas/Panel")["CanvasGroup"]["blocksRaycasts"], false);
  EXPECT_EQ(components("Canvas/Panel/Gauge")["Image"]["sprite"], "gauge");
  EXPECT_EQ(components("Canvas/Panel/Gauge")["Image"]["fillAmount"], 0.25);
  EXPECT_EQ(components("Canvas/Panel/Score")["Text"]["text"], "<b>12</b>");
  EXPECT_EQ(components("Canvas/Panel/Terms")["Toggle"]["isOn"], false);
  EXPECT_EQ(components("Canvas/Panel/Name")["InputField"]["text"], "Ana");
  EXPECT_EQ(components("Canvas/Panel/Name")["InputField"]["isFocused"], false);
  EXPECT_EQ(components("Canvas")["Canvas"]["scaleFactor"], 1.0);
  // A second dump must match the first to the character: dumping changes no state and the order is
  // stable.
  EXPECT_EQ(Dumps(engine).dump(), dump.dump());
}

}  // namespace
