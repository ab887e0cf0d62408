#include "engine/vision/inference/face_pose.hpp"

#include <opencv2/calib3d.hpp>

namespace engine::vision {

FacePose EstimatePose(const std::vector<cv::Point3f>& canonical, const std::vector<cv::Point3f>& landmarks,
                      cv::Size picture, float focalPixels) {
  FacePose pose;
  // Every third point spreads over the whole face and fits as well as all of them at a third
  // of the cost.
  constexpr size_t Step = 3;
  std::vector<cv::Point3f> model, mesh;
  std::vector<cv::Point2f> image;
  for (size_t i = 0; i < landmarks.size() && i < canonical.size(); i += Step) {
    model.push_back(canonical[i]);
    mesh.push_back(landmarks[i]);
    image.emplace_back(landmarks[i].x, landmarks[i].y);
  }
  const cv::Matx33d camera(focalPixels, 0, picture.width / 2.0, 0, focalPixels, picture.height / 2.0, 0, 0, 1);
  cv::Vec3d rotationVector, translation;
  if (!cv::solvePnP(model, image, camera, cv::noArray(), rotationVector, translation, false, cv::SOLVEPNP_SQPNP))
    return pose;
  cv::Matx33d rotation;
  cv::Rodrigues(rotationVector, rotation);
  // `canonical` is already in camera axes (y and z flipped); turn that flip into the rotation.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      pose.rotation[column][row] = static_cast<float>(rotation(row, column) * (column == 0 ? 1 : -1));
  pose.translation = glm::vec3(translation[0], translation[1], translation[2]);
  double scale = 0;
  cv::estimateAffine3D(model, mesh, &scale, true);
  pose.scale = static_cast<float>(scale);
  return pose;
}

}  // namespace engine::vision
