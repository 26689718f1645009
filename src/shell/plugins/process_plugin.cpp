// "process": restart. Only restart is granted to the pages; exit is not.
#include <cstring>

#include "platform/linux/process_image.h"
#include "shell/plugins/plugins.h"

namespace lumaret::shell {
namespace {

class ProcessPlugin : public Plugin {
 public:
  std::string_view name() const override { return "process"; }

  bool invoke(PluginCall& call) override {
    if (call.command != "restart") return false;
    // Read before the exit handlers run; after them only the new process answers.
    platform::ProcessImage image = platform::current_process_image(call.app->folders().resource);
    call.app->run_exit_handlers();
    int error = platform::replace_process(image);
    call.reply.reject("Could not restart Lumaret: " + std::string(std::strerror(error)));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace lumaret::shell
