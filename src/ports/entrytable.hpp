#pragma once
// An optional module's entry table as the program reaches it: asked of its
// source (the module loader in the program, the linked module code in the
// tests), or a stub table that says the module is missing while there is
// no source. Entries has a `missing` string and entries null by default.
#include <string>
#include <utility>

namespace gw {

template <class Entries>
class EntryTable {
 public:
  using Source = const Entries& (*)();
  explicit EntryTable(std::string missing) { stub_.missing = std::move(missing); }
  void provide(Source source) { source_ = source; }
  const Entries& get() const { return source_ ? source_() : stub_; }

 private:
  Source source_ = nullptr;
  Entries stub_;
};

}  // namespace gw
