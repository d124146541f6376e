/*
 * Answers path requests over a grid in two phases: Start queues a search, and a later Update runs
 * it and calls its completion. Running one turns the two points into cells, finds the cheapest
 * route between them and turns that route back into points. A search that finds no route still
 * yields a Path, with its error fields set.
 */
#include "platform/pathfinding/PathSearch.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <queue>
#include <utility>

#include "core/TypeInfo.h"

namespace moon::platform::path {

MOON_DEFINE_TYPE(Path, "", core::Object, Sealed)

Point GridGraph::CellCentre(int x, int z) const {
  // The half cell moves from the corner to the middle: with origin 0 and cellSize 2, cell 3 spans
  // 6 to 8 and its centre is 7. The height is the origin's for every cell.
  return {origin[0] + (static_cast<float>(x) + 0.5f) * cellSize, origin[1],
          origin[2] + (static_cast<float>(z) + 0.5f) * cellSize};
}

// Cells outside the grid count as blocked, so the search can probe neighbours without checking
// bounds itself. Cells beyond the end of a short flag list count as blocked too.
bool GridGraph::Walkable(int x, int z) const {
  if (x < 0 || z < 0 || x >= width || z >= depth) return false;
  const std::size_t index = static_cast<std::size_t>(z) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
  return index < walkable.size() && walkable[index];
}

std::vector<std::array<int, 2>> FindCells(const GridGraph& graph, std::array<int, 2> from, std::array<int, 2> to) {
  if (!graph.Walkable(from[0], from[1]) || !graph.Walkable(to[0], to[1])) return {};
  const int w = graph.width;
  const auto index = [w](int x, int z) { return static_cast<std::size_t>(z) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x); };
  const std::size_t cells = static_cast<std::size_t>(graph.width) * static_cast<std::size_t>(graph.depth);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<float> cost(cells, kInf);
  // The value `cells`, one past the last index, means "no predecessor". The start keeps it, since
  // no step can lower its cost of 0, and that ends the walk back from the goal.
  std::vector<std::size_t> came(cells, cells);
  std::vector<bool> closed(cells, false);
  // Octile distance: exact on an empty grid with diagonal steps of sqrt 2.
  const auto heuristic = [&](int x, int z) {
    const float dx = static_cast<float>(std::abs(x - to[0]));
    const float dz = static_cast<float>(std::abs(z - to[1]));
    return std::max(dx, dz) + (std::sqrt(2.0f) - 1) * std::min(dx, dz);
  };
  using Entry = std::pair<float, std::size_t>;
  // std::greater makes this a min-heap, so the cell with the lowest cost so far plus estimate
  // comes out first.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
  const std::size_t start = index(from[0], from[1]);
  const std::size_t goal = index(to[0], to[1]);
  cost[start] = 0;
  open.emplace(heuristic(from[0], from[1]), start);
  while (!open.empty()) {
    const std::size_t at = open.top().second;
    open.pop();
    // A cell is pushed again whenever its cost drops, and its older entries stay in the queue. The
    // first one popped closes the cell; the others are skipped here.
    if (closed[at]) continue;
    closed[at] = true;
    if (at == goal) break;
    const int x = static_cast<int>(at % static_cast<std::size_t>(w));
    const int z = static_cast<int>(at / static_cast<std::size_t>(w));
    for (int dz = -1; dz <= 1; ++dz) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx == 0 && dz == 0) || !graph.Walkable(x + dx, z + dz)) continue;
        // A diagonal step may not cut a blocked corner.
        if (dx != 0 && dz != 0 && (!graph.Walkable(x + dx, z) || !graph.Walkable(x, z + dz))) continue;
        const std::size_t next = index(x + dx, z + dz);
        const float step = (dx != 0 && dz != 0) ? std::sqrt(2.0f) : 1.0f;
        if (cost[at] + step < cost[next]) {
          cost[next] = cost[at] + step;
          came[next] = at;
          open.emplace(cost[next] + heuristic(x + dx, z + dz), next);
        }
      }
    }
  }
  if (!closed[goal]) return {};
  std::vector<std::array<int, 2>> route;
  // The links lead from the goal back to the start, hence the reversal below. When both are the
  // same cell the route holds just that one.
  for (std::size_t at = goal; at != cells; at = came[at]) {
    route.push_back({static_cast<int>(at % static_cast<std::size_t>(w)), static_cast<int>(at / static_cast<std::size_t>(w))});
  }
  std::reverse(route.begin(), route.end());
  return route;
}

PathSearch& PathSearch::Shared() {
  static PathSearch search;
  return search;
}

void PathSearch::Start(const void* requester, std::shared_ptr<const GridGraph> graph, Point start, Point end,
                       Completion done, int frame) {
  // At most one search per requester stays queued: the older one is erased together with its
  // completion.
  std::erase_if(pending_, [requester](const Search& s) { return s.requester == requester; });
  pending_.push_back(Search{requester, std::move(graph), start, end, std::move(done), frame});
}

namespace {

// The cell holding a point; outside the grid when it lies off it.
std::array<int, 2> CellOf(const GridGraph& graph, const Point& p) {
  const auto cell = [&](float value, float origin) {
    // Rounding down keeps points just below the origin off the grid: with origin 0 and cellSize 2,
    // -0.5 becomes -1, where a bare cast would give 0.
    const float at = std::floor((value - origin) / graph.cellSize);
    // NaN and far-off values land outside the grid.
    return at >= -1.0f && at <= 1e9f ? static_cast<int>(at) : -1;
  };
  return {cell(p[0], graph.origin[0]), cell(p[2], graph.origin[2])};
}

}  // namespace

std::shared_ptr<Path> PathSearch::Run(const Search& search) {
  auto path = std::make_shared<Path>();
  const GridGraph* graph = search.graph.get();
  // Written as !(cellSize > 0) so that NaN is refused along with zero and negative sizes.
  if (graph == nullptr || graph->width <= 0 || graph->depth <= 0 || !(graph->cellSize > 0)) {
    path->error = true;
    path->errorLog = "no walkable graph to search";
    return path;
  }
  const auto from = CellOf(*graph, search.start);
  const auto to = CellOf(*graph, search.end);
  if (!graph->Walkable(from[0], from[1]) || !graph->Walkable(to[0], to[1])) {
    path->error = true;
    path->errorLog = "the start or the end is not on a walkable cell";
    return path;
  }
  const auto cells = FindCells(*graph, from, to);
  if (cells.empty()) {
    path->error = true;
    path->errorLog = "no walkable route joins the start and the end";
    return path;
  }
  // A route of four cells gives the start, two centres and the end. With one or two cells the loop
  // adds nothing and the path is just the two points.
  path->vectorPath.push_back(search.start);
  // The start's and the end's own cells are stood for by the points themselves.
  for (std::size_t i = 1; i + 1 < cells.size(); ++i) path->vectorPath.push_back(graph->CellCentre(cells[i][0], cells[i][1]));
  path->vectorPath.push_back(search.end);
  return path;
}

void PathSearch::Update(int frame) {
  std::exception_ptr failure;
  std::vector<Search> due;
  std::vector<Search> later;
  // The comparison is strict: a search started in frame 7 waits through Update(7) and runs in
  // Update(8). Both lists keep the queue's order.
  for (auto& search : pending_) (search.frame < frame ? due : later).push_back(std::move(search));
  // Replaced before any completion runs, so a completion may call Start: the new search joins
  // pending_ and leaves the loop over `due` undisturbed.
  pending_ = std::move(later);
  for (auto& search : due) {
    auto path = Run(search);
    try {
      if (search.done) search.done(std::move(path));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace moon::platform::path
