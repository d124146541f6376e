// Seeker: the per-agent path requester. It holds the walkable grid its
// searches run over; LuaUtil.StartPath starts a search on it.
#pragma once

#include <memory>

#include "engine/scene/MonoBehaviour.h"
#include "platform/pathfinding/PathSearch.h"

namespace moon::components {

class Seeker final : public engine::MonoBehaviour {
  MOON_OBJECT(Seeker)

 public:
  void SetGraph(std::shared_ptr<const platform::path::GridGraph> graph) { graph_ = std::move(graph); }
  const std::shared_ptr<const platform::path::GridGraph>& graph() const { return graph_; }

 private:
  std::shared_ptr<const platform::path::GridGraph> graph_;
};

}  // namespace moon::components
