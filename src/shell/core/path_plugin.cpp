/*
 * Turns a name sent by the page into a path inside the resource folder, or into a refusal text.
 * The plugin checks the command, the directory and the name in that order, then resolve_in_folder
 * joins and compares the paths as text, without looking at the disk.
 */
#include "base/command_args.h"
#include "shell/core/core_plugins.h"
#include "shell/shell.h"

namespace lumaret::shell {

std::variant<std::filesystem::path, std::string> resolve_in_folder(const std::filesystem::path& folder,
                                                                    const std::string& path) {
  const std::filesystem::path relative(path);
  // Joining with an absolute path would drop the folder and keep that path alone.
  if (relative.is_absolute()) return "The path " + path + " is not inside the resource folder.";
  // Resolves ".." before the comparison: with the folder "/opt/app", "a/../b" gives "/opt/app/b"
  // and "../app2/b" gives "/opt/app2/b".
  std::filesystem::path joined = (folder / relative).lexically_normal();
  const std::filesystem::path base = folder.lexically_normal();
  auto b = base.begin();
  auto j = joined.begin();
  for (; b != base.end(); ++b, ++j) {
    // A folder written with a trailing slash ends in an empty component, which need not match.
    if (b->empty()) continue;
    // Whole components are compared, so "app2" is refused here, though "/opt/app" is a text prefix
    // of "/opt/app2".
    if (j == joined.end() || *j != *b) return "The path " + path + " is not inside the resource folder.";
  }
  return joined;
}

namespace {

// Resolves names inside the resource folder (the executable's folder) for the page.
class PathPlugin final : public Plugin {
 public:
  explicit PathPlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "path"; }

  bool invoke(PluginCall& call) override {
    if (call.command != "resolve_directory") {
      call.reply.reject("path." + call.command + " is not supported");
      return true;
    }
    auto directory = call.args.find("directory");
    if (directory == call.args.end() || *directory != "resource") {
      call.reply.reject("path.resolve_directory knows only the directory \"resource\"");
      return true;
    }
    auto path = call.args.find("path");
    // A missing path, or one that is not text, counts as empty and resolves to the folder itself.
    const std::string name = path != call.args.end() && path->is_string() ? path->get<std::string>() : "";
    if (auto reason = nul_refused(name, "a path")) {
      call.reply.reject("invalid args `path` for command `resolve_directory`: " + *reason);
      return true;
    }
    auto resolved = resolve_in_folder(shell_.folders().resource, name);
    if (auto* text = std::get_if<std::string>(&resolved)) {
      call.reply.reject(*text);
    } else {
      call.reply.resolve(std::get<std::filesystem::path>(resolved).string());
    }
    return true;
  }

 private:
  Shell& shell_;
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin(Shell& shell) { return std::make_unique<PathPlugin>(shell); }

}  // namespace lumaret::shell
