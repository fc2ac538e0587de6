// gridweaver-icu.so: ICU's transliteration of the scripts beyond Latin.
#include <type_traits>

#include "modules/entries.hpp"
#include "text/icuentries.hpp"

extern "C" const gw::IcuEntries* gw_icu_entries() { return &gw::icuModuleEntries(); }

static_assert(std::is_same_v<decltype(gw_icu_entries), gw::IcuEntriesEntry>);
