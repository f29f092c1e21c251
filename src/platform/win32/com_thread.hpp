#pragma once

#include "platform/win32/windows.hpp"

#include <objbase.h>

namespace velkora::platform::win32 {

// COM on the calling thread for the shell's objects and verbs; a thread that has it already keeps its own.
class ComForThisThread {
  public:
    ComForThisThread()
        : initialised_(
              SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ComForThisThread(const ComForThisThread&) = delete;
    ComForThisThread& operator=(const ComForThisThread&) = delete;
    ~ComForThisThread() {
        if (initialised_) {
            CoUninitialize();
        }
    }

  private:
    bool initialised_;
};

} // namespace velkora::platform::win32
