// The program's side of the preview module, gridweaver-preview.so.
#include "modules/entries.hpp"
#include "modules/loader.hpp"
#include "preview/preview.hpp"

namespace gw {

PreviewResult renderPreview(ByteSource& source, const PreviewSettings& settings) {
  PreviewResult result;
  std::string error;
  auto* render =
      reinterpret_cast<PreviewRenderEntry*>(moduleEntry(kPreviewModule, kPreviewRender, error));
  if (!render) {
    result.error = error;
    return result;
  }
  render(source, settings, result);
  return result;
}

}  // namespace gw
