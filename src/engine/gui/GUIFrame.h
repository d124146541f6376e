// GUIFrame: one frame of the immediate-mode GUI. The player runs it after
// the scene is rendered: every OnGUI of an active, enabled behaviour is
// called once per event (a Layout pass before each): first the input
// events queued since the last frame, in order and front to back by
// GUI.depth, then Repaint, back to front. The frame's draw list is then
// drawn over the screen by the renderer.
#pragma once

#include <functional>
#include <vector>

namespace moon::engine {

class World;

class GUIFrame {
 public:
  GUIFrame() = delete;

  struct Client {
    int key;  // tells callers apart across frames (their layout and depth)
    std::function<void()> onGUI;
  };
  // Runs the frame's events through the clients; an exception from one is
  // logged and the others still run.
  static void Run(const std::vector<Client>& clients);
  // The behaviours of the running world.
  static void Run(World& world);
  // Draws the last frame's GUI over the screen, when drawing is on.
  static void Render();
};

}  // namespace moon::engine
