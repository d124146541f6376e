// A temporary folder that is the persistent data folder while it lives.
#pragma once

#include <string>

#include "engine/runtime/Application.h"
#include "lua/runtime/support/RuntimeTestSupport.h"

namespace moon::diag::test {

class PersistentFolder : public lua::test::TempFolder {
 public:
  PersistentFolder() {
    const std::string arg = "--persistent-data-path=" + Path();
    const char* argv[] = {"test", arg.c_str()};
    engine::Application::Configure(2, argv);
  }
  ~PersistentFolder() { engine::Application::Configure(0, nullptr); }
};

}  // namespace moon::diag::test
