#include "preview/preview.hpp"

namespace gw {

PreviewResult renderPreview(std::string_view, const PreviewSettings&) {
  PreviewResult r;
  r.error = "preview not built yet";
  return r;
}

}  // namespace gw
