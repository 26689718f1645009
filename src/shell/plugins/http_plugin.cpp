#include "shell/plugins/plugins.h"

namespace lumaret::shell {
namespace {

class NotBuiltPlugin : public Plugin {
 public:
  std::string_view name() const override { return "http"; }
  bool invoke(PluginCall& call) override {
    call.reply.reject("plugin:http|" + call.command + " is not available in this build yet.");
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_http_plugin() { return std::make_unique<NotBuiltPlugin>(); }

}  // namespace lumaret::shell
