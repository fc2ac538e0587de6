// gridweaver-preview.so: the page drawing, with cairo and FreeType.
#include <type_traits>

#include "modules/entries.hpp"
#include "preview/preview.hpp"

extern "C" {

void gw_preview_render(gw::ByteSource& source, const gw::PreviewSettings& settings,
                       gw::PreviewResult& result) {
  result = gw::renderPreview(source, settings);
}
}

static_assert(std::is_same_v<decltype(gw_preview_render), gw::PreviewRenderEntry>);
