#include "analysis/klet_shuffle.h"

#include <unordered_map>

namespace mirvo {

template <typename Code>
BasicKletShuffle<Code>::BasicKletShuffle(std::basic_string_view<Code> codes, int k) : k_(k) {
  const size_t K = static_cast<size_t>(k);
  const size_t n = codes.size();
  prefix_ = std::basic_string<Code>(codes.substr(0, K));
  // Vertex ids by first appearance of each k-pattern.
  std::unordered_map<std::basic_string_view<Code>, int32_t> ids;
  std::vector<int32_t> vertexAt(n - K + 1);
  for (size_t t = 0; t + K <= n; ++t) {
    const auto [it, fresh] = ids.emplace(codes.substr(t, K), static_cast<int32_t>(ids.size()));
    vertexAt[t] = it->second;
  }
  start_ = vertexAt[0];
  end_ = vertexAt[n - K];
  // Edges grouped by their source, in order of the series.
  const size_t vertices = ids.size();
  first_.assign(vertices + 1, 0);
  for (size_t t = 0; t + K < n; ++t) ++first_[static_cast<size_t>(vertexAt[t]) + 1];
  for (size_t v = 0; v < vertices; ++v) first_[v + 1] += first_[v];
  std::vector<int32_t> fill(first_.begin(), first_.end() - 1);
  target_.resize(n - K);
  code_.resize(n - K);
  for (size_t t = 0; t + K < n; ++t) {
    const size_t e = static_cast<size_t>(fill[static_cast<size_t>(vertexAt[t])]++);
    target_[e] = vertexAt[t + 1];
    code_[e] = codes[t + K];
  }
}

template <typename Code>
void BasicKletShuffle<Code>::Draw(SplitMix64* rng, std::basic_string<Code>* out) const {
  const size_t vertices = first_.size() - 1;
  const auto degree = [&](size_t v) {
    return static_cast<uint64_t>(first_[v + 1] - first_[v]);
  };
  // Wilson's algorithm: loop-erased random walks, each exit drawn among a
  // vertex's edges (so an edge to w counts as often as it occurs), until
  // they meet the tree grown from the last vertex. lastExit[v] is the edge
  // v leaves by for the last time.
  std::vector<int32_t> lastExit(vertices, -1);
  std::vector<char> inTree(vertices, 0);
  inTree[static_cast<size_t>(end_)] = 1;
  for (size_t v0 = 0; v0 < vertices; ++v0) {
    // Vertices without an exit are only the last (the walk ends there).
    for (size_t v = v0; !inTree[v];) {
      const int32_t e = first_[v] + static_cast<int32_t>(rng->Below(degree(v)));
      lastExit[v] = e;
      v = static_cast<size_t>(target_[static_cast<size_t>(e)]);
    }
    for (size_t v = v0; !inTree[v]; v = static_cast<size_t>(target_[static_cast<size_t>(lastExit[v])])) {
      inTree[v] = 1;
    }
  }
  // Each vertex's exits in random order, the last exit last.
  std::vector<int32_t> order(target_.size());
  for (size_t v = 0; v < vertices; ++v) {
    const size_t begin = static_cast<size_t>(first_[v]);
    const size_t size = static_cast<size_t>(degree(v));
    for (size_t i = 0; i < size; ++i) order[begin + i] = static_cast<int32_t>(begin + i);
    size_t shuffled = size;
    if (lastExit[v] >= 0) {
      // Edge e sits at order[e] before the shuffle.
      std::swap(order[static_cast<size_t>(lastExit[v])], order[begin + size - 1]);
      shuffled = size - 1;
    }
    for (size_t i = shuffled; i > 1; --i) {
      const size_t j = static_cast<size_t>(rng->Below(i));
      std::swap(order[begin + i - 1], order[begin + j]);
    }
  }
  // The walk from the first vertex takes every edge once.
  out->assign(prefix_);
  std::vector<int32_t> next(first_.begin(), first_.end() - 1);
  for (size_t v = static_cast<size_t>(start_); next[v] < first_[v + 1];) {
    const size_t e = static_cast<size_t>(order[static_cast<size_t>(next[v]++)]);
    out->push_back(code_[e]);
    v = static_cast<size_t>(target_[e]);
  }
}

template class BasicKletShuffle<char>;
template class BasicKletShuffle<char16_t>;

}  // namespace mirvo
