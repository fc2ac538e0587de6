#pragma once
// A compiled form of libhyphen's pattern dictionaries, kept between runs:
// libhyphen builds its state machine from the text of the patterns, which
// for the large ones (German: 280 000 states) takes seconds; the machine
// written out once is read back in milliseconds. libhyphen then hyphenates
// with the machine read back exactly as with the one it built.
//
// The cache is a file per dictionary under $XDG_CACHE_HOME/gridweaver/hyphen
// (else ~/.cache/...), named by a hash of the dictionary's path and holding
// the path, size and modification time it was made from: a dictionary that
// changed is compiled again. A file is written under a name of its own and
// renamed into place, so a reader never sees half of one; one that does not
// read back whole and sound is ignored and written again.
#include <cstddef>
#include <memory>
#include <string>

struct _HyphenDict;

namespace gw {

struct HyphenCacheSettings {
  // Empty: no cache.
  std::string directory;
  // Smaller dictionaries are quick to build and are not cached (the
  // English one, 100 KiB, takes 7 ms to build, 1 ms to read back).
  std::size_t smallestBytes = 64 * 1024;
  // The directory from the environment, as above.
  static HyphenCacheSettings standard();
};

// A dictionary's machine as read back from the cache: it owns the memory
// the machine lies in (libhyphen's own free does not apply to it).
class CompiledPatterns {
 public:
  ~CompiledPatterns();
  CompiledPatterns(const CompiledPatterns&) = delete;
  CompiledPatterns& operator=(const CompiledPatterns&) = delete;
  _HyphenDict* dict() const;

  // The machine of the dictionary at `path`, from the cache when it holds
  // a sound copy made from the file as it is now; null when not.
  static std::unique_ptr<CompiledPatterns> read(const std::string& path,
                                                const HyphenCacheSettings& cache);
  // Writes `dict`, as libhyphen built it from `path`, into the cache. False
  // (and nothing left behind) when it cannot.
  static bool write(const std::string& path, const _HyphenDict* dict,
                    const HyphenCacheSettings& cache);
  // Where the cache keeps the copy of `path`; empty without a cache.
  static std::string cachePath(const std::string& path, const HyphenCacheSettings& cache);

 private:
  struct Storage;
  explicit CompiledPatterns(std::unique_ptr<Storage> storage);
  std::unique_ptr<Storage> storage_;
};

}  // namespace gw
