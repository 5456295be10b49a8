#pragma once
// The POSIX layer's side of LastErrorText(): a failure told in words.
namespace platform {

// Makes `text` (the loader's dlerror()) the words of LastErrorText() and
// sets LastError() to the code it stands for.
void SetLoaderError(const char* text);

}  // namespace platform
