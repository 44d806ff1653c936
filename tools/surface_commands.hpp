#pragma once
// `vesko planet` and `vesko raster`: the planet surface model from the
// command line, built exactly as the viewer builds it.
#include <string>
#include <vector>

namespace vesko::tools {

int planet_command(const std::vector<std::string>& args);
int raster_command(const std::vector<std::string>& args);

}  // namespace vesko::tools
