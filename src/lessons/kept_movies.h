#pragma once

#include <map>
#include <optional>
#include <string>

#include "store/store_records.h"

namespace zorva {

// The movies kept in the store, by the address playback asks for them
// with, as one manifest recorded them. A movie is handed out only whole:
// its size and SHA-256 the recorded ones, so a damaged file is fetched from
// the server instead of played.
class KeptMovies {
 public:
  KeptMovies(std::string folder, const StoreManifest& manifest);

  // The kept bytes for url; nothing when it is not kept or not whole.
  std::optional<std::string> Read(const std::string& url) const;

 private:
  std::string m_folder;
  std::map<std::string, KeptFile> m_byUrl;
};

}  // namespace zorva
