// The four exports of libtevrender.so.
#include <new>

#include "device_report.h"
#include "tevrender.h"

// The runtime's heap pointer aims at the sibling heap member, so a context must stay where
// device_create put it.
struct Device_Context {
  render::HeapAllocator heap;
  render::RuntimeContext runtime;
};

extern "C" {

TEVRENDER_API bool device_create(Log_Callback callback, void* user_data, Device_Context** out_context) {
  if (out_context == nullptr) return false;
  auto* context = new (std::nothrow) Device_Context{{}, {nullptr, render::Logger(callback, user_data)}};
  if (context == nullptr) return false;
  // Set after construction because the context's own address is only known now.
  context->runtime.heap = &context->heap;
  *out_context = context;
  return true;
}

TEVRENDER_API void device_destroy(Device_Context* context) { delete context; }

TEVRENDER_API bool device_get_report(Device_Context* context, char** out_text, int32_t* out_length) {
  if (context == nullptr || out_text == nullptr || out_length == nullptr) return false;
  // No exception crosses the C boundary; any exception becomes a false return.
  try {
    return render::GetDeviceReport(context->runtime, out_text, out_length);
  } catch (...) {
    return false;
  }
}

TEVRENDER_API void device_free_report(Device_Context* context, char* text) {
  // The text must come from device_get_report on the same context, whose heap the report's JSON
  // was built on.
  if (context != nullptr && text != nullptr) context->runtime.heap->Free(text);
}

}  // extern "C"
