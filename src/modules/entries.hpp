#pragma once
// The entries the modules offer, by name and type. Both sides include this,
// so the two cannot disagree.
#include <iosfwd>
#include <string>
#include <string_view>

namespace gw {

class PrinterPort;
struct PortOptions;
struct PrintersOptions;
struct PreviewSettings;
struct PreviewResult;
class ByteSource;

inline constexpr const char* kNetModule = "gridweaver-net.so";
inline constexpr const char* kNetMakePort = "gw_net_make_port";
inline constexpr const char* kNetListPrinters = "gw_net_list_printers";
inline constexpr const char* kPreviewModule = "gridweaver-preview.so";
inline constexpr const char* kPreviewRender = "gw_preview_render";

// The port is the caller's to delete.
using NetMakePortEntry = PrinterPort*(const std::string& destination, const PortOptions& options);
using NetListPrintersEntry = int(const PrintersOptions& options, std::ostream& out,
                                 std::ostream& err);
using PreviewRenderEntry = void(ByteSource& source, const PreviewSettings& settings,
                                PreviewResult& result);

}  // namespace gw
