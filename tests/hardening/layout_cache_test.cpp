// Layout groups keep their children's places between reads: every way a place can change (a
// sibling switched off, destroyed, moved away, resized; the group's fields; the child's own
// size written directly) must show in the next read, and an offset of another child written
// directly from the next frame on.
#include "engine/ui/layout_group.hpp"
#include "tests/ui/ui_fixture.hpp"

#include <functional>

namespace {

using engine::RectTransform;

// Where a row child goes, worked out from the fields alone as the group must: the laid
// siblings before it push it along.
float UncachedAlong(const engine::LayoutGroup& group, const RectTransform& child) {
  float along = group.padding.left;
  for (const engine::Transform* sibling : group.transform().Children()) {
    if (&sibling->gameObject() == &child.gameObject()) break;
    const auto* rect = sibling->gameObject().GetComponent<RectTransform>();
    if (!rect || !sibling->gameObject().activeSelf() || sibling->gameObject().IsDestroyed()) continue;
    along += (group.childSize > 0 ? group.childSize : rect->SizeDelta().x) + group.spacing;
  }
  return along;
}

class LayoutCache : public UiFixture {
protected:
  void SetUp() override {
    auto& rowRect = Box("Row", canvas, {0, 0}, {0, 100});
    row = &rowRect.gameObject().AddComponent<engine::HorizontalLayoutGroup>();
    row->padding = {10, 20, 0, 0};
    row->spacing = 5;
    row->fitContent = true;
    for (int i = 0; i < 5; ++i) entries.push_back(&Box("Entry" + std::to_string(i), rowRect.gameObject(), {0, 0}, {30.0f + 10 * i, 50}));
  }

  void ExpectPlacesAsUncached(const std::string& what) {
    float end = row->padding.left - row->spacing;
    for (RectTransform* entry : entries) {
      if (entry->transform().Parent() != &row->transform()) continue;
      const engine::Rect rect = entry->LocalRect();
      EXPECT_FLOAT_EQ(rect.min.x, UncachedAlong(*row, *entry)) << what << ": " << entry->gameObject().name;
      const float length = row->childSize > 0 ? row->childSize : entry->SizeDelta().x;
      EXPECT_FLOAT_EQ(rect.Size().x, length) << what << ": " << entry->gameObject().name;
      if (entry->gameObject().activeSelf()) end = rect.max.x;
    }
    EXPECT_FLOAT_EQ(row->PreferredLength(), std::max(end, row->padding.left) + row->padding.right) << what;
    EXPECT_FLOAT_EQ(row->gameObject().GetComponent<RectTransform>()->Size().x, row->PreferredLength()) << what;
  }

  engine::LayoutGroup* row = nullptr;
  std::vector<RectTransform*> entries;
};

TEST_F(LayoutCache, EveryChangeOfARowShowsInTheNextRead) {
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"nothing yet", [] {}},
      {"a sibling switched off", [&] { entries[1]->gameObject().SetActive(false); }},
      {"it switched on again", [&] { entries[1]->gameObject().SetActive(true); }},
      {"a sibling resized", [&] { entries[0]->SetSizeDelta({70, 50}); }},
      {"the read child's own offset written", [&] { entries[2]->offsetMax.x += 25; }},
      {"the spacing", [&] { row->spacing = 12; }},
      {"the padding", [&] { row->padding.left = 3; }},
      {"one size for all", [&] { row->childSize = 40; }},
      {"own sizes again", [&] { row->childSize = 0; }},
      {"a sibling destroyed",
       [&] {
         engine.Destroy(entries[0]->gameObject());
         entries.erase(entries.begin());  // freed at the end of the frame
       }},
      {"a sibling moved out of the row", [&] { entries[3]->transform().SetParent(&canvas.transform); }},
      {"an entry added", [&] { entries.push_back(&Box("Late", row->gameObject(), {0, 0}, {44, 50})); }},
  };
  for (const Change& change : changes) {
    ExpectPlacesAsUncached(std::string("before ") + change.what);
    change.apply();
    ExpectPlacesAsUncached(change.what);
  }
  // Another child's offset written directly, with no other change: shown from the next frame.
  entries[1]->LocalRect();
  entries[2]->offsetMax.x += 30;
  engine.Frame();
  ExpectPlacesAsUncached("an earlier sibling's offset, a frame later");
}

}  // namespace
