// The program's side of the preview module, gridweaver-preview.so.
#include "modules/entries.hpp"
#include "modules/loader.hpp"
#include "preview/preview.hpp"

namespace gw {

PreviewResult renderPreview(std::string_view stream, const PreviewSettings& settings) {
  PreviewResult result;
  std::string error;
  auto* render =
      reinterpret_cast<PreviewRenderEntry*>(moduleEntry(kPreviewModule, kPreviewRender, error));
  if (!render) {
    result.error = error;
    return result;
  }
  render(stream, settings, result);
  return result;
}

}  // namespace gw
