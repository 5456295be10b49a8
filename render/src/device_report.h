#pragma once
// The device report: the implementation's version and extensions and one
// entry per physical device, all held in the report's scratch block; and the
// procedure that surveys the machine and writes it out as JSON.
#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "runtime_context.h"

namespace render {

using String = std::pmr::string;
using StringList = std::pmr::vector<String>;

struct VulkanQueueInfo {
  explicit VulkanQueueInfo(std::pmr::memory_resource* mr) : flags(mr) {}
  std::uint32_t count = 0;
  StringList flags;
};

struct VulkanMemoryHeap {
  explicit VulkanMemoryHeap(std::pmr::memory_resource* mr) : size(mr) {}
  String size;
  bool device = false;
};

struct VulkanMemoryType {
  explicit VulkanMemoryType(std::pmr::memory_resource* mr) : flags(mr) {}
  std::uint32_t heap = 0;
  StringList flags;
};

struct VulkanDeviceInfo {
  explicit VulkanDeviceInfo(std::pmr::memory_resource* mr)
      : device_type(mr), device_name(mr), queues(mr), memory_heaps(mr), memory_types(mr), extensions(mr) {}
  std::uint32_t api_version = 0;
  std::uint32_t driver_version = 0;
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
  String device_type;
  String device_name;
  bool shader_int64 = false;
  bool shader_int16 = false;
  bool shader_int8 = false;
  bool shader_float16 = false;
  bool storage_buffer_16bit_access = false;
  bool uniform_and_storage_buffer_16bit_access = false;
  bool uniform_and_storage_buffer_8bit_access = false;
  bool buffer_device_address = false;
  bool descriptor_indexing = false;
  bool synchronization2 = false;
  bool dynamic_rendering = false;
  bool acceleration_structure = false;
  bool ray_query = false;
  bool descriptor_buffer = false;
  std::pmr::vector<VulkanQueueInfo> queues;
  std::pmr::vector<VulkanMemoryHeap> memory_heaps;
  std::pmr::vector<VulkanMemoryType> memory_types;
  StringList extensions;
};

struct VulkanDeviceReport {
  explicit VulkanDeviceReport(std::pmr::memory_resource* mr)
      : type(mr), error(mr), version(mr), instance_extensions(mr), devices(mr) {}
  String type;
  String error;
  String version;
  StringList instance_extensions;
  std::pmr::vector<VulkanDeviceInfo> devices;
};

// The whole procedure behind device_get_report, with the context's parts.
bool GetDeviceReport(RuntimeContext& context, char** out_text, std::int32_t* out_length);

}  // namespace render
