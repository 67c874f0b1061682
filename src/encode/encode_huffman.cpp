#include "encode/encode_huffman.h"

#include <algorithm>
#include <vector>

namespace glimo {
namespace {

struct Leaf {
  uint64_t weight;
  int symbol;
};

// Plain Huffman depths by the two-queue method over leaves sorted by weight.
// Returns the greatest depth.
int HuffmanDepths(const std::vector<Leaf>& leaves, std::vector<int>& depth) {
  const int m = static_cast<int>(leaves.size());
  std::vector<uint64_t> weight(2 * m - 1);
  std::vector<int> parent(2 * m - 1, -1);
  for (int i = 0; i < m; ++i) weight[i] = leaves[i].weight;
  int nextLeaf = 0;
  int nextNode = m;
  // Takes the lighter of the next unused leaf and the next unused inner node;
  // inner nodes are made in order of weight, so both queues stay sorted.
  auto take = [&](int made) {
    if (nextLeaf < m && (nextNode >= made || weight[nextLeaf] <= weight[nextNode])) {
      return nextLeaf++;
    }
    return nextNode++;
  };
  for (int made = m; made < 2 * m - 1; ++made) {
    const int a = take(made);
    const int b = take(made);
    weight[made] = weight[a] + weight[b];
    parent[a] = made;
    parent[b] = made;
  }
  std::vector<int> nodeDepth(2 * m - 1, 0);
  int deepest = 0;
  for (int node = 2 * m - 3; node >= 0; --node) {
    nodeDepth[node] = nodeDepth[parent[node]] + 1;
    if (node < m) deepest = std::max(deepest, nodeDepth[node]);
  }
  depth.assign(nodeDepth.begin(), nodeDepth.begin() + m);
  return deepest;
}

// Optimal length-limited depths by package-merge. Each level's list is the
// sorted leaves merged with the pairs of the level below; the first 2m - 2
// items of the top list are the chosen coins, and every leaf coin chosen at
// a level adds one bit to that leaf's code.
void PackageMergeDepths(const std::vector<Leaf>& leaves, int maxLength, std::vector<int>& depth) {
  const int m = static_cast<int>(leaves.size());
  struct Item {
    uint64_t weight;
    bool leaf;
  };
  std::vector<std::vector<Item>> lists(maxLength);
  for (const Leaf& leaf : leaves) lists[0].push_back({leaf.weight, true});
  for (int level = 1; level < maxLength; ++level) {
    const std::vector<Item>& below = lists[level - 1];
    std::vector<Item> packages;
    for (size_t i = 0; i + 1 < below.size(); i += 2) {
      packages.push_back({below[i].weight + below[i + 1].weight, false});
    }
    std::vector<Item>& list = lists[level];
    size_t p = 0;
    for (int i = 0; i < m; ++i) {
      while (p < packages.size() && packages[p].weight < leaves[i].weight)
        list.push_back(packages[p++]);
      list.push_back({leaves[i].weight, true});
    }
    while (p < packages.size()) list.push_back(packages[p++]);
  }
  depth.assign(m, 0);
  size_t chosen = 2 * static_cast<size_t>(m) - 2;
  for (int level = maxLength - 1; level >= 0 && chosen > 0; --level) {
    size_t packagesChosen = 0;
    int leafIndex = 0;
    for (size_t i = 0; i < chosen; ++i) {
      if (lists[level][i].leaf) {
        ++depth[leafIndex++];
      } else {
        ++packagesChosen;
      }
    }
    chosen = 2 * packagesChosen;
  }
}

}  // namespace

void BuildCodeLengths(const uint32_t* freq, int count, int maxLength, uint8_t* lengths) {
  std::vector<Leaf> leaves;
  for (int s = 0; s < count; ++s) {
    lengths[s] = 0;
    if (freq[s] > 0) leaves.push_back({freq[s], s});
  }
  if (leaves.empty()) return;
  if (leaves.size() == 1) {
    lengths[leaves[0].symbol] = 1;
    return;
  }
  std::sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) {
    return a.weight != b.weight ? a.weight < b.weight : a.symbol < b.symbol;
  });
  std::vector<int> depth;
  if (HuffmanDepths(leaves, depth) > maxLength) PackageMergeDepths(leaves, maxLength, depth);
  for (size_t i = 0; i < leaves.size(); ++i)
    lengths[leaves[i].symbol] = static_cast<uint8_t>(depth[i]);
}

void LimitCodeLengths(std::span<const uint16_t> order, int maxLength, uint8_t* lengths) {
  int perLength[kLh5LongestCode + 1] = {};
  int deepest = 0;
  for (const uint16_t s : order) {
    ++perLength[lengths[s]];
    deepest = std::max<int>(deepest, lengths[s]);
  }
  if (deepest <= maxLength) return;
  // Two codes at the deepest level become one a level up, and a code at
  // the nearest shallower level that has one becomes two a level below it:
  // the Kraft sum stays 1 and the deepest level empties.
  for (int depth = deepest; depth > maxLength; --depth) {
    while (perLength[depth] > 0) {
      int j = depth - 2;
      while (perLength[j] == 0) --j;
      perLength[depth] -= 2;
      perLength[depth - 1] += 1;
      perLength[j + 1] += 2;
      perLength[j] -= 1;
    }
  }
  size_t next = 0;
  for (int length = 1; length <= maxLength; ++length) {
    for (int i = 0; i < perLength[length]; ++i)
      lengths[order[next++]] = static_cast<uint8_t>(length);
  }
}

void AssignCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  int perLength[kLh5LongestCode + 2] = {};
  for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
  perLength[0] = 0;
  uint32_t next[kLh5LongestCode + 2] = {};
  uint32_t code = 0;
  for (int length = 1; length <= kLh5LongestCode; ++length) {
    code = (code + perLength[length - 1]) << 1;
    next[length] = code;
  }
  for (int s = 0; s < count; ++s) {
    codes[s] = lengths[s] ? static_cast<uint16_t>(next[lengths[s]]++) : 0;
  }
}

}  // namespace glimo
