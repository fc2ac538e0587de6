#pragma once
// The preview module's entries (gridweaver-preview.so: the page drawing with
// cairo and FreeType) as the program calls them: one table, the module's
// own once it is loaded, or a stub table without entries whose `missing`
// says why the module is not there.
#include <memory>
#include <string>

#include "ports/entrytable.hpp"
#include "preview/preview.hpp"

namespace gw {

struct PreviewEntries {
  void (*render)(ByteSource& source, const PreviewSettings& settings,
                 PreviewResult& result) = nullptr;
  std::unique_ptr<PreviewSession> (*start)(const PreviewSettings& settings,
                                           std::string& error) = nullptr;
  // Empty when the entries are there; else why the module is missing.
  std::string missing;
};

// The program's one preview table: provide() its source, get() the table.
EntryTable<PreviewEntries>& previewEntryTable();
inline const PreviewEntries& previewEntries() { return previewEntryTable().get(); }

// renderPreview through the module; a missing module is a failed preview
// that says why.
PreviewResult previewThroughModule(ByteSource& source, const PreviewSettings& settings);
PreviewResult previewThroughModule(std::string_view stream, const PreviewSettings& settings);
// startPreview through the module; a missing module is a null session with
// `error` saying why.
std::unique_ptr<PreviewSession> startPreviewThroughModule(const PreviewSettings& settings,
                                                          std::string& error);

// The module's own table: renderPreview and startPreview. Lives in the module.
const PreviewEntries& previewModuleEntries();

}  // namespace gw
