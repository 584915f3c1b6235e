// A private temporary folder that is removed, with everything in it, when its owner goes.
#pragma once

#include <string>

#include "error.h"

namespace ilvex {

class TempDir {
 public:
  // A new folder "<root>/ilvex-setup-XXXXXX", accessible to the user only (mode 0700).
  static Result<TempDir> create(const std::string& root);

  TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { remove(); }

  const std::string& path() const { return path_; }
  // Removes the folder now; later calls and the destructor do nothing.
  void remove() noexcept;

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace ilvex
