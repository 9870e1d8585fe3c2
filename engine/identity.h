// What the filter calls itself towards its hosts: the name, the description
// and the maker, shared by the VirtualDub module and the frei0r plug-in.
#pragma once

namespace lumaglide {

constexpr const char* filterName = "Lumaglide";
constexpr const char* filterDescription = "Smoothly adjusts brightness and contrast to desired levels.";
constexpr const char* filterMaker = "Quillfern Co. Ltd.";

}  // namespace lumaglide
