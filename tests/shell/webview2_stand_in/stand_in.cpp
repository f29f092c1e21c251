// A stand-in for the WebView2 Runtime, for tests under Wine, which has none: built as a
// WebView2Loader.dll and put beside a copy of velkora.exe. It implements the few interfaces the
// host uses, records what the host does with them in record.json beside itself, and plays a page
// through them: the scenario is named in scenario.txt beside it ("page" or "end-session").
// Written against the SDK's C interfaces, so that each object fills only the slots the host uses;
// any other slot records its index and fails with E_NOTIMPL.
#define CINTERFACE
#include "platform/win32/windows.hpp"

#include <WebView2.h>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

HMODULE own_module = nullptr;
Json record = Json::object();

std::wstring beside_me(const wchar_t* name) {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(own_module, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

std::string narrow(const wchar_t* text) {
    if (text == nullptr) {
        return "(null)";
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring widen(std::string_view text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

wchar_t* task_memory_copy(std::wstring_view text) {
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
    copy[text.size()] = L'\0';
    return copy;
}

void write_record() {
    std::ofstream(std::filesystem::path(beside_me(L"record.json")), std::ios::binary) << record.dump(2);
}

// A reference the stand-in holds to an object of the host's (or to one it handed out), released with
// its owner.
template <class Interface> class Held {
  public:
    Held() = default;
    explicit Held(Interface* object) : object_(object) {
        if (object_ != nullptr) {
            object_->lpVtbl->AddRef(object_);
        }
    }
    Held(const Held& other) : Held(other.object_) {}
    Held& operator=(Held other) {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Held() {
        if (object_ != nullptr) {
            object_->lpVtbl->Release(object_);
        }
    }
    Interface* get() const { return object_; }

  private:
    Interface* object_ = nullptr;
};

// Work for the UI thread, run by the host's own message loop through thread timers.
std::map<UINT_PTR, std::function<void()>> timed_work;

void CALLBACK run_timed(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const auto found = timed_work.find(id);
    if (found == timed_work.end()) {
        return;
    }
    auto work = std::move(found->second);
    timed_work.erase(found);
    work();
}

void later(UINT milliseconds, std::function<void()> work) {
    timed_work[SetTimer(nullptr, 0, milliseconds, run_timed)] = std::move(work);
}

// Every slot of a C interface's vtable; unused ones record which slot the host called.
template <class Vtbl> struct Slots {
    static constexpr std::size_t count = sizeof(Vtbl) / sizeof(void*);
    static inline const char* name = "";
    template <std::size_t Index> static HRESULT STDMETHODCALLTYPE unused(void*) {
        record["unimplemented"].push_back(std::string(name) + " slot " + std::to_string(Index));
        return E_NOTIMPL;
    }
    template <std::size_t... Index> static Vtbl filled(std::index_sequence<Index...>) {
        using Slot = HRESULT(STDMETHODCALLTYPE*)(void*);
        const std::array<Slot, count> slots{&unused<Index>...};
        Vtbl table;
        static_assert(sizeof table == sizeof slots);
        std::memcpy(&table, slots.data(), sizeof table);
        return table;
    }
    static Vtbl make(const char* interface_name) {
        name = interface_name;
        return filled(std::make_index_sequence<count>{});
    }
};

// Each object of the stand-in has its interface first, so that the interface pointer is the
// object's. Objects live as long as the process: references are counted but nothing is freed.
template <class Self, class Interface> void fill_unknown(auto& table) {
    table.QueryInterface = [](Interface* face, REFIID asked, void** out) -> HRESULT {
        auto* self = reinterpret_cast<Self*>(face);
        if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, *self->iid)) {
            *out = face;
            ++self->references;
            return S_OK;
        }
        wchar_t text[40];
        StringFromGUID2(asked, text, 40);
        record["queried"].push_back(narrow(text));
        *out = nullptr;
        return E_NOINTERFACE;
    };
    table.AddRef = [](Interface* face) -> ULONG { return ++reinterpret_cast<Self*>(face)->references; };
    table.Release = [](Interface* face) -> ULONG { return --reinterpret_cast<Self*>(face)->references; };
}

template <class Self, class Interface, class Vtbl> Self* make_object(const Vtbl& table, const IID& iid) {
    auto* self = new Self();
    self->face.lpVtbl = const_cast<Vtbl*>(&table);
    self->iid = &iid;
    return self;
}

// --- responses, requests and event arguments -------------------------------------------------

struct Response {
    ICoreWebView2WebResourceResponse face;
    const IID* iid;
    ULONG references = 1;
    int status = 0;
    std::string reason;
    std::string headers;
    std::string body;
};

const ICoreWebView2WebResourceResponseVtbl response_table = [] {
    auto table = Slots<ICoreWebView2WebResourceResponseVtbl>::make("ICoreWebView2WebResourceResponse");
    fill_unknown<Response, ICoreWebView2WebResourceResponse>(table);
    return table;
}();

struct Request {
    ICoreWebView2WebResourceRequest face;
    const IID* iid;
    ULONG references = 1;
    std::wstring uri;
};

const ICoreWebView2WebResourceRequestVtbl request_table = [] {
    auto table = Slots<ICoreWebView2WebResourceRequestVtbl>::make("ICoreWebView2WebResourceRequest");
    fill_unknown<Request, ICoreWebView2WebResourceRequest>(table);
    table.get_Uri = [](ICoreWebView2WebResourceRequest* face, LPWSTR* uri) -> HRESULT {
        *uri = task_memory_copy(reinterpret_cast<Request*>(face)->uri);
        return S_OK;
    };
    return table;
}();

struct RequestedArgs {
    ICoreWebView2WebResourceRequestedEventArgs face;
    const IID* iid;
    ULONG references = 1;
    Request* request = nullptr;
    Held<ICoreWebView2WebResourceResponse> response; // only the stand-in's own are ever handed back
};

const ICoreWebView2WebResourceRequestedEventArgsVtbl requested_table = [] {
    auto table = Slots<ICoreWebView2WebResourceRequestedEventArgsVtbl>::make(
        "ICoreWebView2WebResourceRequestedEventArgs");
    fill_unknown<RequestedArgs, ICoreWebView2WebResourceRequestedEventArgs>(table);
    table.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* face,
                           ICoreWebView2WebResourceRequest** request) -> HRESULT {
        auto* self = reinterpret_cast<RequestedArgs*>(face);
        ++self->request->references;
        *request = &self->request->face;
        return S_OK;
    };
    table.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* face,
                            ICoreWebView2WebResourceResponse* response) -> HRESULT {
        reinterpret_cast<RequestedArgs*>(face)->response = Held(response);
        return S_OK;
    };
    return table;
}();

struct MessageArgs {
    ICoreWebView2WebMessageReceivedEventArgs face;
    const IID* iid;
    ULONG references = 1;
    std::wstring source;
    std::wstring text;
};

const ICoreWebView2WebMessageReceivedEventArgsVtbl message_table = [] {
    auto table =
        Slots<ICoreWebView2WebMessageReceivedEventArgsVtbl>::make("ICoreWebView2WebMessageReceivedEventArgs");
    fill_unknown<MessageArgs, ICoreWebView2WebMessageReceivedEventArgs>(table);
    table.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* face, LPWSTR* source) -> HRESULT {
        *source = task_memory_copy(reinterpret_cast<MessageArgs*>(face)->source);
        return S_OK;
    };
    table.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* face,
                                        LPWSTR* text) -> HRESULT {
        *text = task_memory_copy(reinterpret_cast<MessageArgs*>(face)->text);
        return S_OK;
    };
    return table;
}();

// --- settings, web view, controller, environment ---------------------------------------------

struct Settings {
    ICoreWebView2Settings face;
    const IID* iid;
    ULONG references = 1;
};

const ICoreWebView2SettingsVtbl settings_table = [] {
    auto table = Slots<ICoreWebView2SettingsVtbl>::make("ICoreWebView2Settings");
    fill_unknown<Settings, ICoreWebView2Settings>(table);
    table.put_IsScriptEnabled = [](ICoreWebView2Settings*, BOOL value) -> HRESULT {
        record["settings"]["IsScriptEnabled"] = value != FALSE;
        return S_OK;
    };
    table.put_IsZoomControlEnabled = [](ICoreWebView2Settings*, BOOL value) -> HRESULT {
        record["settings"]["IsZoomControlEnabled"] = value != FALSE;
        return S_OK;
    };
    table.put_AreDevToolsEnabled = [](ICoreWebView2Settings*, BOOL value) -> HRESULT {
        record["settings"]["AreDevToolsEnabled"] = value != FALSE;
        return S_OK;
    };
    table.put_AreDefaultContextMenusEnabled = [](ICoreWebView2Settings*, BOOL value) -> HRESULT {
        record["settings"]["AreDefaultContextMenusEnabled"] = value != FALSE;
        return S_OK;
    };
    return table;
}();

struct WebView {
    ICoreWebView2 face;
    const IID* iid;
    ULONG references = 1;
    Settings* settings = nullptr;
    std::map<std::int64_t, Held<ICoreWebView2WebResourceRequestedEventHandler>> requested;
    std::map<std::int64_t, Held<ICoreWebView2WebMessageReceivedEventHandler>> messages;
    std::map<std::int64_t, Held<ICoreWebView2NavigationCompletedEventHandler>> navigations;
    std::int64_t next_token = 1;
    std::size_t scripts_added = 0;
};

WebView* the_view = nullptr;
HWND host_window = nullptr;
void play_page();
void play_end_session();

template <class Handler>
HRESULT add_handler(std::map<std::int64_t, Held<Handler>>& handlers, Handler* handler,
                    EventRegistrationToken* token) {
    token->value = the_view->next_token++;
    handlers[token->value] = Held(handler);
    return S_OK;
}

template <class Handler>
HRESULT remove_handler(std::map<std::int64_t, Held<Handler>>& handlers, EventRegistrationToken token,
                       const char* event) {
    record["removed"].push_back(event);
    handlers.erase(token.value);
    write_record();
    return S_OK;
}

const ICoreWebView2Vtbl view_table = [] {
    auto table = Slots<ICoreWebView2Vtbl>::make("ICoreWebView2");
    fill_unknown<WebView, ICoreWebView2>(table);
    table.get_Settings = [](ICoreWebView2* face, ICoreWebView2Settings** settings) -> HRESULT {
        auto* self = reinterpret_cast<WebView*>(face);
        ++self->settings->references;
        *settings = &self->settings->face;
        return S_OK;
    };
    table.AddWebResourceRequestedFilter = [](ICoreWebView2*, LPCWSTR uri,
                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
        record["filters"].push_back({{"uri", narrow(uri)}, {"context", static_cast<int>(context)}});
        return S_OK;
    };
    table.add_WebResourceRequested = [](ICoreWebView2* face,
                                        ICoreWebView2WebResourceRequestedEventHandler* handler,
                                        EventRegistrationToken* token) -> HRESULT {
        return add_handler(reinterpret_cast<WebView*>(face)->requested, handler, token);
    };
    table.remove_WebResourceRequested = [](ICoreWebView2* face, EventRegistrationToken token) -> HRESULT {
        return remove_handler(reinterpret_cast<WebView*>(face)->requested, token, "WebResourceRequested");
    };
    table.add_WebMessageReceived = [](ICoreWebView2* face,
                                      ICoreWebView2WebMessageReceivedEventHandler* handler,
                                      EventRegistrationToken* token) -> HRESULT {
        return add_handler(reinterpret_cast<WebView*>(face)->messages, handler, token);
    };
    table.remove_WebMessageReceived = [](ICoreWebView2* face, EventRegistrationToken token) -> HRESULT {
        return remove_handler(reinterpret_cast<WebView*>(face)->messages, token, "WebMessageReceived");
    };
    table.add_NavigationCompleted = [](ICoreWebView2* face,
                                       ICoreWebView2NavigationCompletedEventHandler* handler,
                                       EventRegistrationToken* token) -> HRESULT {
        return add_handler(reinterpret_cast<WebView*>(face)->navigations, handler, token);
    };
    table.remove_NavigationCompleted = [](ICoreWebView2* face, EventRegistrationToken token) -> HRESULT {
        return remove_handler(reinterpret_cast<WebView*>(face)->navigations, token, "NavigationCompleted");
    };
    table.AddScriptToExecuteOnDocumentCreated =
        [](ICoreWebView2* face, LPCWSTR script,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) -> HRESULT {
        record["scripts"].push_back(narrow(script));
        later(0, [face, handler = Held(handler)] {
            ++reinterpret_cast<WebView*>(face)->scripts_added;
            handler.get()->lpVtbl->Invoke(handler.get(), S_OK, L"script");
        });
        return S_OK;
    };
    table.Navigate = [](ICoreWebView2* face, LPCWSTR uri) -> HRESULT {
        auto* self = reinterpret_cast<WebView*>(face);
        record["navigated"].push_back(
            {{"uri", narrow(uri)}, {"scriptsInPlace", self->scripts_added == record["scripts"].size()}});
        std::wifstream scenario(std::filesystem::path(beside_me(L"scenario.txt")));
        std::wstring name;
        scenario >> name;
        later(50, name == L"end-session" ? play_end_session : play_page);
        return S_OK;
    };
    table.ExecuteScript = [](ICoreWebView2*, LPCWSTR script,
                             ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
        record["executed"].push_back(narrow(script));
        if (handler != nullptr) {
            handler->lpVtbl->Invoke(handler, S_OK, L"null");
        }
        return S_OK;
    };
    return table;
}();

struct Controller {
    ICoreWebView2Controller face;
    const IID* iid;
    ULONG references = 1;
};

const ICoreWebView2ControllerVtbl controller_table = [] {
    auto table = Slots<ICoreWebView2ControllerVtbl>::make("ICoreWebView2Controller");
    fill_unknown<Controller, ICoreWebView2Controller>(table);
    table.get_CoreWebView2 = [](ICoreWebView2Controller*, ICoreWebView2** view) -> HRESULT {
        ++the_view->references;
        *view = &the_view->face;
        return S_OK;
    };
    table.put_Bounds = [](ICoreWebView2Controller*, RECT bounds) -> HRESULT {
        record["bounds"].push_back({bounds.left, bounds.top, bounds.right, bounds.bottom});
        return S_OK;
    };
    table.MoveFocus = [](ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT {
        return S_OK;
    };
    table.Close = [](ICoreWebView2Controller*) -> HRESULT {
        record["closed"] = true;
        write_record();
        return S_OK;
    };
    return table;
}();

struct Environment {
    ICoreWebView2Environment face;
    const IID* iid;
    ULONG references = 1;
};

const ICoreWebView2EnvironmentVtbl environment_table = [] {
    auto table = Slots<ICoreWebView2EnvironmentVtbl>::make("ICoreWebView2Environment");
    fill_unknown<Environment, ICoreWebView2Environment>(table);
    table.CreateCoreWebView2Controller =
        [](ICoreWebView2Environment*, HWND parent,
           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
        host_window = parent;
        wchar_t class_name[64]{};
        GetClassNameW(parent, class_name, 64);
        RECT client{};
        GetClientRect(parent, &client);
        RECT outer{};
        GetWindowRect(parent, &outer);
        wchar_t title[64]{};
        GetWindowTextW(parent, title, 64);
        record["window"] = {{"class", narrow(class_name)},
                            {"title", narrow(title)},
                            {"client", {client.right - client.left, client.bottom - client.top}},
                            {"outer", {outer.left, outer.top, outer.right, outer.bottom}},
                            {"visible", IsWindowVisible(parent) != FALSE},
                            {"style", GetWindowLongW(parent, GWL_STYLE)},
                            {"icon", GetClassLongPtrW(parent, GCLP_HICON) != 0}};
        later(0, [handler = Held(handler)] {
            auto* controller = make_object<Controller, ICoreWebView2Controller>(controller_table,
                                                                                IID_ICoreWebView2Controller);
            handler.get()->lpVtbl->Invoke(handler.get(), S_OK, &controller->face);
        });
        return S_OK;
    };
    table.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream* content, int status,
                                         LPCWSTR reason, LPCWSTR headers,
                                         ICoreWebView2WebResourceResponse** made) -> HRESULT {
        auto* response = make_object<Response, ICoreWebView2WebResourceResponse>(
            response_table, IID_ICoreWebView2WebResourceResponse);
        response->status = status;
        response->reason = narrow(reason);
        response->headers = narrow(headers);
        if (content != nullptr) {
            char chunk[4096];
            ULONG read = 0;
            while (SUCCEEDED(content->lpVtbl->Read(content, chunk, sizeof chunk, &read)) && read > 0) {
                response->body.append(chunk, read);
            }
        }
        *made = &response->face;
        return S_OK;
    };
    return table;
}();

// --- the page the stand-in plays ---------------------------------------------------------------

Json request_page(const std::wstring& uri) {
    auto* request = make_object<Request, ICoreWebView2WebResourceRequest>(
        request_table, IID_ICoreWebView2WebResourceRequest);
    request->uri = uri;
    auto* args = make_object<RequestedArgs, ICoreWebView2WebResourceRequestedEventArgs>(
        requested_table, IID_ICoreWebView2WebResourceRequestedEventArgs);
    args->request = request;
    for (const auto& [token, handler] : the_view->requested) {
        handler.get()->lpVtbl->Invoke(handler.get(), &the_view->face, &args->face);
    }
    const auto* response = reinterpret_cast<const Response*>(args->response.get());
    if (response == nullptr) {
        return nullptr;
    }
    return {{"status", response->status},
            {"reason", response->reason},
            {"headers", response->headers},
            {"body", response->body}};
}

void post_message(const std::wstring& source, const std::string& text) {
    auto* args = make_object<MessageArgs, ICoreWebView2WebMessageReceivedEventArgs>(
        message_table, IID_ICoreWebView2WebMessageReceivedEventArgs);
    args->source = source;
    args->text = widen(text);
    for (const auto& [token, handler] : the_view->messages) {
        handler.get()->lpVtbl->Invoke(handler.get(), &the_view->face, &args->face);
    }
}

// The request key as the bootstrap carries it: const key = "…";
std::string key_of_bootstrap() {
    for (const auto& script : record["scripts"]) {
        const std::string text = script.get<std::string>();
        const auto at = text.find("const key = \"");
        if (at != std::string::npos) {
            const auto start = at + std::strlen("const key = \"");
            return text.substr(start, text.find('"', start) - start);
        }
    }
    return "";
}

std::string page_message(const std::string& key, int id, const std::string& cmd) {
    return Json{{"key", key}, {"id", id}, {"cmd", cmd}, {"args", Json::object()}}.dump();
}

bool answered(int id) {
    const std::string callback = "window.__velkora_cb_" + std::to_string(id) + "?.(";
    for (const auto& script : record["executed"]) {
        if (script.get<std::string>().starts_with(callback)) {
            return true;
        }
    }
    return false;
}

void finish_page(int polls_left) {
    if (!(answered(11) && answered(12) && answered(13)) && polls_left > 0) {
        later(100, [polls_left] { finish_page(polls_left - 1); });
        return;
    }
    // Time for a forged call's answer to arrive, had the host answered it.
    later(300, [] {
        write_record();
        PostMessageW(host_window, WM_CLOSE, 0, 0);
    });
}

// The window's smallest size, and the web view following a resize down to it.
void shrink_window() {
    MINMAXINFO limits{};
    SendMessageW(host_window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    record["minTrackSize"] = {limits.ptMinTrackSize.x, limits.ptMinTrackSize.y};
    SetWindowPos(host_window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(host_window, &client);
    record["clientAfterShrink"] = {client.left, client.top, client.right, client.bottom};
}

void play_page() {
    shrink_window();
    const std::wstring origin = L"http://velkora.localhost";
    record["responses"]["/index.html"] = request_page(origin + L"/index.html?from=start#top");
    record["responses"]["/no-such-file.js"] = request_page(origin + L"/no-such-file.js");
    for (const auto& [token, handler] : the_view->navigations) {
        handler.get()->lpVtbl->Invoke(handler.get(), &the_view->face, nullptr);
    }
    const std::string key = key_of_bootstrap();
    record["key"] = key;
    const std::wstring own_page = origin + L"/index.html";
    post_message(own_page, page_message(key, 11, "plugin:app|name"));
    post_message(own_page, page_message(key, 12, "list_startup")); // answered from a worker thread
    post_message(own_page, page_message(key, 13, "no_such_command"));
    post_message(own_page, page_message("00000000000000000000", 21, "plugin:app|name"));
    post_message(L"https://example.com/", page_message(key, 22, "plugin:app|name"));
    post_message(L"http://velkora.localhost.example.com/", page_message(key, 23, "plugin:app|name"));
    // A sub-frame's post reaches only the handlers of its frame object, which exist only if the host
    // asked for the frame interfaces (its QueryInterface calls are recorded in "queried"): it never
    // reaches the handlers above.
    finish_page(50);
}

void play_end_session() {
    SendMessageW(host_window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    record["endSessionSent"] = true;
    write_record();
    SendMessageW(host_window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    // Reached only if the program did not end at once.
    record["survivedEndSession"] = true;
    write_record();
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        own_module = module;
    }
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created) {
    record["environment"] = {
        {"browserFolder", browser_folder == nullptr ? Json() : Json(narrow(browser_folder))},
        {"userDataFolder", narrow(user_data_folder)},
        {"options", options != nullptr}};
    the_view = make_object<WebView, ICoreWebView2>(view_table, IID_ICoreWebView2);
    the_view->settings =
        make_object<Settings, ICoreWebView2Settings>(settings_table, IID_ICoreWebView2Settings);
    later(0, [created = Held(created)] {
        auto* environment = make_object<Environment, ICoreWebView2Environment>(environment_table,
                                                                               IID_ICoreWebView2Environment);
        created.get()->lpVtbl->Invoke(created.get(), S_OK, &environment->face);
    });
    return S_OK;
}
