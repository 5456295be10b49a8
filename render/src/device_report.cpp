/*
 * Builds the report in a scratch block taken from the context heap and surveys the machine into
 * it. It then serialises the report to JSON on the context heap itself, so the text outlives the
 * scratch block and is later freed through device_free_report.
 */
#include "device_report.h"

#include <new>
#include <string>

#include "device_survey.h"
#include "json_text.h"

namespace render {

bool GetDeviceReport(RuntimeContext& context, char** out_text, std::int32_t* out_length) {
  ScratchBlock scratch(*context.heap);
  if (!scratch.ok()) {
    context.logger.Log(LogLevel::Error,
                       std::string("Failed to allocate memory for report: ") + context.heap->ErrorName());
    return false;
  }
  try {
    VulkanDeviceReport report(scratch.resource());
    BuildDeviceReport(report, scratch.resource(), context.logger);
    JsonText json(*context.heap);
    if (!json.Write(report)) {
      context.logger.Log(LogLevel::Error, std::string("Failed to serialize report: ") + json.error());
      return false;
    }
    std::size_t length = 0;
    *out_text = json.Release(length);
    *out_length = static_cast<std::int32_t>(length);
    return true;
  } catch (const std::bad_alloc&) {
    // The report outgrew its scratch block.
    context.logger.Log(LogLevel::Error, "Failed to allocate memory for report: Out_Of_Memory");
    return false;
  }
}

}  // namespace render
