#pragma once
// The device report as JSON text, in memory from the report's allocator.
#include <cstddef>
#include <string_view>

#include "device_report.h"

namespace render {

// The JSON text of `report`, laid out with tabs; false when memory ran out.
class JsonText {
 public:
  explicit JsonText(Allocator& heap) : heap_(heap) {}
  ~JsonText();
  JsonText(const JsonText&) = delete;
  JsonText& operator=(const JsonText&) = delete;

  bool Write(const VulkanDeviceReport& report);
  // Hands the text over; the caller frees it through the same allocator.
  char* Release(std::size_t& length);
  const char* error() const { return error_; }

 private:
  void Append(std::string_view text);
  bool failed() const { return error_ != nullptr; }

  Allocator& heap_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  const char* error_ = nullptr;
};

}  // namespace render
