// The program's side of the preview module; built into the program, not
// into the module.
#include "preview/previewentries.hpp"

namespace gw {

// The table is built at the first call, so code that runs during static initialisation can already
// use it; each call returns the same one.
EntryTable<PreviewEntries>& previewEntryTable() {
  static EntryTable<PreviewEntries> table("this program was built without its preview module");
  return table;
}

// Without a render entry the source is left unread and the table's text becomes the error.
PreviewResult previewThroughModule(ByteSource& source, const PreviewSettings& settings) {
  PreviewResult result;
  const PreviewEntries& preview = previewEntries();
  if (!preview.render) {
    result.error = preview.missing;
    return result;
  }
  preview.render(source, settings, result);
  return result;
}

// The bytes behind `stream` must stay valid until this returns.
PreviewResult previewThroughModule(std::string_view stream, const PreviewSettings& settings) {
  MemorySource source(stream);
  return previewThroughModule(source, settings);
}

// Null when the module is absent, with the reason in `error`; otherwise the outcome is the
// module's own.
std::unique_ptr<PreviewSession> startPreviewThroughModule(const PreviewSettings& settings,
                                                          std::string& error) {
  const PreviewEntries& preview = previewEntries();
  if (!preview.start) {
    error = preview.missing;
    return nullptr;
  }
  return preview.start(settings, error);
}

}  // namespace gw
