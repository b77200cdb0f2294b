#pragma once

#include <algorithm>
#include <vector>

namespace zorva::bench {

// The middle of the figures (the mean of the two middle ones for an even
// count); values must not be empty.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

}  // namespace zorva::bench
