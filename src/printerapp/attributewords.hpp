#pragma once
// The words a person sees for the text job's attributes: the web page's
// labels and choices (PAPPL's strings, "NAME" and "NAME.KEYWORD"), and the
// list `options -d PRINTER` prints of the attributes a printer advertises.
#include <pappl/pappl.h>

#include <string>
#include <string_view>

namespace gw {

// The label of a vendor attribute ("Column format"), or empty for a name
// that is none of the text job's.
std::string_view attributeLabel(std::string_view attribute);
// The label of one keyword of a vendor attribute ("Three columns, elite"),
// or empty when it has none.
std::string_view keywordLabel(std::string_view attribute, std::string_view keyword);

// Every label as a strings file (the NeXTSTEP form PAPPL reads), for
// papplSystemAddStringsData.
std::string attributeStrings();

// The text job's options of a printer, from its Get-Printer-Attributes
// answer: each vendor attribute of job-creation-attributes-supported with
// its default and its other values, in the form `options` prints PAPPL's:
// "  -o NAME=VALUE (default)", then "  -o NAME=VALUE" for the others.
std::string textJobOptions(ipp_t* printerAttributes);

}  // namespace gw
