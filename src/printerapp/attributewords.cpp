/*
 * Turns the text job's vendor attributes into words, in two independent ways. One looks up labels:
 * attributeLabel and keywordLabel search a local table and the shared settings tables, and
 * attributeStrings runs the names and keywords through them to build the strings text. The other,
 * textJobOptions, uses no labels: it reads an IPP answer and lists the raw values it finds there.
 * An empty result means "no label" throughout, and the strings text leaves such entries out.
 */
#include "printerapp/attributewords.hpp"

#include <cstring>
#include <iterator>
#include <vector>

#include "core/settingstables.hpp"
#include "printerapp/drivers.hpp"

namespace gw {

namespace {

struct Label {
  std::string_view name;
  std::string_view label;
};

// Encoding and charset have their labels here, while the reading, long-line, language and tab-size
// labels come from the settings tables; a new attribute needs an entry in one place or the other,
// or it stays unlabelled.
constexpr Label kAttributeLabels[] = {
    {"gridweaver-format", "Column format"},      {"gridweaver-justify", "Right justification"},
    {"gridweaver-page-numbers", "Page numbers"}, {"gridweaver-first-page", "First page number"},
    {"gridweaver-title", "Job name as title"},   {"gridweaver-title-line1", "Title, line 1"},
    {"gridweaver-title-line2", "Title, line 2"}, {"gridweaver-wrap", "Fill paragraphs"},
    {"gridweaver-encoding", "Text encoding"},    {"gridweaver-charset", "Character set"},
};

// The column formats, in the menu's words made plain.
std::string_view formatLabel(ColumnFormat f) {
  switch (f) {
    case ColumnFormat::twoPica:
      return "Two columns, pica";
    case ColumnFormat::twoCondensed:
      return "Two columns, condensed";
    case ColumnFormat::threeElite:
      return "Three columns, elite";
    case ColumnFormat::fourCondensed:
      return "Four columns, condensed";
  }
  return {};
}

std::string_view find(const Label* begin, const Label* end, std::string_view name) {
  for (const Label* l = begin; l != end; ++l) {
    if (l->name == name) return l->label;
  }
  return {};
}

// A strings file's text between its quotes.
std::string quoted(std::string_view text) {
  std::string q = "\"";
  for (const char c : text) {
    // Only the quote and the backslash are escaped: a"b becomes "a\"b". A line break would pass
    // through as it is.
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

std::string valueText(ipp_attribute_t* a, int i) {
  char text[1024] = "";
  switch (ippGetValueTag(a)) {
    case IPP_TAG_BOOLEAN:
      return ippGetBoolean(a, i) ? "true" : "false";
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
      return std::to_string(ippGetInteger(a, i));
    // A range counts as one value, so 1 and 99 come out as "1 to 99".
    case IPP_TAG_RANGE: {
      int upper = 0;
      const int lower = ippGetRange(a, i, &upper);
      return std::to_string(lower) + " to " + std::to_string(upper);
    }
    default:
      if (const char* s = ippGetString(a, i, nullptr)) return s;
      // Reached for values that are not strings. This formats the whole attribute, not just value
      // i, and cuts it to fit the buffer.
      ippAttributeString(a, text, sizeof text);
      return text;
  }
}

}  // namespace

// The reading choices' values labelled as their PPD options are, from the
// rows (core/readingchoices.hpp).
template <typename Value, std::size_t N>
std::string_view rowLabel(const ReadingChoice<Value, N>& choice, std::string_view attribute,
                          std::string_view keyword) {
  // The caller tries each table in turn, so a table for another attribute must answer empty rather
  // than match a keyword they share.
  if (attribute != choice.ippAttribute) return {};
  const auto* row = rowForIppKeyword(choice, keyword);
  return row ? row->ppdText : std::string_view();
}

std::string_view attributeLabel(std::string_view attribute) {
  for (const std::string_view name : {kTextReadings.ippAttribute, kLongLines.ippAttribute,
                                      kLanguages.ippAttribute, kTabSizes.ippAttribute}) {
    if (attribute != name) continue;
    if (name == kTextReadings.ippAttribute) return kTextReadings.ppdText;
    if (name == kLongLines.ippAttribute) return kLongLines.ppdText;
    if (name == kLanguages.ippAttribute) return kLanguages.ppdText;
    return kTabSizes.ppdText;
  }
  return find(std::begin(kAttributeLabels), std::end(kAttributeLabels), attribute);
}

std::string_view keywordLabel(std::string_view attribute, std::string_view keyword) {
  if (attribute == kFormatAttribute) {
    for (const ColumnFormatRow& row : kColumnFormats) {
      if (row.ippKeyword == keyword) return formatLabel(row.value);
    }
    return {};
  }
  // All five lookups run before the loop starts; the first label that is not empty wins.
  for (const std::string_view label :
       {rowLabel(kTextReadings, attribute, keyword), rowLabel(kLongLines, attribute, keyword),
        rowLabel(kLanguages, attribute, keyword), rowLabel(kEncodings, attribute, keyword),
        rowLabel(kPrinterCharsets, attribute, keyword)})
    if (!label.empty()) return label;
  return {};
}

std::string attributeStrings() {
  std::string s;
  const auto pair = [&s](std::string_view key, std::string_view value) {
    if (!value.empty()) s += quoted(key) + " = " + quoted(value) + ";\n";
  };
  for (const Label& l : kAttributeLabels) pair(l.name, l.label);
  for (const ColumnFormatRow& row : kColumnFormats)
    pair(std::string(kFormatAttribute) + "." + std::string(row.ippKeyword), formatLabel(row.value));
  for (const std::string_view name : {kTextReadings.ippAttribute, kLongLines.ippAttribute,
                                      kLanguages.ippAttribute, kTabSizes.ippAttribute})
    pair(name, attributeLabel(name));
  // The column format is not among the reading attributes, which is why its keywords are written
  // separately above.
  for (const KeywordAttribute& attribute : readingAttributes()) {
    for (const char* k : attribute.keywords)
      pair(std::string(attribute.name) + "." + k, keywordLabel(attribute.name, k));
  }
  return s;
}

std::string textJobOptions(ipp_t* attrs) {
  std::string out;
  ipp_attribute_t* names =
      ippFindAttribute(attrs, "job-creation-attributes-supported", IPP_TAG_ZERO);
  for (int i = 0; names && i < ippGetCount(names); ++i) {
    const char* name = ippGetString(names, i, nullptr);
    // 11 is the length of "gridweaver-"; attributes without that prefix are skipped.
    if (!name || std::strncmp(name, "gridweaver-", 11) != 0) continue;
    const std::string base(name);
    ipp_attribute_t* def = ippFindAttribute(attrs, (base + "-default").c_str(), IPP_TAG_ZERO);
    ipp_attribute_t* sup = ippFindAttribute(attrs, (base + "-supported").c_str(), IPP_TAG_ZERO);
    const std::string shown = def ? valueText(def, 0) : "";
    if (!sup) {
      // A text: any line of it.
      out += "  -o " + base + "='TEXT'" + (shown.empty() ? "" : " ('" + shown + "')") + "\n";
      continue;
    }
    if (def) out += "  -o " + base + "=" + shown + " (default)\n";
    std::vector<std::string> values;
    // A boolean -supported only says that the attribute exists, so both values are spelled out.
    if (ippGetValueTag(sup) == IPP_TAG_BOOLEAN) {
      values = {"true", "false"};
    } else {
      for (int v = 0; v < ippGetCount(sup); ++v) values.push_back(valueText(sup, v));
    }
    for (const std::string& v : values) {
      // The default was printed above and is skipped here. The comparison is by text, so a first
      // page with default 1 and range 1 to 99 gives "=1 (default)", then "=1 to 99".
      if (v != shown) out += "  -o " + base + "=" + v + "\n";
    }
  }
  return out;
}

}  // namespace gw
