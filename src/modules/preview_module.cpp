// gridweaver-preview.so: the page drawing, with cairo and FreeType.
#include <type_traits>

#include "modules/entries.hpp"
#include "preview/previewentries.hpp"

extern "C" const gw::PreviewEntries* gw_preview_entries() { return &gw::previewModuleEntries(); }

static_assert(std::is_same_v<decltype(gw_preview_entries), gw::PreviewEntriesEntry>);
