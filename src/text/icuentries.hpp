#pragma once
// The ICU module's entries (gridweaver-icu.so: ICU's NFC and its "Any-Latin;
// Latin-ASCII" transliterator) as the program calls them: one table, the
// module's own once it is loaded, or a stub table without entries whose
// `missing` says why the module is not there. The module is loaded the
// first time a character needs ICU, so a DOS file or ASCII text maps none
// of ICU's libraries.
#include <string>

#include "ports/entrytable.hpp"

namespace gw {

// One thread's ICU: its transliterator is not shared.
class IcuLatin {
 public:
  virtual ~IcuLatin() = default;
  // `text` put in NFC; left as it is should ICU fail.
  virtual void compose(std::u32string& text) = 0;
  // `text` through "Any-Latin; Latin-ASCII"; left as it is when ICU could
  // not make the transliterator.
  virtual void toLatin(std::u32string& text) = 0;
};

struct IcuEntries {
  // A new IcuLatin, the caller's to delete.
  IcuLatin* (*open)() = nullptr;
  // Empty when the entries are there; else why the module is missing.
  std::string missing;
};

// The program's one ICU table: provide() its source, get() the table.
EntryTable<IcuEntries>& icuEntryTable();
inline const IcuEntries& icuEntries() { return icuEntryTable().get(); }

// The module's own table (icu/icuscripts.cpp, linked into the module and
// the tests only).
const IcuEntries& icuModuleEntries();

}  // namespace gw
