#pragma once
// The options every player starts with, in the names the loaded libmpv knows.
#include <string>
#include <vector>

namespace lumaret::player {

struct OptionRow {
  std::vector<std::string> names;  // tried in order while libmpv does not know the name
  std::string value;
};

// The fixed rows: any failure fails the start. hwdec is the page's choice.
std::vector<OptionRow> fixed_options(const std::string& hwdec);

}  // namespace lumaret::player
