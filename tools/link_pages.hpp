// The two pages the kicking game links to, made by us and served by the runner's embedded
// content service unless the configuration names others: the terms and conditions
// (terms.html) and the printable marker the player aims the phone at (marker.png, an A4
// page at 150 dots per inch). Deterministic; any thread.
#pragma once

#include <filesystem>

inline constexpr const char* kTermsPage = "terms.html";
inline constexpr const char* kMarkerPicture = "marker.png";

/// Writes both files into `folder`, creating it if needed. On failure logs one line and
/// returns false.
bool WriteLinkPages(const std::filesystem::path& folder);
