/*
 * Serializes a VulkanDeviceReport into tab-indented JSON held in a buffer from an Allocator. Write
 * builds a Writer over the JsonText's private Append, and every output fragment passes through
 * that one member, which grows the buffer by doubling and records the allocator's error name when
 * growth fails. Once error_ is set, Append drops every later fragment, so Write keeps emitting and
 * checks for failure only at the end. Release hands the buffer to the caller and empties the
 * object, so the destructor frees only what was never handed over.
 */
#include "json_text.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace render {
namespace {

// Holds no state besides its target, so nesting depth exists only in the level arguments each
// caller passes down.
class Writer {
 public:
  // Append is private to JsonText and Writer is no friend, so Write, being a member, passes its
  // address in.
  explicit Writer(JsonText& out, void (JsonText::*append)(std::string_view)) : out_(out), append_(append) {}

  void Put(std::string_view s) { (out_.*append_)(s); }
  void Indent(int level) {
    for (int i = 0; i < level; ++i) Put("\t");
  }
  // The comma goes before the key, so the first key of each object must pass first=true or the
  // output starts with a stray comma; the value follows on the same line.
  void Key(int level, const char* key, bool first) {
    if (!first) Put(",\n");
    Indent(level);
    Put("\"");
    Put(key);
    Put("\": ");
  }
  // Copies each unescaped run with one Put and escapes only the quote, the backslash and bytes
  // below 0x20; bytes from 0x80 up pass through untouched. Example: a"b gives Put("a"), Put of the
  // escaped quote, then the tail Put("b").
  void Text(std::string_view s) {
    Put("\"");
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      const char* escape = nullptr;
      // Holds a backslash, 'u', four hex digits and the terminator: 7 of the 8 bytes.
      char code[8];
      switch (c) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\b': escape = "\\b"; break;
        case '\f': escape = "\\f"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        default:
          if (c < 0x20) {
            std::snprintf(code, sizeof code, "\\u%04x", c);
            escape = code;
          }
      }
      if (escape == nullptr) continue;
      Put(s.substr(run, i - run));
      Put(escape);
      run = i + 1;
    }
    // The run after the last escape; for an empty string nothing lands between the quotes.
    Put(s.substr(run));
    Put("\"");
  }
  // 32 bytes cover the 20 digits of the largest uint64 value plus the terminator.
  void Number(std::uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, v);
    Put(text);
  }
  void Bool(bool v) { Put(v ? "true" : "false"); }

  // List needs empty(), size() and operator[]; each element is indented one level deeper, and the
  // callback must write it without a trailing newline. An empty list still takes three lines: "[",
  // a blank line, then "]" indented to level.
  template <typename List, typename Each>
  void Array(int level, const List& items, Each&& each) {
    if (items.empty()) {
      Put("[\n\n");
      Indent(level);
      Put("]");
      return;
    }
    Put("[\n");
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) Put(",\n");
      Indent(level + 1);
      each(items[i], level + 1);
    }
    Put("\n");
    Indent(level);
    Put("]");
  }
  void Strings(int level, const StringList& items) {
    Array(level, items, [this](const String& s, int) { Text(s); });
  }
  // Ends an object that was opened with Put("{\n"), putting the brace at the opening level's
  // indentation.
  void Close(int level) {
    Put("\n");
    Indent(level);
    Put("}");
  }

 private:
  JsonText& out_;
  void (JsonText::*append_)(std::string_view);
};

}  // namespace

// Null after Release, so a buffer handed to the caller is not freed twice.
JsonText::~JsonText() {
  if (data_ != nullptr) heap_.Free(data_);
}

// Empty text returns before any allocation. Example: with nothing allocated and a 5000-byte
// fragment, capacity starts at 4096 and doubles once to 8192. On failure data_ and capacity_ keep
// their old values.
void JsonText::Append(std::string_view text) {
  if (failed() || text.empty()) return;
  // Subtracting rather than adding keeps the test free of overflow, since size_ never exceeds
  // capacity_.
  if (text.size() > capacity_ - size_) {
    std::size_t capacity = capacity_ ? capacity_ : 4096;
    while (capacity - size_ < text.size()) capacity *= 2;
    void* grown = data_ ? heap_.Reallocate(data_, capacity) : heap_.Allocate(capacity);
    if (grown == nullptr) {
      error_ = heap_.ErrorName();
      return;
    }
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
}

bool JsonText::Write(const VulkanDeviceReport& report) {
  Writer w(*this, &JsonText::Append);
  w.Put("{\n");
  w.Key(1, "type", true);
  w.Text(report.type);
  w.Key(1, "error", false);
  w.Text(report.error);
  w.Key(1, "version", false);
  w.Text(report.version);
  w.Key(1, "instance_extensions", false);
  w.Strings(1, report.instance_extensions);
  w.Key(1, "devices", false);
  // Array passes level 2 here, so each device's keys sit three tabs deep.
  w.Array(1, report.devices, [&w](const VulkanDeviceInfo& d, int level) {
    const int in = level + 1;
    w.Put("{\n");
    w.Key(in, "api_version", true);
    w.Number(d.api_version);
    w.Key(in, "driver_version", false);
    w.Number(d.driver_version);
    w.Key(in, "vendor_id", false);
    w.Number(d.vendor_id);
    w.Key(in, "device_id", false);
    w.Number(d.device_id);
    w.Key(in, "device_type", false);
    w.Text(d.device_type);
    w.Key(in, "device_name", false);
    w.Text(d.device_name);
    // Rows are written in this order after device_name; a new feature flag needs only a new row.
    const std::pair<const char*, bool> flags[] = {
        {"shader_int64", d.shader_int64},
        {"shader_int16", d.shader_int16},
        {"shader_int8", d.shader_int8},
        {"shader_float16", d.shader_float16},
        {"storage_buffer_16bit_access", d.storage_buffer_16bit_access},
        {"uniform_and_storage_buffer_16bit_access", d.uniform_and_storage_buffer_16bit_access},
        {"uniform_and_storage_buffer_8bit_access", d.uniform_and_storage_buffer_8bit_access},
        {"buffer_device_address", d.buffer_device_address},
        {"descriptor_indexing", d.descriptor_indexing},
        {"synchronization2", d.synchronization2},
        {"dynamic_rendering", d.dynamic_rendering},
        {"acceleration_structure", d.acceleration_structure},
        {"ray_query", d.ray_query},
        {"descriptor_buffer", d.descriptor_buffer},
    };
    for (const auto& [key, value] : flags) {
      w.Key(in, key, false);
      w.Bool(value);
    }
    w.Key(in, "queues", false);
    w.Array(in, d.queues, [&w](const VulkanQueueInfo& q, int ql) {
      w.Put("{\n");
      w.Key(ql + 1, "count", true);
      w.Number(q.count);
      w.Key(ql + 1, "flags", false);
      w.Strings(ql + 1, q.flags);
      w.Close(ql);
    });
    w.Key(in, "memory_heaps", false);
    w.Array(in, d.memory_heaps, [&w](const VulkanMemoryHeap& h, int hl) {
      w.Put("{\n");
      w.Key(hl + 1, "size", true);
      // The heap size is written as a JSON string, not a number.
      w.Text(h.size);
      w.Key(hl + 1, "device", false);
      w.Bool(h.device);
      w.Close(hl);
    });
    w.Key(in, "memory_types", false);
    w.Array(in, d.memory_types, [&w](const VulkanMemoryType& t, int tl) {
      w.Put("{\n");
      w.Key(tl + 1, "heap", true);
      w.Number(t.heap);
      w.Key(tl + 1, "flags", false);
      w.Strings(tl + 1, t.flags);
      w.Close(tl);
    });
    w.Key(in, "extensions", false);
    w.Strings(in, d.extensions);
    w.Close(level);
  });
  w.Close(0);
  // A text over INT32_MAX bytes is built in full but still reported as "Too_Large"; only checked
  // when no earlier error is set.
  if (!failed() && size_ > static_cast<std::size_t>(INT32_MAX)) error_ = "Too_Large";
  return !failed();
}

// The text carries no terminating NUL, so the caller must use length. Afterwards the object is
// empty, and a later Append starts a fresh 4096-byte buffer.
char* JsonText::Release(std::size_t& length) {
  length = size_;
  char* text = data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  return text;
}

}  // namespace render
