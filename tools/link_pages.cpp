/*
 * Writes two fixed files into a folder, an HTML page held as a string and a PNG drawn through
 * PicturePainter. The HTML goes first and a failure returns at once, so a failed PNG write leaves
 * the HTML file in place. Shapes are painted in order, later ones over earlier ones.
 */
#include "tools/link_pages.hpp"

#include "engine/core/log.hpp"
#include "tools/picture_painter.hpp"

#include <fstream>

namespace {

constexpr const char kTerms[] = R"(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Kicking game: terms and conditions</title></head>
<body>
<h1>Kicking game: terms and conditions</h1>
<p>By confirming your details you agree to these terms.</p>
<ol>
<li>Your user name and score are shown on the game's public leaderboard.</li>
<li>Your e-mail address, phone number and postal code are sent with each score to the
leaderboard service and stored there; they are not shown to other players.</li>
<li>The details stay on this device until the app's data is cleared.</li>
<li>Scores that were not reached in play may be removed from the leaderboard.</li>
</ol>
</body>
</html>
)";

// The marker: a thick frame around a pattern that reads one way only (a star above two rings
// and a bar), black on white so that it prints on any printer.
void DrawMarker(PicturePainter& paint) {
  const glm::vec4 black = Colour(0x000000), white = Colour(0xFFFFFF);
  paint.Fill(white);
  paint.Rect({0.08f, 0.06f}, {0.92f, 0.94f}, black);
  // Painting white inside the black box leaves the frame: 0.05 of 1240 pixels is 62 across, 0.035
  // of 1754 about 61 down.
  paint.Rect({0.13f, 0.095f}, {0.87f, 0.905f}, white);
  paint.Star({0.5f, 0.3f}, 0.16f, black);
  for (float x : {0.33f, 0.67f}) {
    // The radii differ so that the ring is round in pixels: both come to about 161.
    paint.Ellipse({x, 0.58f}, {0.13f, 0.092f}, black);
    paint.Cut({x, 0.58f}, {0.06f, 0.042f});
  }
  // Star and rings mirror left to right; these two unequal pieces break that symmetry.
  paint.Rect({0.22f, 0.74f}, {0.62f, 0.82f}, black);
  paint.Rect({0.68f, 0.74f}, {0.78f, 0.82f}, black);
}

}  // namespace

bool WriteLinkPages(const std::filesystem::path& folder) {
  // The error code stops this call throwing; a folder that could not be made shows up below as a
  // failed write.
  std::error_code status;
  std::filesystem::create_directories(folder, status);
  std::ofstream terms(folder / kTermsPage, std::ios::binary | std::ios::trunc);
  terms << kTerms;
  if (!terms.flush()) {
    engine::Log::Error("cannot write " + (folder / kTermsPage).string());
    return false;
  }
  engine::Texture marker(1240, 1754);
  PicturePainter painter(marker);
  DrawMarker(painter);
  if (!marker.WritePNG(folder / kMarkerPicture)) {
    engine::Log::Error("cannot write " + (folder / kMarkerPicture).string());
    return false;
  }
  return true;
}
