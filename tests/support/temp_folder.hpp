// A fresh folder under /tmp for one test, removed with everything in it when the fixture
// goes. Not shared between threads.
#pragma once

#include <filesystem>

class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path; }

private:
  std::filesystem::path path;
};
