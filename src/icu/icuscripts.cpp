// The ICU module's work: NFC and "Any-Latin; Latin-ASCII" on runs of
// characters. Built into gridweaver-icu.so (and the tests), never into the
// program.
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <utility>

#include "text/icuentries.hpp"

namespace gw {

namespace {

// Copies a run of UTF-32 text into an ICU string, transforms it there and writes the result back
// over the caller's string. A Latin object gets its normalizer and its transliterator once, when
// it is built, and compose and toLatin use them independently. If ICU could not supply one of
// them, the method that needs it leaves the text as it was.
icu::UnicodeString toUnicode(const std::u32string& text) {
  icu::UnicodeString out;
  for (const char32_t c : text) out.append(static_cast<UChar32>(c));
  return out;
}

void fromUnicode(const icu::UnicodeString& text, std::u32string& out) {
  out.clear();
  // ICU strings are UTF-16, so the index moves by whole characters: one above U+FFFF at index 0
  // puts the next at 2.
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
    out.push_back(static_cast<char32_t>(text.char32At(i)));
}

class Latin final : public IcuLatin {
 public:
  Latin() {
    UErrorCode status = U_ZERO_ERROR;
    nfc_ = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) nfc_ = nullptr;
    // ICU calls do nothing when handed a failed status, so without this reset a missing normalizer
    // would cost the transliterator as well.
    status = U_ZERO_ERROR;
    latin_.reset(
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) latin_.reset();
  }

  void compose(std::u32string& text) override {
    if (!nfc_) return;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc_->normalize(toUnicode(text), status);
    if (U_SUCCESS(status)) fromUnicode(composed, text);
  }

  void toLatin(std::u32string& text) override {
    if (!latin_) return;
    icu::UnicodeString piece = toUnicode(text);
    latin_->transliterate(piece);
    fromUnicode(piece, text);
  }

 private:
  std::unique_ptr<icu::Transliterator> latin_;
  // The instance belongs to ICU and must not be deleted, hence the plain pointer.
  const icu::Normalizer2* nfc_ = nullptr;
};

IcuLatin* openLatin() { return new Latin; }

}  // namespace

const IcuEntries& icuModuleEntries() {
  static const IcuEntries entries{&openLatin, {}};
  return entries;
}

}  // namespace gw
