/*
 * Makes a uniquely named folder, throwing if that fails, and deletes its whole tree on
 * destruction, where errors are ignored.
 */
#include "tests/support/temp_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

TempFolder::TempFolder() {
  std::string pattern = "/tmp/fanar-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}
