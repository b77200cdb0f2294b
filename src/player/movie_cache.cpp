/*
 * Keeps up to kMovies fetches started ahead, one per URL. Expect replaces the set: fetches no
 * longer wanted are flagged to stop and dropped, kept ones go on, missing ones start. Take hands a
 * fetch over with its cancel flag and forgets it, so the destructor cancels only what was never
 * taken.
 */
#include "player/movie_cache.h"

#include <algorithm>

namespace zorva {

MovieCache::~MovieCache() {
  for (Entry& entry : m_entries) Drop(entry);
}

void MovieCache::Drop(Entry& entry) {
  // The worker may still run; told to stop, it returns soon and its result
  // goes with the future.
  entry.fetch.cancel->store(true);
}

void MovieCache::Expect(const std::vector<Text>& urls) {
  std::vector<Text> wanted;
  for (const Text& url : urls) {
    // Duplicates count once and the list is cut after kMovies distinct URLs: [a, a, b, c] with
    // kMovies 2 gives [a, b].
    if (wanted.size() == kMovies) break;
    if (std::find(wanted.begin(), wanted.end(), url) == wanted.end()) wanted.push_back(url);
  }
  std::vector<Entry> kept;
  for (Entry& entry : m_entries) {
    if (std::find(wanted.begin(), wanted.end(), entry.url) != wanted.end()) {
      kept.push_back(std::move(entry));
    } else {
      Drop(entry);
    }
  }
  for (const Text& url : wanted) {
    const bool have = std::any_of(kept.begin(), kept.end(),
                                  [&url](const Entry& entry) { return entry.url == url; });
    if (have) continue;
    // Kept entries come first and new ones follow, so the entries are not in the order of urls.
    kept.push_back({url, StartMovieFetch(url)});
  }
  m_entries = std::move(kept);
}

std::optional<RunningFetch> MovieCache::Take(const Text& url) {
  auto it = std::find_if(m_entries.begin(), m_entries.end(),
                         [&url](const Entry& entry) { return entry.url == url; });
  if (it == m_entries.end()) return {};
  RunningFetch fetch = std::move(it->fetch);
  m_entries.erase(it);
  return fetch;
}

}  // namespace zorva
