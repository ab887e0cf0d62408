// The face-tracking view drawn offscreen over test videos made from a portrait photo moved
// along known paths, with a paint of one vivid colour: the paint lies inside the face's
// landmark hull on screen and moves with the face, the helmet sits on it, two faces get two
// paint layers and one helmet, the detector follows the camera, nothing shows without a face
// or once it has left, focus loss and disabling release the camera, and bad input gives one
// line and no crash.
#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/picture_plane.hpp"
#include "engine/render/render_system.hpp"
#include "facepaint/face_tracking_view.hpp"
#include "scenes/face_tracking_view.hpp"
#include "tests/support/fanar_process.hpp"
#include "tests/support/temp_folder.hpp"

#include <fstream>
#include <numbers>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

using engine::Log;

namespace {

// The tests with a face cut their pictures from this one photo, so positions such as the flag's
// pixel and the crop beside the portrait depend on its layout.
const char* const PortraitPath = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
const glm::ivec2 PictureSize{640, 480};
constexpr double FrameStep = 1.0 / 30;  // one new video picture per frame

// The check is an EXPECT because ASSERT works only in functions returning void. With the photo
// missing the test is marked failed and the caller still gets the empty picture.
cv::Mat Portrait() {
  cv::Mat bgr = cv::imread(PortraitPath);
  EXPECT_FALSE(bgr.empty()) << PortraitPath << " (python-matplotlib-data) is missing";
  return bgr;
}

// The photo scaled about its centre, its centre at the picture's centre plus `shift` pixels.
cv::Mat Frame(const cv::Mat& photo, double scale, cv::Point2d shift) {
  // With an angle of 0 this matrix only scales and keeps the photo's centre where it was, so the
  // two additions below need only carry that centre to its new place.
  cv::Mat matrix = cv::getRotationMatrix2D(cv::Point2f(photo.cols / 2.0f, photo.rows / 2.0f), 0, scale);
  // Picture rows run downwards, so a positive shift.y moves the face down. With shift (0, 0) the
  // photo's centre lands on (320, 240).
  matrix.at<double>(0, 2) += PictureSize.x / 2.0 - photo.cols / 2.0 + shift.x;
  matrix.at<double>(1, 2) += PictureSize.y / 2.0 - photo.rows / 2.0 + shift.y;
  cv::Mat frame;
  // Where the photo does not reach, the frame gets a flat colour in OpenCV's blue, green, red
  // order. Its green of 110 / 255, about 0.43, is over IsPaint's limit of 0.25, so the border is
  // not counted as paint.
  cv::warpAffine(photo, frame, matrix, cv::Size(PictureSize.x, PictureSize.y), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(90, 110, 70));
  return frame;
}

// Needs at least one frame, all of one size, because the first sets the video's size. The rate of
// 30 matches FrameStep. The file name is fixed, so a second call in the same folder would replace
// the first video. The writer closes the file when it goes out of scope, before the caller opens
// it. Motion JPEG is lossy, so tests compare its pixels with a tolerance.
std::filesystem::path WriteVideo(const std::filesystem::path& folder, const std::vector<cv::Mat>& frames) {
  const std::filesystem::path path = folder / "camera.avi";
  cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, frames.front().size());
  EXPECT_TRUE(writer.isOpened());
  for (const cv::Mat& frame : frames) writer.write(frame);
  return path;
}

// Opaque magenta all over: whichever part of the texture a landmark maps to, the drawn colour is
// the same and FindPaint can look for it alone.
std::shared_ptr<engine::Texture> VividPaint() {
  auto paint = std::make_shared<engine::Texture>(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) paint->SetPixel(x, y, {1, 0, 1, 1});
  return paint;
}

// The limits leave room for blending at edges. The low limit on green is what tells the paint from
// white and bright skin, which are also high in red and blue.
bool IsPaint(glm::vec4 pixel) { return pixel.r > 0.85f && pixel.g < 0.25f && pixel.b > 0.85f; }

// Where the picture's pixel shows on a screen it covers (screen pixels from the bottom-left).
glm::vec2 ToScreen(glm::vec2 picturePixel, glm::ivec2 screen) {
  // The larger ratio makes the picture cover the screen with no bars. For 640x480 on 360x640 it is
  // max(0.5625, 1.333) = 1.333, so the height fits exactly and about 185 picture pixels are cut at
  // each side.
  const float cover = std::max(static_cast<float>(screen.x) / PictureSize.x, static_cast<float>(screen.y) / PictureSize.y);
  // Scaling is about the centre, so picture pixel (320, 240) lands on (180, 320) of a 360x640
  // screen and pixel (0, 0) on x = -247, off the screen. The result still counts y from the top,
  // which the return flips.
  const glm::vec2 fromTop = (picturePixel - glm::vec2(PictureSize) / 2.0f) * cover + glm::vec2(screen) / 2.0f;
  return {fromTop.x, static_cast<float>(screen.y) - fromTop.y};
}

// The convex hull of a face's landmarks on the screen.
std::vector<cv::Point2f> HullOnScreen(const engine::vision::TrackedFace& face, glm::ivec2 screen) {
  std::vector<cv::Point2f> points, hull;
  // Landmarks are in pixels of the upright picture as shown; their depth is dropped. No mirroring
  // is done here, so for a mirrored view the hull fits only if the tracker's landmarks are already
  // mirrored.
  for (const glm::vec3& landmark : face.landmarks) {
    const glm::vec2 at = ToScreen(glm::vec2(landmark), screen);
    points.emplace_back(at.x, at.y);
  }
  cv::convexHull(points, hull);
  return hull;
}

// With its last argument true, pointPolygonTest gives a signed distance: positive inside, 0 on the
// edge, negative outside. With a margin of 2, a point 1.5 pixels outside still passes and one 3
// pixels outside does not.
bool Inside(const std::vector<cv::Point2f>& hull, glm::vec2 point, double margin) {
  return cv::pointPolygonTest(hull, cv::Point2f(point.x, point.y), true) >= -margin;
}

// The pixels are centres in screen coordinates from the bottom-left, the same space as
// HullOnScreen and ProjectToScreen, so the three can be compared directly.
struct PaintOnScreen {
  std::vector<glm::vec2> pixels;
  glm::vec2 Centroid() const {
    glm::vec2 sum(0);
    for (glm::vec2 pixel : pixels) sum += pixel;
    // Without paint the centroid is (0, 0) rather than a division by zero.
    return pixels.empty() ? sum : sum / static_cast<float>(pixels.size());
  }
  // Counts the paint pixels that lie in none of the hulls. The margin of 2 pixels forgives the
  // rounding of triangle edges to whole pixels. With no hulls at all, all the paint counts as
  // outside.
  int Outside(const std::vector<std::vector<cv::Point2f>>& hulls) const {
    int outside = 0;
    for (glm::vec2 pixel : pixels)
      outside += std::none_of(hulls.begin(), hulls.end(), [&](const auto& hull) { return Inside(hull, pixel, 2.0); });
    return outside;
  }
  // Unlike Outside this has no margin, because the count is compared with the hull's own area and
  // a wider outline would inflate it.
  int InsideOf(const std::vector<cv::Point2f>& hull) const {
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [&](glm::vec2 pixel) { return Inside(hull, pixel, 0); }));
  }
};

// Adding 0.5 gives the pixel's centre. Texture rows start at the bottom, so y needs no flip to
// match the hulls.
PaintOnScreen FindPaint(const engine::Texture& screen) {
  PaintOnScreen paint;
  for (int y = 0; y < screen.Height(); ++y)
    for (int x = 0; x < screen.Width(); ++x)
      if (IsPaint(screen.GetPixel(x, y))) paint.pixels.emplace_back(x + 0.5f, y + 0.5f);
  return paint;
}

// Not the plain opposite of RenderersHidden: an object with only some renderers enabled is neither
// shown nor hidden. One without renderers counts as hidden, not shown, so a paint layer that
// failed to be built cannot pass as visible.
bool RenderersShown(const engine::GameObject& object) {
  const auto renderers = object.GetComponents<engine::Renderer>();
  return !renderers.empty() && std::all_of(renderers.begin(), renderers.end(), [](auto* r) { return r->enabled(); });
}

bool RenderersHidden(const engine::GameObject& object) {
  const auto renderers = object.GetComponents<engine::Renderer>();
  return std::none_of(renderers.begin(), renderers.end(), [](auto* r) { return r->enabled(); });
}

// The view built into an engine of its own on a simulated clock, its back camera showing
// `video`, drawn offscreen on a `screen`-sized screen.
class ViewScene {
public:
  // Screen size, clock and cameras are set up before the view is built on them. Options come by
  // value, so the default paint can be filled in without changing the caller's copy. A test may
  // still add cameras afterwards, as long as it does so before the first frame.
  ViewScene(const std::filesystem::path& video, glm::ivec2 screen, FaceTrackingViewOptions options = {}) {
    engine.screenSize = screen;
    engine.SetClock(std::make_unique<engine::SimulatedClock>(FrameStep));
    cameras = &engine.Provide(std::make_unique<engine::Cameras>(engine));
    if (!video.empty()) cameras->AddFileCamera(kVirtualCameraName, video);
    std::string error;
    // A failure to open is recorded but does not stop the constructor. The renderer then stays
    // null and Step returns null, which the tests that draw catch with ASSERT_TRUE.
    auto opened = engine::RenderSystem::Open(engine, {}, &error);
    EXPECT_TRUE(opened) << error;
    if (opened) renderer = &engine.Provide(std::move(opened));
    if (!options.paint) options.paint = VividPaint();
    built = BuildFaceTrackingView(engine, options);
  }

  /// One frame, drawn; the screen's picture.
  std::shared_ptr<engine::Texture> Step() {
    // The frame runs before the draw, so the picture read back shows this frame's faces. Tests
    // that look only at object state call engine.Frame() themselves and skip the drawing.
    engine.Frame();
    if (!renderer) return nullptr;
    renderer->Draw();
    return renderer->ReadScreen();
  }
  FaceTrackingView& View() { return *built.view; }
  const engine::vision::FaceTrackingResult& Shown() {
    // Stands in while the view has no result yet, so callers can read faces and time without a
    // null check. It is static because a reference to it is returned.
    static const engine::vision::FaceTrackingResult none;
    return View().Shown() ? *View().Shown() : none;
  }
  // Dividing by w gives -1 to 1 across the view, which is then mapped to 0 to 1 and to pixels from
  // the bottom-left. A point on the camera's axis gives (180, 320) on a 360x640 screen. The point
  // must be in front of the camera, or w is not positive and the result means nothing.
  glm::vec2 ProjectToScreen(glm::vec3 world) const {
    const glm::vec4 clip = built.camera->ProjectionMatrix() * built.camera->ViewMatrix() * glm::vec4(world, 1);
    return (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * glm::vec2(engine.screenSize);
  }

  // Declared first and so destroyed last: the raw pointers below refer to things the engine holds.
  engine::Engine engine;
  engine::Cameras* cameras = nullptr;
  engine::RenderSystem* renderer = nullptr;
  FaceTrackingViewObjects built;
};

}  // namespace

TEST(FaceTrackingView, ThePaintLiesOnTheFaceMovesWithItAndTheHelmetSitsOnTheHead) {
  // A phone's portrait screen: the landscape picture covers it, cut at the sides.
  const glm::ivec2 screen{360, 640};
  const cv::Mat photo = Portrait();
  // Still for 10 frames, a move of (60, -24) pixels over 20, then still again for 15.
  const auto shiftAt = [](int frame) {
    // Clamped, so the face rests at both ends: frames up to 10 give shift (-30, 12), frame 20
    // gives (0, 0), and frames from 30 on give (30, -12).
    const double along = std::clamp((frame - 10) / 20.0, 0.0, 1.0);
    return cv::Point2d(-30 + 60 * along, 12 - 24 * along);
  };
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 45; ++i) frames.push_back(Frame(photo, 0.55, shiftAt(i)));
  TempFolder folder;
  ViewScene scene(WriteVideo(folder.Path(), frames), screen);

  glm::vec2 stillBefore(0), stillAfter(0);
  for (int i = 0; i < 45; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const auto picture = scene.Step();
    ASSERT_TRUE(picture);
    // Fatal, because faces[0] is read below.
    ASSERT_EQ(scene.Shown().faces.size(), 1u);
    EXPECT_DOUBLE_EQ(scene.Shown().time, scene.engine.time.time) << "the frame shows its own picture's faces";
    ASSERT_TRUE(RenderersShown(*scene.built.faceLayer));
    ASSERT_TRUE(RenderersShown(*scene.built.helmet));
    const auto hull = HullOnScreen(scene.Shown().faces[0], screen);
    // The allowance for paint outside is one percent in integer division: 250 paint pixels may
    // have 2 outside, fewer than 100 none.
    const PaintOnScreen paint = FindPaint(*picture);
    // On the skin: inside the hull, and over most of it (the helmet's brim hides the top).
    EXPECT_LE(paint.Outside({hull}), static_cast<int>(paint.pixels.size()) / 100);
    EXPECT_GT(static_cast<double>(paint.pixels.size()), 0.6 * cv::contourArea(hull));
    // The helmet's origin, behind the nose, is inside the face's outline.
    EXPECT_TRUE(Inside(hull, scene.ProjectToScreen(scene.built.helmet->transform.Position()), 0));
    // Both centroids are taken while the face rests: frame 9 before the move starts, frame 44
    // fourteen frames after it ends, so a lag in tracking has time to settle.
    if (i == 9) stillBefore = paint.Centroid();
    if (i == 44) stillAfter = paint.Centroid();
    if (i == 44) {
      // The crown, 1.5 cm above the head, covers the picture there.
      const glm::vec3 crown = scene.built.helmet->transform.LocalToWorld() * glm::vec4(0, 14, 4.5f, 1);
      const glm::vec2 at = scene.ProjectToScreen(crown);
      const float cover = static_cast<float>(screen.y) / PictureSize.y;
      // The inverse of ToScreen: flip y, then undo the scale about the centre. Screen point (180,
      // 320) goes back to picture pixel (320, 240). Using the height alone for the scale is right
      // only because this screen is narrower in shape than the picture.
      const glm::vec2 inPicture = (glm::vec2(at.x, screen.y - at.y) - glm::vec2(screen) / 2.0f) / cover + glm::vec2(PictureSize) / 2.0f;
      // OpenCV takes the row first and stores blue, green, red, so behind[2] is the red compared
      // with drawn.r.
      const cv::Vec3b behind = frames[44].at<cv::Vec3b>(static_cast<int>(inPicture.y), static_cast<int>(inPicture.x));
      const glm::vec4 drawn = picture->GetPixel(static_cast<int>(at.x), static_cast<int>(at.y));
      const float difference = std::abs(drawn.r - behind[2] / 255.0f) + std::abs(drawn.g - behind[1] / 255.0f) +
                               std::abs(drawn.b - behind[0] / 255.0f);
      EXPECT_GT(difference, 0.25f) << "the helmet is drawn over the head";
    }
  }
  // Screen pixels per picture pixel on this screen: 640 / 480.
  const glm::vec2 moved = stillAfter - stillBefore;
  // Expected is (80, 32) on the screen. The picture's shift is (60, -24), and a move up the
  // picture is a rise in screen y, hence +24.
  const glm::vec2 expected = glm::vec2(60, 24) * (640.0f / 480.0f);  // the screen's y runs up
  EXPECT_NEAR(moved.x, expected.x, 4.0f);
  EXPECT_NEAR(moved.y, expected.y, 4.0f);
}

TEST(FaceTrackingView, TwoFacesGetTwoPaintLayersAndTheHelmetGoesOnTheFirst) {
  const glm::ivec2 screen = PictureSize;
  const cv::Mat photo = Portrait();
  cv::Mat mirrored, pair;
  // Flip code 1 swaps left and right, so the second face differs from the first while the rows
  // stay equal, as hconcat requires.
  cv::flip(photo, mirrored, 1);
  cv::hconcat(photo, mirrored, pair);
  std::vector<cv::Mat> frames;
  // The pair drifts one pixel a frame, from -4 to 3, so both faces must be tracked in moving
  // pictures.
  for (int i = 0; i < 8; ++i) frames.push_back(Frame(pair, 0.6, {i - 4.0, 0}));
  TempFolder folder;
  FaceTrackingViewOptions options;
  ViewScene scene(WriteVideo(folder.Path(), frames), screen, options);
  // Both layers exist as soon as the view is built, before a picture has come. Fatal, because
  // faces[1] is read next.
  ASSERT_EQ(scene.built.faces.size(), 2u);
  EXPECT_EQ(scene.built.faces[1]->name, "Face2");
  std::shared_ptr<engine::Texture> picture;
  for (int i = 0; i < 8; ++i) picture = scene.Step();
  ASSERT_TRUE(picture);
  ASSERT_EQ(scene.Shown().faces.size(), 2u);
  const std::vector<std::vector<cv::Point2f>> hulls = {HullOnScreen(scene.Shown().faces[0], screen),
                                                       HullOnScreen(scene.Shown().faces[1], screen)};
  const PaintOnScreen paint = FindPaint(*picture);
  EXPECT_LE(paint.Outside(hulls), static_cast<int>(paint.pixels.size()) / 100);
  for (std::size_t face = 0; face < 2; ++face) {
    SCOPED_TRACE("face " + std::to_string(face));
    EXPECT_TRUE(RenderersShown(*scene.built.faces[face]));
    // Measured per hull: two layers stacked on one face would leave the other hull empty and fail,
    // though no paint would be outside.
    EXPECT_GT(static_cast<double>(paint.InsideOf(hulls[face])), 0.6 * cv::contourArea(hulls[face]));
  }
  const glm::vec2 helmet = scene.ProjectToScreen(scene.built.helmet->transform.Position());
  EXPECT_TRUE(RenderersShown(*scene.built.helmet));
  EXPECT_TRUE(Inside(hulls[0], helmet, 0));
  EXPECT_FALSE(Inside(hulls[1], helmet, 0));
}

namespace {

// A camera mounted a quarter turn off: its pictures must be turned 90 degrees clockwise to be
// upright, as it reports.
class TurnedCamera final : public engine::FrameStream {
public:
  explicit TurnedCamera(const cv::Mat& upright) {
    // Turning the upright picture counterclockwise makes the stored one 480 wide and 640 high, and
    // the 90 degrees clockwise that RotationAngle reports undoes it.
    cv::rotate(upright, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::cvtColor(turned, turned, cv::COLOR_BGR2RGB);
    cv::flip(turned, turned, 0);  // textures keep the bottom row first
  }
  bool Next(double, engine::Texture& picture) override {
    // A still camera: once the texture has the stored size the picture has been delivered, and
    // false says nothing new came. The size is the only record of that.
    if (picture.Width() == turned.cols && picture.Height() == turned.rows) return false;
    picture.Reinitialize(turned.cols, turned.rows, engine::TextureFormat::RGB24);
    // Three bytes for each pixel, copied as one block. This relies on the matrix having no padding
    // between rows, which holds because OpenCV allocated it whole.
    return picture.SetPixels({turned.data, turned.total() * 3});
  }
  int RotationAngle() const override { return 90; }

private:
  cv::Mat turned;
};

}  // namespace

TEST(FaceTrackingView, TurnedAndMirroredCamerasArePaintedWhereTheFaceShows) {
  // The face sits left of centre in the upright picture; a mirrored view shows it right of centre.
  const cv::Mat upright = Frame(Portrait(), 0.5, {-150, 0});
  TempFolder folder;
  const auto video = WriteVideo(folder.Path(), std::vector<cv::Mat>(3, upright));
  const struct {
    const char* what;
    const char* cameraName;
    bool mirrored;
    // The photo's centre is 150 pixels left of the middle, at x = 170; mirrored, it is at 470. The
    // paint's centroid must come within 25 of it.
    float faceX;
  } cases[] = {
      {"mirrored", kVirtualCameraName, true, PictureSize.x / 2.0f + 150},
      {"turned a quarter", "Turned", false, PictureSize.x / 2.0f - 150},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    FaceTrackingViewOptions options;
    options.cameraName = test.cameraName;
    options.mirrored = test.mirrored;
    ViewScene scene(video, PictureSize, options);
    // Registered after the view is built but before the first Step, for both cases, though only
    // the second opens it.
    scene.cameras->AddCamera({"Turned"}, [&](const engine::CameraTexture&) { return std::make_unique<TurnedCamera>(upright); });
    std::shared_ptr<engine::Texture> picture;
    for (int i = 0; i < 3; ++i) picture = scene.Step();
    ASSERT_TRUE(picture);
    ASSERT_EQ(scene.Shown().faces.size(), 1u);
    // The turned camera's own pictures are 480 wide, so a width of 640 shows they were turned
    // before tracking.
    EXPECT_EQ(scene.Shown().width, PictureSize.x) << "tracked upright";
    const auto hull = HullOnScreen(scene.Shown().faces[0], PictureSize);
    const PaintOnScreen paint = FindPaint(*picture);
    EXPECT_LE(paint.Outside({hull}), static_cast<int>(paint.pixels.size()) / 100);
    EXPECT_GT(static_cast<double>(paint.pixels.size()), 0.6 * cv::contourArea(hull));
    EXPECT_NEAR(paint.Centroid().x, test.faceX, 25);
    // The picture shows upright too: the flag at the photo's top-left corner is where it should be.
    const cv::Point flag(60, 100);
    glm::vec3 shown(0), behind(0);
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        // Mirroring sends column 60 to 639 - 60 = 579. The row is flipped as well on the next
        // line, since the screen counts from the bottom: row 100 is read at y = 379.
        const int x = test.mirrored ? PictureSize.x - 1 - (flag.x + dx) : flag.x + dx;
        shown += glm::vec3(picture->GetPixel(x, PictureSize.y - 1 - (flag.y + dy))) * 255.0f;
        const cv::Vec3b pixel = upright.at<cv::Vec3b>(flag.y + dy, flag.x + dx);
        behind += glm::vec3(pixel[2], pixel[1], pixel[0]);
      }
    // Sums over a 7x7 patch divided by its 49 pixels, giving the distance between average colours
    // on a 0 to 255 scale. Averaging evens out the video compression's noise.
    EXPECT_LT(glm::length(shown - behind) / 49, 20.0f);
  }
}

TEST(FaceTrackingView, TheDetectorFollowsTheCameraAFarFaceIsFoundOnAVideoNotOnAFrontCamera) {
  // A face about 45 px across, as a person a few metres from a back camera shows.
  TempFolder folder;
  const auto video = WriteVideo(folder.Path(), std::vector<cv::Mat>(3, Frame(Portrait(), 0.23, {100, 40})));
  for (const bool front : {false, true}) {
    SCOPED_TRACE(front ? "front camera" : "video file");
    FaceTrackingViewOptions options;
    options.cameraName = front ? "Front" : kVirtualCameraName;
    ViewScene scene(video, PictureSize, options);
    // The last argument marks the camera as a front one. Both runs play the same video, so only
    // the camera's facing can change what is found.
    scene.cameras->AddFileCamera("Front", video, true);
    for (int i = 0; i < 3; ++i) scene.engine.Frame();
    EXPECT_EQ(scene.Shown().faces.size(), front ? 0u : 1u);
  }
}

TEST(FaceTrackingView, WithoutAFaceEveryFaceObjectAndTheHelmetStayHidden) {
  // The flag and the sky beside the portrait, filling the picture.
  cv::Mat scenery;
  // A 150x300 strip stretched to fill the picture, about 4.3 times across and 1.6 times down. Its
  // distortion does not matter, since it only has to hold no face.
  cv::resize(Portrait()(cv::Rect(0, 0, 150, 300)), scenery, cv::Size(PictureSize.x, PictureSize.y));
  TempFolder folder;
  FaceTrackingViewOptions options;
  ViewScene scene(WriteVideo(folder.Path(), std::vector<cv::Mat>(10, scenery)), PictureSize, options);
  std::shared_ptr<engine::Texture> picture;
  for (int i = 0; i < 10; ++i) {
    picture = scene.Step();
    for (engine::GameObject* face : scene.built.faces) EXPECT_TRUE(RenderersHidden(*face)) << "frame " << i;
    EXPECT_TRUE(RenderersHidden(*scene.built.helmet)) << "frame " << i;
  }
  ASSERT_TRUE(picture);
  // Also shows that the scenery has no colour FindPaint would take for paint.
  EXPECT_TRUE(FindPaint(*picture).pixels.empty());
  // The camera picture fills the screen, the right way up: the picture's top-left is the sky
  // over the flag, its bottom-left the flag's red and white.
  const cv::Vec3b top = scenery.at<cv::Vec3b>(10, 10);
  // Row 10 from the top is y = 479 - 10 = 469 from the bottom. The channels are compared crosswise
  // below because OpenCV's first one is blue.
  const glm::vec4 shown = picture->GetPixel(10, PictureSize.y - 11);
  EXPECT_NEAR(shown.b * 255, top[0], 12);
  EXPECT_NEAR(shown.g * 255, top[1], 12);
  EXPECT_NEAR(shown.r * 255, top[2], 12);
}

TEST(FaceTrackingView, AFaceLeavingThePictureIsHiddenInThatFrame) {
  const cv::Mat photo = Portrait();
  std::vector<cv::Mat> frames;
  constexpr int Count = 40;
  // The face moves right by 18 pixels a frame, fast enough to leave the picture well before frame
  // 40.
  for (int i = 0; i < Count; ++i) frames.push_back(Frame(photo, 0.7, {18.0 * i, 0}));
  TempFolder folder;
  ViewScene scene(WriteVideo(folder.Path(), frames), PictureSize);
  bool everShown = false, hiddenAfterShown = false;
  for (int i = 0; i < Count; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    scene.engine.Frame();
    const bool found = !scene.Shown().faces.empty();
    // Holds without a face too: a frame with nothing found still brings a new, empty result rather
    // than keeping the old one.
    EXPECT_DOUBLE_EQ(scene.Shown().time, scene.engine.time.time);
    EXPECT_EQ(RenderersShown(*scene.built.faceLayer), found);
    EXPECT_EQ(RenderersShown(*scene.built.helmet), found);
    EXPECT_EQ(RenderersHidden(*scene.built.faceLayer), !found);
    // The photo's left edge has passed the picture's right edge: nothing of the face is left.
    const double photoLeft = PictureSize.x / 2.0 - photo.cols * 0.7 / 2 + 18.0 * i;
    if (photoLeft >= PictureSize.x) {
      EXPECT_FALSE(found);
    }
    if (i < 3) {
      EXPECT_TRUE(found);
    }
    everShown = everShown || found;
    // Needs a frame with a face followed by one without. A run that found no face at all would
    // satisfy the agreement checks above, but not this.
    hiddenAfterShown = hiddenAfterShown || (everShown && !found);
  }
  EXPECT_TRUE(hiddenAfterShown);
}

TEST(FaceTrackingView, FocusLossAndDisablingReleaseTheCameraAndTheyComeBack) {
  const cv::Mat photo = Portrait();
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 30; ++i) frames.push_back(Frame(photo, 0.6, {2.0 * i - 30, 0}));
  TempFolder folder;
  ViewScene scene(WriteVideo(folder.Path(), frames), PictureSize);
  auto* plane = scene.built.picturePlane->gameObject().GetComponent<engine::MeshRenderer>();
  for (int i = 0; i < 3; ++i) scene.engine.Frame();
  ASSERT_TRUE(scene.View().CameraPlaying());
  EXPECT_TRUE(RenderersShown(*scene.built.faceLayer));

  // The camera must be let go within this call, as no frame runs before the check. The same holds
  // for regaining focus and for SetEnabled below.
  scene.engine.SetApplicationFocus(false);
  EXPECT_FALSE(scene.View().CameraPlaying());
  // The result itself is kept, not its faces: the same one must still be there after three frames
  // although the clock moved on, and a different one after a single frame with focus.
  const auto before = scene.View().Shown();
  for (int i = 0; i < 3; ++i) scene.engine.Frame();
  EXPECT_EQ(scene.View().Shown(), before) << "no pictures come while the camera is released";
  scene.engine.SetApplicationFocus(true);
  EXPECT_TRUE(scene.View().CameraPlaying());
  scene.engine.Frame();
  EXPECT_NE(scene.View().Shown(), before);

  scene.View().SetEnabled(false);
  EXPECT_FALSE(scene.View().CameraPlaying());
  EXPECT_FALSE(plane->enabled()) << "the picture plane lets its picture go";
  EXPECT_EQ(scene.built.picturePlane->texture, nullptr);
  // Hidden by disabling itself, with no frame in between, so the last paint does not stay on
  // screen.
  EXPECT_TRUE(RenderersHidden(*scene.built.faceLayer));
  EXPECT_TRUE(RenderersHidden(*scene.built.helmet));
  scene.engine.SetApplicationFocus(false);  // nothing to release while disabled
  // Regaining focus must not open the camera of a disabled view; only enabling it again does.
  scene.engine.SetApplicationFocus(true);
  EXPECT_FALSE(scene.View().CameraPlaying());
  scene.View().SetEnabled(true);
  EXPECT_TRUE(scene.View().CameraPlaying());
  // The camera plays at once, but the plane and the paint need a picture, which comes only with a
  // frame.
  for (int i = 0; i < 2; ++i) scene.engine.Frame();
  EXPECT_TRUE(plane->enabled());
  EXPECT_TRUE(RenderersShown(*scene.built.faceLayer));
}

TEST(FaceTrackingView, TheSameVideoShowsTheSameFacesInEveryRun) {
  const cv::Mat photo = Portrait();
  std::vector<cv::Mat> frames;
  // The face grows from 0.60 to 0.74 and moves right and up, so all three coordinates of its
  // position change during the run.
  for (int i = 0; i < 15; ++i) frames.push_back(Frame(photo, 0.6 + 0.01 * i, {3.0 * i, -2.0 * i}));
  TempFolder folder;
  const auto video = WriteVideo(folder.Path(), frames);
  std::vector<glm::vec3> runs[2];
  for (auto& positions : runs) {
    // A fresh engine and simulated clock for each run, so neither earlier state nor real time can
    // carry over.
    ViewScene scene(video, PictureSize);
    for (int i = 0; i < 15; ++i) {
      scene.engine.Frame();
      positions.push_back(scene.built.faceLayer->transform.Position());
    }
  }
  // Compared exactly, without a tolerance: anything that depended on timing or on thread order
  // would show up as a difference in the last bits.
  EXPECT_EQ(runs[0], runs[1]);
}

namespace {

// A camera whose pictures have no pixels.
class EmptyPictures final : public engine::FrameStream {
public:
  bool Next(double, engine::Texture& picture) override {
    picture.Reinitialize(0, 0, engine::TextureFormat::RGB24);
    // Claims a new picture on each call, so the same bad input keeps arriving and the tracker must
    // report it once, not once a frame.
    return true;
  }
};

}  // namespace

TEST(FaceTrackingView, BadInputGivesOneLineAndNoCrash) {
  const cv::Mat photo = Frame(Portrait(), 0.6, {});
  TempFolder folder;
  const auto video = WriteVideo(folder.Path(), std::vector<cv::Mat>(3, photo));
  struct Case {
    const char* what;
    std::string cameraName;
    std::filesystem::path modelFolder;
    const char* line;
  };
  const Case cases[] = {
      {"a camera that cannot be opened", "No Such Camera", {}, "camera: no camera named 'No Such Camera'"},
      {"pictures without pixels", "Empty", {}, "face tracker: skipping a picture of 0x0 pixels"},
      {"a model file missing", kVirtualCameraName, folder.Path() / "no-models", "face_detection_back_256.onnx is missing"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // The log is shared by the cases. It is cleared before the view is built, so problems logged
    // while building are counted as well.
    Log::Clear();
    FaceTrackingViewOptions options;
    options.cameraName = test.cameraName;
    // An empty folder in the table leaves the tracker's default in place.
    if (!test.modelFolder.empty()) options.tracker.modelFolder = test.modelFolder;
    ViewScene scene(video, PictureSize, options);
    scene.cameras->AddCamera({"Empty"}, [](const engine::CameraTexture&) { return std::make_unique<EmptyPictures>(); });
    // Five frames give a repeated complaint the chance to appear five times. The screen must still
    // be drawn although tracking has failed.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(scene.Step());
    EXPECT_TRUE(RenderersHidden(*scene.built.faceLayer));
    EXPECT_TRUE(RenderersHidden(*scene.built.helmet));
    // A picture of 0x0 has the aspect ratio 0 / 0, which is not a number and would spoil the
    // projection if it reached the field of view.
    EXPECT_FALSE(std::isnan(scene.built.camera->fieldOfView));
    int problems = 0;
    // Adds 1 for a line of any level other than Info, so an extra warning fails the test even when
    // the expected line is there.
    for (const engine::LogLine& line : Log::Lines()) problems += line.level != engine::LogLevel::Info;
    EXPECT_EQ(problems, 1);
    EXPECT_TRUE(Log::Contains(test.line));
  }
}

TEST(FaceTrackingView, TheRunnerShowsTheViewOnAVideoAndPlaysFocusLines) {
  const cv::Mat photo = Frame(Portrait(), 0.6, {});
  TempFolder folder;
  const auto video = WriteVideo(folder.Path(), std::vector<cv::Mat>(10, photo));
  const auto script = folder.Path() / "focus.txt";
  // The unnamed stream closes at the end of the statement, so the script is complete on disk
  // before the runner reads it. The last loss, at 0.6 s, comes with no gain before the run ends at
  // 0.7 s.
  std::ofstream(script) << "0.2 focus lost\n0.4 focus gained\n0.6 focus lost\n";
  const auto dump = folder.Path() / "dump.json";
  const auto shot = folder.Path() / "view.png";
  const FanarResult run = RunFanar("--headless --offline --face-view --data " + (folder.Path() / "data").string() +
                                   " --camera " + video.string() + " --script " + script.string() + " --seconds 0.7" +
                                   " --screen 360x640 --screenshot 0.1:" + shot.string() + " --dump " + dump.string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("face-tracking view: camera released (focus lost)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("face-tracking view: camera opened again (focus gained)"), std::string::npos);
  const nlohmann::json snapshot = nlohmann::json::parse(std::ifstream(dump));
  // Guards the loop: without it, a dump lacking the object would pass with nothing checked.
  bool found = false;
  for (const auto& object : snapshot["objects"])
    if (object["path"] == "FaceTrackingCamera") {
      found = true;
      EXPECT_EQ(object["components"]["FaceTrackingView"]["cameraPlaying"], false);
      // The camera is already released when the dump is written, yet one face is still reported,
      // because the last result is kept on focus loss.
      EXPECT_EQ(object["components"]["FaceTrackingView"]["facesFound"], 1);
    }
  EXPECT_TRUE(found);
  const auto picture = engine::Texture::Load(shot);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 360);
  // Before any content the face wears our sample's green mask.
  int masked = 0;
  for (int y = 0; y < picture->Height(); ++y)
    for (int x = 0; x < picture->Width(); ++x) {
      const glm::vec4 pixel = picture->GetPixel(x, y) * 255.0f;
      // Counts clearly green pixels: (90, 170, 100) counts, while the frames' border, about (70,
      // 110, 90), fails the first limit.
      masked += pixel.g > 130 && pixel.g > pixel.r + 60 && pixel.g > pixel.b + 40;
    }
  // Out of 360 * 640 = 230400 pixels this is under one percent, enough to rule out stray pixels
  // without depending on the mask's exact shape.
  EXPECT_GT(masked, 2000);

  // Opening the script again empties it, so the second run sees only the bad line and must refuse
  // it with exit code 2 and name the wrong word.
  std::ofstream(script) << "0.2 focus away\n";
  const FanarResult bad = RunFanar("--headless --offline --face-view --data " + (folder.Path() / "data").string() +
                                   " --script " + script.string() + " --seconds 0.3");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.output.find("'focus' takes lost or gained, not 'away'"), std::string::npos) << bad.output;
}
