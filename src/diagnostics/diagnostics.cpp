#include "diagnostics/diagnostics.h"

namespace lumaret::diagnostics {

void start_diagnostics(std::shared_ptr<ShellApp>, const std::filesystem::path&) {}

}  // namespace lumaret::diagnostics
