// PathSearch: the stand-in of the path-finding kit. A grid graph of
// walkable cells on the x-z plane; a search (A*, eight neighbours, no
// corner cutting) runs from the cell nearest the start to the cell nearest
// the end. Searches are started for a requester and answered on a later
// frame: Update, called once per frame with its number, ends every search
// started in an earlier frame and calls each one's completion exactly once,
// successful or failed. A new
// search for the same requester cancels the one still running, which then
// gets no callback. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Object.h"

namespace moon::platform::path {

using Point = std::array<float, 3>;

struct GridGraph {
  int width = 0;   // cells along x
  int depth = 0;   // cells along z
  float cellSize = 1;
  Point origin{};  // the corner of cell (0, 0)
  // width * depth flags, row by row along x (index = z * width + x).
  std::vector<bool> walkable;

  // The centre of a cell.
  Point CellCentre(int x, int z) const;
  bool Walkable(int x, int z) const;
};

// The result a completion receives.
class Path final : public core::Object {
  MOON_OBJECT(Path)

 public:
  bool error = false;
  std::string errorLog;
  // The start, the centres of the cells passed, the end.
  std::vector<Point> vectorPath;
};

// A*: empty when no walkable route joins the two cells.
std::vector<std::array<int, 2>> FindCells(const GridGraph& graph, std::array<int, 2> from, std::array<int, 2> to);

class PathSearch {
 public:
  using Completion = std::function<void(std::shared_ptr<Path>)>;

  static PathSearch& Shared();

  // Returns at once; `requester` identifies the agent asking, `frame` is
  // the frame it asks in.
  void Start(const void* requester, std::shared_ptr<const GridGraph> graph, Point start, Point end, Completion done,
             int frame);
  // Ends the searches started before `frame`. A completion that throws does
  // not stop the others; the first failure is rethrown at the end.
  void Update(int frame);
  int PendingCount() const { return static_cast<int>(pending_.size()); }
  void Reset() { pending_.clear(); }

 private:
  struct Search {
    const void* requester;
    std::shared_ptr<const GridGraph> graph;
    Point start;
    Point end;
    Completion done;
    int frame;
  };
  static std::shared_ptr<Path> Run(const Search& search);

  PathSearch() = default;
  std::vector<Search> pending_;
};

}  // namespace moon::platform::path
