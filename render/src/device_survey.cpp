/*
 * Surveys the Vulkan implementation into a VulkanDeviceReport whose strings and lists draw on the
 * given memory resource. BuildDeviceReport runs one Survey: it loads the loader and reads the
 * instance version and extensions. It then creates an instance and fills one entry per physical
 * device with properties, queue families, memory heaps and types, extensions and feature bits. A
 * failed step writes its message to report.error, logs it and ends the survey, and the report
 * keeps whatever was filled so far. The Survey destructor destroys the instance and unloads the
 * loader however Run ends.
 */
#include "device_survey.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "vulkan_context.h"

namespace render {
namespace {

using vulkan::g_commands;

// One named bit of a Vulkan flag mask; the tables below give the order in which names are emitted.
struct FlagName {
  std::uint32_t bit;
  const char* name;
};

constexpr FlagName kQueueFlags[] = {
    {0x001, "GRAPHICS"},  {0x002, "COMPUTE"},          {0x004, "TRANSFER"},         {0x008, "SPARSE_BINDING"},
    {0x010, "PROTECTED"}, {0x020, "VIDEO_DECODE_KHR"}, {0x040, "VIDEO_ENCODE_KHR"}, {0x100, "OPTICAL_FLOW_NV"},
};

constexpr FlagName kMemoryFlags[] = {
    {0x001, "DEVICE_LOCAL"},        {0x002, "HOST_VISIBLE"},        {0x004, "HOST_COHERENT"},
    {0x008, "HOST_CACHED"},         {0x010, "LAZILY_ALLOCATED"},    {0x020, "PROTECTED"},
    {0x040, "DEVICE_COHERENT_AMD"}, {0x080, "DEVICE_UNCACHED_AMD"}, {0x100, "RDMA_CAPABLE_NV"},
};

// Appends, in table order, the name of each entry whose bit is set; bits that no entry names are
// dropped silently. Example: queue flags 0x003 give GRAPHICS, then COMPUTE.
template <std::size_t N>
void SetFlagNames(StringList& out, std::uint32_t flags, const FlagName (&table)[N]) {
  for (const auto& f : table) {
    if (flags & f.bit) out.emplace_back(f.name);
  }
}

const char* DeviceTypeName(VkPhysicalDeviceType type) {
  // A type value outside 0 to 4 gives an empty name rather than a failure.
  switch (static_cast<int>(type)) {
    case 0: return "OTHER";
    case 1: return "INTEGRATED_GPU";
    case 2: return "DISCRETE_GPU";
    case 3: return "VIRTUAL_GPU";
    case 4: return "CPU";
    default: return "";
  }
}

// Instance versions below this get only the core features query in SurveyDevice; at or above it,
// the chained features2 query.
constexpr std::uint32_t kVersion11 = 0x00401000;

// A zeroed query structure of type `type`, chained in front of `next`.
template <typename T>
T Link(VkStructureType type, void* next) {
  // Value-initialised, so every feature field starts false and only sType and pNext are set.
  T link{};
  link.sType = type;
  link.pNext = next;
  return link;
}

// One survey: owns the loader and the instance while it runs, whatever way
// it ends.
class Survey {
 public:
  // Keeps references to the report and the logger, so both must outlive the Survey.
  Survey(VulkanDeviceReport& report, std::pmr::memory_resource* mr, const Logger& logger)
      : report_(report), mr_(mr), logger_(logger) {}
  // Tears down in reverse order of setup: the instance goes while the loader's commands are still
  // loaded, and then the loader itself; destruction is skipped if that command pointer is null.
  ~Survey() {
    if (instance_ != VK_NULL_HANDLE && g_commands.DestroyInstance != nullptr)
      g_commands.DestroyInstance(instance_, nullptr);
    if (loaded_) vulkan::UnloadLoader();
  }

  // Each early return comes after a Fail, so report_.error stays empty only when every step
  // succeeded.
  void Run() {
    report_.type = "Vulkan";
    std::string system_error;
    // Fail returns void, so return Fail(...) records the error and ends Run in one step.
    if (!vulkan::LoadLoader(system_error)) return Fail("Failed to load vulkan library:", system_error);
    // Set only after a successful load, so the destructor unloads only what was loaded.
    loaded_ = true;
    if (!vulkan::LoadEntryPoint(system_error)) return Fail("Failed to load vkGetInstanceProcAddr:", system_error);
    vulkan::LoadGlobalCommands();

    // A 1.0 loader has no vkEnumerateInstanceVersion: it is then 1.0.0.
    std::uint32_t version = VK_API_VERSION_1_0;
    if (g_commands.EnumerateInstanceVersion != nullptr &&
        !Check(g_commands.EnumerateInstanceVersion(&version), "Failed to get instance version:")) {
      return;
    }
    // Kept for SurveyDevice, which chooses the features query by this version.
    instance_version_ = version;
    char text[64];
    // Example: major 1, minor 3 and patch 250 print as 1.3.250, and a non-zero variant appends "
    // variant N".
    std::snprintf(text, sizeof text, "%u.%u.%u", VK_API_VERSION_MAJOR(version), VK_API_VERSION_MINOR(version),
                  VK_API_VERSION_PATCH(version));
    report_.version = text;
    if (VK_API_VERSION_VARIANT(version) != 0) {
      std::snprintf(text, sizeof text, " variant %u", VK_API_VERSION_VARIANT(version));
      report_.version += text;
    }

    // Two calls: the first asks only for the count, the second fills a vector of that size and may
    // write back a smaller count, so the loop below is bounded by both.
    std::uint32_t count = 0;
    if (!Check(g_commands.EnumerateInstanceExtensionProperties(nullptr, &count, nullptr),
               "Failed to get instance extension count:")) {
      return;
    }
    std::pmr::vector<VkExtensionProperties> extensions(count, mr_);
    if (!Check(g_commands.EnumerateInstanceExtensionProperties(nullptr, &count, extensions.data()),
               "Failed to get instance extensions:")) {
      return;
    }
    for (std::uint32_t i = 0; i < count && i < extensions.size(); ++i) {
      report_.instance_extensions.emplace_back(extensions[i].extensionName);
    }

    // The instance requests the version the loader reported, the same value instance_version_
    // holds.
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "Kelvara 3D";
    application.applicationVersion = VK_MAKE_VERSION(3, 0, 0);
    application.pEngineName = "TEV";
    application.engineVersion = VK_MAKE_VERSION(3, 0, 0);
    application.apiVersion = version;
    VkInstanceCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    create.pApplicationInfo = &application;
    if (!Check(g_commands.CreateInstance(&create, nullptr, &instance_), "Failed to create instance:")) {
      // Reset, so the destructor never destroys a handle that a failed create may have left
      // behind.
      instance_ = VK_NULL_HANDLE;
      return;
    }
    vulkan::LoadInstanceCommands(instance_);

    // Reuses count, and the same two-call pattern, for the physical devices.
    if (!Check(g_commands.EnumeratePhysicalDevices(instance_, &count, nullptr),
               "Failed to get physical device count:")) {
      return;
    }
    std::pmr::vector<VkPhysicalDevice> handles(count, mr_);
    if (!Check(g_commands.EnumeratePhysicalDevices(instance_, &count, handles.data()),
               "Failed to get physical devices:")) {
      return;
    }
    // The second call may report fewer devices than the first; the list is cut to what was
    // written.
    handles.resize(std::min<std::size_t>(count, handles.size()));
    report_.devices.reserve(handles.size());
    // Every entry exists before any is surveyed, so the report lists one device per handle even
    // when a SurveyDevice fails. The failing entry and those after it then keep partial or default
    // values.
    for (std::size_t i = 0; i < handles.size(); ++i) report_.devices.emplace_back(mr_);
    for (std::size_t i = 0; i < handles.size(); ++i) {
      if (!SurveyDevice(handles[i], report_.devices[i])) return;
    }
  }

 private:
  // Logged with the location of the step that failed.
  void Fail(std::string_view what, std::string_view name,
            std::source_location where = std::source_location::current()) {
    // Builds the message as what, a space, then name (a Vulkan result name from Check or the
    // system's text from loading) and logs it at where. Check passes its own default on, so the
    // log points at the step in Run.
    report_.error.assign(what);
    report_.error.append(" ");
    report_.error.append(name);
    logger_.Log(LogLevel::Error, report_.error, where);
  }

  // Only VK_SUCCESS passes; any other result fails the step.
  bool Check(VkResult result, const char* what, std::source_location where = std::source_location::current()) {
    if (result == VK_SUCCESS) return true;
    Fail(what, vulkan::ResultName(result), where);
    return false;
  }

  // Returns false only when an extension query fails; properties, queues, memory and features come
  // from calls that return nothing.
  bool SurveyDevice(VkPhysicalDevice handle, VulkanDeviceInfo& device) {
    VkPhysicalDeviceProperties properties{};
    g_commands.GetPhysicalDeviceProperties(handle, &properties);
    device.api_version = properties.apiVersion;
    device.driver_version = properties.driverVersion;
    device.vendor_id = properties.vendorID;
    device.device_id = properties.deviceID;
    device.device_type = DeviceTypeName(properties.deviceType);
    // strnlen stops at the array's end, so a name without a terminator is still read in bounds.
    device.device_name.assign(properties.deviceName, strnlen(properties.deviceName, sizeof properties.deviceName));

    std::uint32_t count = 0;
    // The same two-call pattern as the extensions, bounded again by both count and the vector's
    // size.
    g_commands.GetPhysicalDeviceQueueFamilyProperties(handle, &count, nullptr);
    std::pmr::vector<VkQueueFamilyProperties> families(count, mr_);
    g_commands.GetPhysicalDeviceQueueFamilyProperties(handle, &count, families.data());
    device.queues.reserve(count);
    for (std::uint32_t i = 0; i < count && i < families.size(); ++i) {
      auto& queue = device.queues.emplace_back(mr_);
      queue.count = families[i].queueCount;
      SetFlagNames(queue.flags, families[i].queueFlags, kQueueFlags);
    }

    VkPhysicalDeviceMemoryProperties memory{};
    g_commands.GetPhysicalDeviceMemoryProperties(handle, &memory);
    // The counts are clamped to the fixed array lengths, so a larger reported count never indexes
    // past memoryHeaps or memoryTypes.
    const std::uint32_t heaps = std::min<std::uint32_t>(memory.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
    const std::uint32_t types = std::min<std::uint32_t>(memory.memoryTypeCount, VK_MAX_MEMORY_TYPES);
    device.memory_heaps.reserve(heaps);
    for (std::uint32_t i = 0; i < heaps; ++i) {
      auto& heap = device.memory_heaps.emplace_back(mr_);
      // Example: a heap of 8589934592 bytes is stored as 8.00GiB.
      heap.size = FormatMemorySize(memory.memoryHeaps[i].size);
      heap.device = (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0;
    }
    device.memory_types.reserve(types);
    for (std::uint32_t i = 0; i < types; ++i) {
      auto& type = device.memory_types.emplace_back(mr_);
      type.heap = memory.memoryTypes[i].heapIndex;
      SetFlagNames(type.flags, memory.memoryTypes[i].propertyFlags, kMemoryFlags);
    }

    // A failure here leaves the feature fields false and stops the whole survey through Run's
    // loop.
    if (!Check(g_commands.EnumerateDeviceExtensionProperties(handle, nullptr, &count, nullptr),
               "Failed to get device extension count:")) {
      return false;
    }
    std::pmr::vector<VkExtensionProperties> extensions(count, mr_);
    if (!Check(g_commands.EnumerateDeviceExtensionProperties(handle, nullptr, &count, extensions.data()),
               "Failed to get device extensions:")) {
      return false;
    }
    device.extensions.reserve(count);
    for (std::uint32_t i = 0; i < count && i < extensions.size(); ++i)
      device.extensions.emplace_back(extensions[i].extensionName);

    // Only shaderInt64 and shaderInt16 exist in the core query, so every other feature stays false
    // on such instances.
    if (instance_version_ < kVersion11) {
      VkPhysicalDeviceFeatures core{};
      g_commands.GetPhysicalDeviceFeatures(handle, &core);
      device.shader_int64 = core.shaderInt64;
      device.shader_int16 = core.shaderInt16;
      return true;
    }
    // The same chain whatever the device offers.
    auto ray_query =
        Link<VkPhysicalDeviceRayQueryFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR, nullptr);
    auto acceleration = Link<VkPhysicalDeviceAccelerationStructureFeaturesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR, &ray_query);
    auto descriptor_buffer = Link<VkPhysicalDeviceDescriptorBufferFeaturesEXT>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_FEATURES_EXT, &acceleration);
    auto v13 = Link<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
                                                      &descriptor_buffer);
    auto v12 = Link<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, &v13);
    auto v11 = Link<VkPhysicalDeviceVulkan11Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES, &v12);
    // The chain is built from its tail forward, so each pNext points at a struct already alive in
    // this frame; features heads it, and one query below fills every linked struct.
    auto features = Link<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &v11);
    g_commands.GetPhysicalDeviceFeatures2(handle, &features);
    device.shader_int64 = features.features.shaderInt64;
    device.shader_int16 = features.features.shaderInt16;
    device.shader_int8 = v12.shaderInt8;
    device.shader_float16 = v12.shaderFloat16;
    device.storage_buffer_16bit_access = v11.storageBuffer16BitAccess;
    device.uniform_and_storage_buffer_16bit_access = v11.uniformAndStorageBuffer16BitAccess;
    device.uniform_and_storage_buffer_8bit_access = v12.uniformAndStorageBuffer8BitAccess;
    device.buffer_device_address = v12.bufferDeviceAddress;
    device.descriptor_indexing = v12.descriptorIndexing;
    device.synchronization2 = v13.synchronization2;
    device.dynamic_rendering = v13.dynamicRendering;
    device.acceleration_structure = acceleration.accelerationStructure;
    device.ray_query = ray_query.rayQuery;
    device.descriptor_buffer = descriptor_buffer.descriptorBuffer;
    return true;
  }

  VulkanDeviceReport& report_;
  std::pmr::memory_resource* mr_;
  const Logger& logger_;
  VkInstance instance_ = VK_NULL_HANDLE;
  bool loaded_ = false;
  std::uint32_t instance_version_ = 0;
};

}  // namespace

// The temporary Survey is destroyed at the end of this statement, or while unwinding if Run
// throws, so the instance and loader are gone before the caller reads the report.
void BuildDeviceReport(VulkanDeviceReport& report, std::pmr::memory_resource* mr, const Logger& logger) {
  Survey(report, mr, logger).Run();
}

// Sizes below 1024 print as whole bytes, for example 512B; larger ones are divided by the largest
// power of 1024 that leaves a quotient below 1024, up to EiB.
std::string FormatMemorySize(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  char text[64];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%" PRIu64 "B", bytes);
    return text;
  }
  int unit = 0;
  long double divisor = 1024.0L;
  // Example: 3221225472 bytes divide by 1024 to 3145728 and by 1048576 to 3072, both at least
  // 1024, so the divisor grows to 1073741824 and the result prints as 3.00GiB.
  while (unit < 5 && bytes / static_cast<std::uint64_t>(divisor) >= 1024) {
    divisor *= 1024.0L;
    ++unit;
  }
  // The quotient of a power of two is exact, so printf's rounding of the
  // exact value gives ties to even.
  std::snprintf(text, sizeof text, "%.2Lf%s", static_cast<long double>(bytes) / divisor, kUnits[unit]);
  return text;
}

}  // namespace render
