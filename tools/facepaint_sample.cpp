/*
 * Draws the sample face-paint content from plain shapes and writes it out as a source folder. A
 * Drawing is a function that paints on a PicturePainter in coordinates from 0 to 1, so one drawing
 * serves any picture size. The table kPaints ties names to paint functions; DrawSamplePaint looks
 * one up for a texture in memory, and WriteFacepaintSample runs over all of them for the icons and
 * paint files. The other pictures come from small factories such as Bar, Frame and Badge, and Save
 * turns each drawing into a PNG.
 */
#include "tools/facepaint_sample.hpp"

#include "engine/core/log.hpp"
#include "tools/picture_painter.hpp"

#include <fstream>
#include <functional>
#include <string>

namespace {

using engine::Texture;

// Team colours of the sample content.
const glm::vec4 navy = Colour(0x14307A), gold = Colour(0xF2C230), white = Colour(0xFFFFFF), red = Colour(0xD62839),
                green = Colour(0x1F9D55), ink = Colour(0x0D1B3D);

// Where the face's features lie in the face mesh's texture layout (u to the right, v down).
constexpr glm::vec2 leftCheek{0.27f, 0.62f}, rightCheek{0.73f, 0.62f};
// Like the cheeks, the eyes mirror each other about u = 0.5: 0.33 and 0.67 add up to 1. A feature
// that is moved needs its partner moved the other way.
constexpr glm::vec2 leftEye{0.33f, 0.41f}, rightEye{0.67f, 0.41f};

using Drawing = std::function<void(PicturePainter&)>;

// The painter works on the local texture, so the drawing must be finished before the PNG is
// written. The folder's error code is not looked at: a folder that could not be made shows up as a
// failed write.
bool Save(const std::filesystem::path& root, const std::string& path, int width, int height, const Drawing& draw) {
  Texture texture(width, height);
  PicturePainter painter(texture);
  draw(painter);
  std::error_code error;
  std::filesystem::create_directories((root / path).parent_path(), error);
  return texture.WritePNG(root / path);
}

void CheekStripes(PicturePainter& paint) {
  for (glm::vec2 cheek : {leftCheek, rightCheek})
    for (int stripe = 0; stripe < 2; ++stripe) {
      // With the left cheek at v 0.62 the stripes start from y 0.57 and 0.645. Each is 0.055 high
      // and rises by 0.04 to the right; the step of 0.075 leaves a gap of 0.02 between them.
      const float y = cheek.y - 0.05f + stripe * 0.075f;
      paint.Polygon({{cheek.x - 0.12f, y + 0.02f}, {cheek.x + 0.12f, y - 0.02f}, {cheek.x + 0.12f, y + 0.035f}, {cheek.x - 0.12f, y + 0.075f}},
                    stripe == 0 ? navy : gold);
    }
}

// The team's flag: navy over gold with a white star, across the forehead.
void ForeheadFlag(PicturePainter& paint) {
  // The two bands meet at v 0.21, which is also the centre of the star, and their alpha of 0.92
  // lets a little skin show through.
  paint.Rect({0.3f, 0.13f}, {0.7f, 0.21f}, glm::vec4(glm::vec3(navy), 0.92f));
  paint.Rect({0.3f, 0.21f}, {0.7f, 0.29f}, glm::vec4(glm::vec3(gold), 0.92f));
  paint.Star({0.5f, 0.21f}, 0.06f, white);
}

void CheekStars(PicturePainter& paint) {
  for (glm::vec2 cheek : {leftCheek, rightCheek}) {
    paint.Star(cheek, 0.09f, gold);
    // v grows downwards, so -0.13 puts the small star above the large one, at v 0.49.
    paint.Star(cheek + glm::vec2(0.0f, -0.13f), 0.035f, white);
  }
}

void FullMask(PicturePainter& paint) {
  paint.Ellipse({0.5f, 0.52f}, {0.42f, 0.46f}, glm::vec4(glm::vec3(green), 0.85f));
  paint.Rect({0.08f, 0.47f}, {0.92f, 0.53f}, glm::vec4(glm::vec3(white), 0.9f));
  // The holes are cut after the fills; cut earlier, they would be painted over again.
  for (glm::vec2 eye : {leftEye, rightEye}) paint.Cut(eye, {0.085f, 0.05f});
  paint.Cut({0.5f, 0.78f}, {0.12f, 0.05f});  // the mouth stays bare
}

// A catalogue icon: the paint on a face-shaped disc.
Drawing Icon(const Drawing& paint) {
  // The drawing is captured by copy because the returned function runs after the argument is gone:
  // callers pass a temporary made from a plain function. The disc comes first so that the paint
  // lies on top.
  return [paint](PicturePainter& painter) {
    painter.Ellipse({0.5f, 0.5f}, {0.36f, 0.46f}, Colour(0xF1C9A5));
    paint(painter);
  };
}

// A row holds the name that DrawSamplePaint looks for and that the files are named after. A plain
// function pointer, unlike std::function, lets the table be constexpr.
struct Paint {
  const char* name;
  void (*draw)(PicturePainter&);
};
constexpr Paint kPaints[] = {{"stripes", CheekStripes}, {"flag", ForeheadFlag}, {"stars", CheekStars}, {"mask", FullMask}};

Drawing Bar(glm::vec4 color) { return [color](PicturePainter& paint) { paint.Fill(color); }; }

// The border is a fraction of each side, not a number of pixels: 0.04 on a 360 by 640 picture
// gives bars of about 14 pixels at the sides and 26 at the top and bottom. The middle is not drawn
// on.
Drawing Frame(glm::vec4 color, float border) {
  return [color, border](PicturePainter& paint) {
    paint.Rect({0, 0}, {1, border}, color);
    paint.Rect({0, 1 - border}, {1, 1}, color);
    paint.Rect({0, 0}, {border, 1}, color);
    paint.Rect({1 - border, 0}, {1, 1}, color);
  };
}

Drawing Badge(glm::vec4 color) {
  return [color](PicturePainter& paint) {
    paint.Ellipse({0.5f, 0.5f}, {0.45f, 0.45f}, color);
    paint.Star({0.5f, 0.52f}, 0.3f, white);
  };
}

// The fill must come first, as it covers the whole picture. CheekStripes keeps its face-layout
// positions here, so the stripes, from v 0.55 to 0.72, run across the gold band.
Drawing Splash() {
  return [](PicturePainter& paint) {
    paint.Fill(navy);
    paint.Rect({0, 0.62f}, {1, 0.7f}, gold);
    paint.Ellipse({0.5f, 0.4f}, {0.28f, 0.16f}, Colour(0xF1C9A5));
    CheekStripes(paint);
    paint.Star({0.5f, 0.4f}, 0.05f, gold);
  };
}

}  // namespace

// The names are searched in table order, and the texture is named from the table's own entry.
std::shared_ptr<engine::Texture> DrawSamplePaint(std::string_view name, int side) {
  for (const Paint& paint : kPaints)
    if (name == paint.name) {
      auto texture = std::make_shared<Texture>(side, side);
      texture->name = paint.name;
      PicturePainter painter(*texture);
      paint.draw(painter);
      return texture;
    }
  return nullptr;
}

// All pictures are first gathered in one list and then drawn and written in order, with the share
// text last.
bool WriteFacepaintSample(const std::filesystem::path& folder) {
  struct Picture {
    std::string path;
    int width, height;
    Drawing draw;
  };
  const Drawing button = [](PicturePainter& paint) { paint.Ellipse({0.5f, 0.5f}, {0.48f, 0.48f}, white); };
  const Drawing buttonTap = [](PicturePainter& paint) {
    paint.Ellipse({0.5f, 0.5f}, {0.48f, 0.48f}, gold);
    paint.Ellipse({0.5f, 0.5f}, {0.4f, 0.4f}, white);
  };
  const Drawing camera = [](PicturePainter& paint) {
    paint.Ellipse({0.5f, 0.5f}, {0.48f, 0.48f}, white);
    paint.Ellipse({0.5f, 0.5f}, {0.38f, 0.38f}, red);
  };
  const Drawing share = [](PicturePainter& paint) {
    paint.Ellipse({0.5f, 0.5f}, {0.48f, 0.48f}, gold);
    paint.Polygon({{0.3f, 0.55f}, {0.5f, 0.25f}, {0.7f, 0.55f}}, ink);
    paint.Rect({0.44f, 0.5f}, {0.56f, 0.75f}, ink);
  };
  const Drawing back = [](PicturePainter& paint) {
    paint.Ellipse({0.5f, 0.5f}, {0.48f, 0.48f}, Colour(0xFFFFFF, 0.9f));
    paint.Polygon({{0.25f, 0.5f}, {0.55f, 0.25f}, {0.55f, 0.75f}}, ink);
    paint.Rect({0.5f, 0.42f}, {0.75f, 0.58f}, ink);
  };
  std::vector<Picture> pictures = {
      {"assets/images/ui/mask_button.png", 96, 96, button},
      {"assets/images/ui/mask_button_tap.png", 96, 96, buttonTap},
      {"assets/images/ui/headline_bar.png", 512, 64, Bar(navy)},
      {"assets/images/ui/headline_bar_sponsor.png", 256, 64, Bar(gold)},
      {"assets/images/ui/photo_frame.png", 360, 640, Frame(navy, 0.04f)},
      {"assets/images/ui/photo_frame_capture.png", 360, 640, Frame(gold, 0.02f)},
      {"assets/images/ui/photo_frame_sponsor_top_left.png", 64, 64, Badge(red)},
      {"assets/images/ui/photo_frame_sponsor_top_right.png", 64, 64, Badge(green)},
      {"assets/images/ui/photo_frame_sponsor_bottom_left.png", 64, 64, Badge(navy)},
      {"assets/images/ui/photo_frame_sponsor_bottom_right.png", 64, 64, Badge(gold)},
      {"assets/images/ui/camera_button.png", 128, 128, camera},
      {"assets/images/ui/bottom_cam_seg.png", 256, 96, Bar(ink)},
      {"assets/images/ui/bottom_cam_seg_logo.png", 96, 96, Badge(gold)},
      {"assets/images/ui/share_button.png", 128, 128, share},
      {"assets/images/ui/back_button.png", 96, 96, back},
      {"assets/images/splash/mobile_splash.png", 540, 960, Splash()},
      {"assets/images/splash/tablet_splash.png", 768, 1024, Splash()},
  };
  // One table row gives two files with a common stem: "stars" becomes stars_icon.png in the
  // catalogue and stars.png among the resources.
  for (const Paint& paint : kPaints) {
    pictures.push_back({std::string("assets/images/mask_icons/") + paint.name + "_icon.png", 128, 128, Icon(paint.draw)});
    pictures.push_back({std::string("assets/resources/") + paint.name + ".png", 512, 512, paint.draw});
  }
  // The first failure ends the run, and the pictures written before it stay in the folder.
  for (const Picture& picture : pictures)
    if (!Save(folder, picture.path, picture.width, picture.height, picture.draw)) return false;
  const std::filesystem::path hashtags = folder / "assets/resources/file/hashtags.txt";
  std::error_code error;
  std::filesystem::create_directories(hashtags.parent_path(), error);
  // Binary mode keeps the bytes of the text as they are, with no line-end translation.
  std::ofstream file(hashtags, std::ios::binary | std::ios::trunc);
  file << "#FanarFacePaint #MatchDay #JourDeMatch #Spieltag #يوم_المباراة #試合の日";
  file.close();
  if (!file) {
    engine::Log::Error("face-paint sample: cannot write " + hashtags.string());
    return false;
  }
  return true;
}
