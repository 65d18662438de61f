// Our own loader: finds the WebView2 runtime, loads its client DLL by full path and asks it
// for an environment.
#pragma once

#include <string>

#include "ui/webview2/com.h"

namespace velmora::webview2 {

// The environment arrives later, through the handler, on this thread's message loop.
HRESULT create_environment(const std::u16string& user_data_folder,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace velmora::webview2
