/*
 * Maps each kept movie's address to its manifest record and reads a movie back only when the
 * file's size and SHA-256 both match the record.
 */
#include "lessons/kept_movies.h"

#include "core/pending_file.h"
#include "core/sha256.h"
#include "net/movie_fetch.h"

namespace zorva {

KeptMovies::KeptMovies(std::string folder, const StoreManifest& manifest)
    : m_folder(std::move(folder)) {
  for (const KeptFile& file : manifest.files) {
    // Files recorded without an address cannot be asked for, so they are left out.
    if (!file.url.empty()) m_byUrl[file.url] = file;
  }
}

std::optional<std::string> KeptMovies::Read(const std::string& url) const {
  const auto found = m_byUrl.find(url);
  // Movies recorded above the fetch limit are refused before anything is read.
  if (found == m_byUrl.end() || found->second.size > kMovieFetchLimit) return std::nullopt;
  const KeptFile& kept = found->second;
  WholeFile file = ReadFileWhole(m_folder + "/" + kept.path, kept.size);
  if (!file.bytes || file.bytes->size() != kept.size || Sha256Hex(*file.bytes) != kept.sha256) {
    return std::nullopt;
  }
  return std::move(file.bytes);
}

}  // namespace zorva
