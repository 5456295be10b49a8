#pragma once
// The survey of the machine's Vulkan implementation behind the device report.
#include <cstdint>
#include <memory_resource>
#include <string>

#include "device_report.h"

namespace render {

// Surveys the machine's Vulkan implementation into `report`. A failing step
// ends the survey with "error" set and logged; what was gathered stays.
void BuildDeviceReport(VulkanDeviceReport& report, std::pmr::memory_resource* mr, const Logger& logger);

// Heap sizes: "512B", "1.00KiB", "255.94MiB" (two decimals, ties to even).
std::string FormatMemorySize(std::uint64_t bytes);

}  // namespace render
