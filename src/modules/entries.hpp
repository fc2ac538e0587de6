#pragma once
// The one entry each module offers: a function that hands over its table.
// Both sides include this, so the two cannot disagree.
namespace gw {

struct IcuEntries;
struct NetEntries;
struct PreviewEntries;
struct WindowEntries;

inline constexpr const char* kIcuModule = "gridweaver-icu.so";
inline constexpr const char* kIcuEntries = "gw_icu_entries";
inline constexpr const char* kNetModule = "gridweaver-net.so";
inline constexpr const char* kNetEntries = "gw_net_entries";
inline constexpr const char* kPreviewModule = "gridweaver-preview.so";
inline constexpr const char* kPreviewEntries = "gw_preview_entries";
inline constexpr const char* kWindowModule = "gridweaver-window.so";
inline constexpr const char* kWindowEntries = "gw_window_entries";

using IcuEntriesEntry = const IcuEntries*();
using NetEntriesEntry = const NetEntries*();
using PreviewEntriesEntry = const PreviewEntries*();
using WindowEntriesEntry = const WindowEntries*();

}  // namespace gw
