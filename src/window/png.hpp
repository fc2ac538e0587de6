#pragma once
// Pictures of the window as PNG files: 8-bit RGB, no filter, compressed with
// zlib.
#include <cstdint>
#include <string>
#include <vector>

namespace gw {

// `argb` holds width x height pixels as 0xAARRGGBB, rows from the top.
// Returns "" or the reason the file could not be written.
std::string writePng(const std::string& path, int width, int height,
                     const std::vector<std::uint32_t>& argb);

}  // namespace gw
