// A stand-in for the WebView2 Runtime, for tests under Wine, which has none: built as a
// WebView2Loader.dll and put beside a copy of velkora.exe. It implements the few interfaces the
// host uses, records what the host does with them in record.json beside itself (the user data folder
// and what it held, the environment's and the controller's options among it), and plays a page
// through them. scenario.txt beside it names what it plays, a word and an optional argument:
//   page                 the page's requests and calls, a resize and a move, then a close
//   foreign-pages        top-frame navigations and new-window requests the page could start, and
//                        answers that would reach a later or a foreign document
//   renderer-failed      the page's renderer exits, then hangs for ten seconds; other processes end too
//   renderer-keeps-failing  the page's renderer exits four times in quick succession
//   browser-failed       the browser process ends
//   window [no-controller-options]  the window as the host opened it, then a close; with the
//                        argument, a runtime that has no controller options (before
//                        ICoreWebView2Environment10)
//   end-session          Windows ending the session
//   held-call            a call that the test's program holds on a worker while the window closes
//   close-at <stage>     holds the completion of <stage> (environment, controller, script-<n>),
//                        closes the window as the user would, then hands the completion over
// Written against the SDK's C interfaces, so that each object fills only the slots the host uses;
// any other slot records its index and fails with E_NOTIMPL.
#define CINTERFACE
#include "platform/win32/windows.hpp"

#include <WebView2.h>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>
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

// Set by DllMain when the DLL is attached; beside_me resolves its path, so record.json and
// scenario.txt sit beside this DLL rather than beside the executable that loaded it.
HMODULE own_module = nullptr;
// A single JSON object for the whole run. Every slot and scenario step adds to it, and
// write_record writes it out whole. The ordered variant keeps keys in the order they were first
// set, so the file reads in the order things happened.
Json record = Json::object();
// The first word of scenario.txt, read when the host asks for an environment. play_scenario,
// create_controller and holds compare it; a word none of them knows plays nothing beyond the
// host's own calls.
std::wstring scenario;
// The optional second word of scenario.txt. The environment's QueryInterface compares it with
// "no-controller-options", and holds compares it with a stage name such as "script-2".
std::wstring scenario_argument;
// Set once the window has been closed under a held completion: every call of the host's after it is
// recorded in "callsAfterClose".
bool window_closed = false;

// Appends the call's name only once window_closed is set, in the order the host makes the calls.
// "callsAfterClose" therefore lists exactly what the host did after a close under a held
// completion.
void note(const char* call) {
    if (window_closed) {
        record["callsAfterClose"].push_back(call);
    }
}

// The buffer of 32768 wide characters is the longest extended-length path. GetModuleFileNameW
// returns the length without the terminator, so the resize trims the buffer to the path. Keeping
// everything up to the last backslash, and that backslash, gives the folder:
// "C:\t\WebView2Loader.dll" with "record.json" becomes "C:\t\record.json". With no backslash, npos
// + 1 wraps to 0 and only the name is left.
std::wstring beside_me(const wchar_t* name) {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(own_module, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// A null pointer becomes the text "(null)" rather than JSON null. The first call asks for the
// size, which includes the terminator, so the string is sized one less. The second call writes
// that terminator into the string's own closing position. When the size query fails, size is 0 and
// the result is empty.
std::string narrow(const wchar_t* text) {
    if (text == nullptr) {
        return "(null)";
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// The length is passed explicitly, so no terminator is counted and the wide string is exactly as
// long as the converted text.
std::wstring widen(std::string_view text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Strings the WebView2 getters hand out belong to the caller, who frees them with CoTaskMemFree,
// so each copy is taken from the COM task allocator and terminated by hand.
wchar_t* task_memory_copy(std::wstring_view text) {
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
    copy[text.size()] = L'\0';
    return copy;
}

// Rewrites the whole file each time, indented by two spaces. Binary mode keeps the newlines from
// becoming CRLF. It is called wherever the process may end next (TerminateProcess, a close, a
// removal), so the file holds the latest state.
void write_record() {
    std::ofstream(std::filesystem::path(beside_me(L"record.json")), std::ios::binary) << record.dump(2);
}

// A reference the stand-in holds to an object of the host's (or to one it handed out), released with
// its owner.
template <class Interface> class Held {
  public:
    Held() = default;
    // Takes its own reference on a non-null object. A completion lambda that captures
    // Held(handler) therefore keeps the host's handler alive until the lambda is destroyed, even
    // after the host has dropped its own reference.
    explicit Held(Interface* object) : object_(object) {
        if (object_ != nullptr) {
            object_->lpVtbl->AddRef(object_);
        }
    }
    // Copies go through the raw-pointer constructor, so each copy adds a reference. std::function
    // captures and the copied Handlers maps in raise rely on this.
    Held(const Held& other) : Held(other.object_) {}
    // Takes the argument by value and swaps: the new object's reference comes from the parameter's
    // copy, and the old object is released when the parameter is destroyed. Assigning a Held to
    // itself adds one reference and drops one.
    Held& operator=(Held other) {
        std::swap(object_, other.object_);
        return *this;
    }
    // Each Held releases exactly the one reference it took.
    ~Held() {
        if (object_ != nullptr) {
            object_->lpVtbl->Release(object_);
        }
    }
    // Returns the pointer without adding a reference; callers use it only while the Held lives.
    Interface* get() const { return object_; }

  private:
    Interface* object_ = nullptr;
};

// Work for the UI thread, run by the host's own message loop through thread timers.
std::map<UINT_PTR, std::function<void()>> timed_work;

// Thread timers with no window repeat until killed, so the timer is killed first, which makes each
// piece of work run once. The work is moved out and erased before it runs, because it may call
// later(), which inserts into this map. A timer id that SetTimer reuses for that new work must not
// be erased afterwards.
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

// SetTimer with no window returns a fresh id, which keys the work. The work runs only when the
// host's message loop dispatches the timer on this thread. Even 0 ms therefore means "after the
// current call has returned to the loop": later(0, complete) in
// AddScriptToExecuteOnDocumentCreated lets S_OK reach the host before its handler is invoked.
void later(UINT milliseconds, std::function<void()> work) {
    timed_work[SetTimer(nullptr, 0, milliseconds, run_timed)] = std::move(work);
}

// Every slot of a C interface's vtable; unused ones record which slot the host called.
template <class Vtbl> struct Slots {
    // A C interface's vtable is a struct of function pointers, so its size divided by a pointer's
    // size is its slot count; IUnknown alone would give 3.
    static constexpr std::size_t count = sizeof(Vtbl) / sizeof(void*);
    // One name per Vtbl type, set by make and read by every unused<Index> of that type.
    static inline const char* name = "";
    // Records "<interface> slot <n>", with n the zero-based vtable index; for example,
    // "ICoreWebView2 slot 3" is the first slot after IUnknown's three. It then answers E_NOTIMPL
    // whatever the slot's real parameters are.
    template <std::size_t Index> static HRESULT STDMETHODCALLTYPE unused(void*) {
        record["unimplemented"].push_back(std::string(name) + " slot " + std::to_string(Index));
        return E_NOTIMPL;
    }
    // Each index instantiates its own unused<Index>, so each slot reports its own number. The
    // array of pointers is copied bytewise over the Vtbl struct, and the static_assert keeps the
    // two sizes equal.
    template <std::size_t... Index> static Vtbl filled(std::index_sequence<Index...>) {
        using Slot = HRESULT(STDMETHODCALLTYPE*)(void*);
        const std::array<Slot, count> slots{&unused<Index>...};
        Vtbl table;
        static_assert(sizeof table == sizeof slots);
        std::memcpy(&table, slots.data(), sizeof table);
        return table;
    }
    // Sets the interface's name, then fills every slot. Callers overwrite the slots they implement
    // afterwards, so the default covers only the slots they leave.
    static Vtbl make(const char* interface_name) {
        name = interface_name;
        return filled(std::make_index_sequence<count>{});
    }
};

// Each object of the stand-in has its interface first, so that the interface pointer is the
// object's. Objects live as long as the process: references are counted but nothing is freed.
template <class Self, class Interface> HRESULT query_interface(Interface* face, REFIID asked, void** out) {
    {
        // The interface is the object's first member, so its pointer is also the object's.
        auto* self = reinterpret_cast<Self*>(face);
        bool extra = false;
        // The requires-expression checks at compile time whether Self has an `also` array of extra
        // IIDs. Only Frame, Settings and Controller have one; every other object answers just
        // IUnknown and its own iid.
        if constexpr (requires { self->also; }) {
            extra = std::ranges::any_of(self->also, [&](const IID* iid) { return IsEqualIID(asked, *iid); });
        }
        // Every answer returns the same pointer. A derived C interface's vtable begins with its
        // base's slots, so one vtable serves each listed version; asking a Controller for
        // ICoreWebView2Controller2 yields its Controller4 face.
        if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, *self->iid) || extra) {
            *out = face;
            // Counts the reference directly, which is what AddRef would do.
            ++self->references;
            return S_OK;
        }
        // Unanswered IIDs are recorded as braced GUID text; 38 characters plus the terminator fit
        // in 40.
        wchar_t text[40];
        StringFromGUID2(asked, text, 40);
        record["queried"].push_back(narrow(text));
        *out = nullptr;
        return E_NOINTERFACE;
    }
}

// AddRef and Release only count. Release never frees, so an object outlives its last reference, as
// the comment above query_interface says. Captureless lambdas convert to the plain function
// pointers the C vtable needs.
template <class Self, class Interface> void fill_unknown(auto& table) {
    table.QueryInterface = &query_interface<Self, Interface>;
    table.AddRef = [](Interface* face) -> ULONG { return ++reinterpret_cast<Self*>(face)->references; };
    table.Release = [](Interface* face) -> ULONG { return --reinterpret_cast<Self*>(face)->references; };
}

// The object starts with a count of one, held by whoever first receives its pointer. The tables
// are const globals; the cast only matches lpVtbl's non-const type. iid is the one IID
// query_interface answers besides IUnknown and `also`, and it may name a base interface: Settings
// is made with IID_ICoreWebView2Settings.
template <class Self, class Interface, class Vtbl> Self* make_object(const Vtbl& table, const IID& iid) {
    auto* self = new Self();
    self->face.lpVtbl = const_cast<Vtbl*>(&table);
    self->iid = &iid;
    return self;
}

// --- responses, requests and event arguments -------------------------------------------------

struct Response {
    // The face comes first, so request_page can cast a response the host put back into this struct
    // and read its fields directly.
    ICoreWebView2WebResourceResponse face;
    const IID* iid;
    ULONG references = 1;
    // Status, reason, headers and body are copied when the environment makes the response, so
    // request_page can report them without calling any of the response's getters. Those getters
    // are left unfilled.
    int status = 0;
    std::string reason;
    std::string headers;
    std::string body;
};

// Only IUnknown is filled; any getter the host calls lands in an unused slot and shows under
// "unimplemented".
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
    bool unreadable = false; // get_Uri fails
};

const ICoreWebView2WebResourceRequestVtbl request_table = [] {
    auto table = Slots<ICoreWebView2WebResourceRequestVtbl>::make("ICoreWebView2WebResourceRequest");
    fill_unknown<Request, ICoreWebView2WebResourceRequest>(table);
    // On failure, the out pointer is set to null, so the host has no string to free.
    table.get_Uri = [](ICoreWebView2WebResourceRequest* face, LPWSTR* uri) -> HRESULT {
        const auto* self = reinterpret_cast<Request*>(face);
        if (self->unreadable) {
            *uri = nullptr;
            return E_FAIL;
        }
        *uri = task_memory_copy(self->uri);
        return S_OK;
    };
    return table;
}();

struct RequestedArgs {
    ICoreWebView2WebResourceRequestedEventArgs face;
    const IID* iid;
    ULONG references = 1;
    // Set by request_page before the event is raised.
    Request* request = nullptr;
    Held<ICoreWebView2WebResourceResponse> response; // only the stand-in's own are ever handed back
};

const ICoreWebView2WebResourceRequestedEventArgsVtbl requested_table = [] {
    auto table = Slots<ICoreWebView2WebResourceRequestedEventArgsVtbl>::make(
        "ICoreWebView2WebResourceRequestedEventArgs");
    fill_unknown<RequestedArgs, ICoreWebView2WebResourceRequestedEventArgs>(table);
    // Adds a reference for the caller, as a COM getter does, and hands out the request's face.
    table.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* face,
                           ICoreWebView2WebResourceRequest** request) -> HRESULT {
        auto* self = reinterpret_cast<RequestedArgs*>(face);
        ++self->request->references;
        *request = &self->request->face;
        return S_OK;
    };
    // The Held keeps the host's put response and releases any earlier one, so when several
    // handlers answer, the last put wins. Putting null leaves none, and request_page then reports
    // null.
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
    // The address of the document the message claims to come from; post_message sets it to foreign
    // addresses as well as the own page.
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
    // Hands back the text as given, which here is always the JSON that page_message or play_page
    // built, so the call cannot fail.
    table.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* face,
                                        LPWSTR* text) -> HRESULT {
        *text = task_memory_copy(reinterpret_cast<MessageArgs*>(face)->text);
        return S_OK;
    };
    return table;
}();

struct NavigationArgs {
    ICoreWebView2NavigationStartingEventArgs face;
    const IID* iid;
    ULONG references = 1;
    std::wstring uri;
    // Read by start_navigation or start_frame_navigation after every handler has run.
    bool cancelled = false;
};

const ICoreWebView2NavigationStartingEventArgsVtbl navigation_table = [] {
    auto table =
        Slots<ICoreWebView2NavigationStartingEventArgsVtbl>::make("ICoreWebView2NavigationStartingEventArgs");
    fill_unknown<NavigationArgs, ICoreWebView2NavigationStartingEventArgs>(table);
    table.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* face, LPWSTR* uri) -> HRESULT {
        *uri = task_memory_copy(reinterpret_cast<NavigationArgs*>(face)->uri);
        return S_OK;
    };
    // Any nonzero BOOL cancels. The last handler to call put_Cancel decides, so a later
    // put_Cancel(FALSE) lets the navigation go on.
    table.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* face, BOOL cancel) -> HRESULT {
        reinterpret_cast<NavigationArgs*>(face)->cancelled = cancel != FALSE;
        return S_OK;
    };
    return table;
}();

struct NewWindowArgs {
    ICoreWebView2NewWindowRequestedEventArgs face;
    const IID* iid;
    ULONG references = 1;
    std::wstring uri;
    // False after the event means no handler took the request, and play_foreign_pages records the
    // window as "opened".
    bool handled = false;
};

const ICoreWebView2NewWindowRequestedEventArgsVtbl new_window_table = [] {
    auto table =
        Slots<ICoreWebView2NewWindowRequestedEventArgsVtbl>::make("ICoreWebView2NewWindowRequestedEventArgs");
    fill_unknown<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs>(table);
    table.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* face, LPWSTR* uri) -> HRESULT {
        *uri = task_memory_copy(reinterpret_cast<NewWindowArgs*>(face)->uri);
        return S_OK;
    };
    table.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* face, BOOL handled) -> HRESULT {
        reinterpret_cast<NewWindowArgs*>(face)->handled = handled != FALSE;
        return S_OK;
    };
    return table;
}();

// It has no getters beyond IUnknown; raising it only tells handlers that a new top document has
// begun.
struct ContentLoadingArgs {
    ICoreWebView2ContentLoadingEventArgs face;
    const IID* iid;
    ULONG references = 1;
};

const ICoreWebView2ContentLoadingEventArgsVtbl content_loading_table = [] {
    auto table =
        Slots<ICoreWebView2ContentLoadingEventArgsVtbl>::make("ICoreWebView2ContentLoadingEventArgs");
    fill_unknown<ContentLoadingArgs, ICoreWebView2ContentLoadingEventArgs>(table);
    return table;
}();

struct ProcessFailedArgs {
    ICoreWebView2ProcessFailedEventArgs face;
    const IID* iid;
    ULONG references = 1;
    // Zero-initialised until fail_process sets the kind being reported.
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
};

const ICoreWebView2ProcessFailedEventArgsVtbl process_failed_table = [] {
    auto table = Slots<ICoreWebView2ProcessFailedEventArgsVtbl>::make("ICoreWebView2ProcessFailedEventArgs");
    fill_unknown<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs>(table);
    table.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* face,
                                     COREWEBVIEW2_PROCESS_FAILED_KIND* kind) -> HRESULT {
        *kind = reinterpret_cast<ProcessFailedArgs*>(face)->kind;
        return S_OK;
    };
    return table;
}();

// --- sub-frames, as the runtime offers them to a host that asks for ICoreWebView2_4 -----------

struct Frame {
    ICoreWebView2Frame2 face;
    const IID* iid;
    ULONG references = 1;
    // Lets a host that asks for the base ICoreWebView2Frame receive this same Frame2 object.
    std::array<const IID*, 1> also{&IID_ICoreWebView2Frame};
    // The frame's own WebMessageReceived handlers, kept apart from the web view's, so a
    // sub-frame's post reaches only these.
    std::map<std::int64_t, Held<ICoreWebView2FrameWebMessageReceivedEventHandler>> messages;
    // A counter per frame, starting at 1, separate from the web view's token counter.
    std::int64_t next_token = 1;
};

const ICoreWebView2Frame2Vtbl frame_table = [] {
    auto table = Slots<ICoreWebView2Frame2Vtbl>::make("ICoreWebView2Frame2");
    fill_unknown<Frame, ICoreWebView2Frame2>(table);
    table.get_Name = [](ICoreWebView2Frame2*, LPWSTR* name) -> HRESULT {
        *name = task_memory_copy(L"sub-frame");
        return S_OK;
    };
    // The token is issued before the handler is stored under it, so the host receives a key it can
    // later remove.
    table.add_WebMessageReceived = [](ICoreWebView2Frame2* face,
                                      ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                      EventRegistrationToken* token) -> HRESULT {
        auto* self = reinterpret_cast<Frame*>(face);
        token->value = self->next_token++;
        self->messages[token->value] = Held(handler);
        return S_OK;
    };
    // Erasing a token this frame never issued does nothing.
    table.remove_WebMessageReceived = [](ICoreWebView2Frame2* face, EventRegistrationToken token) -> HRESULT {
        reinterpret_cast<Frame*>(face)->messages.erase(token.value);
        return S_OK;
    };
    return table;
}();

struct FrameCreatedArgs {
    ICoreWebView2FrameCreatedEventArgs face;
    const IID* iid;
    ULONG references = 1;
    Frame* frame = nullptr;
};

const ICoreWebView2FrameCreatedEventArgsVtbl frame_created_table = [] {
    auto table = Slots<ICoreWebView2FrameCreatedEventArgsVtbl>::make("ICoreWebView2FrameCreatedEventArgs");
    fill_unknown<FrameCreatedArgs, ICoreWebView2FrameCreatedEventArgs>(table);
    // Frame2 extends ICoreWebView2Frame, whose slots begin its vtable, so the Frame2 face also
    // serves as the base interface. The caller receives one added reference.
    table.get_Frame = [](ICoreWebView2FrameCreatedEventArgs* face, ICoreWebView2Frame** frame) -> HRESULT {
        auto* self = reinterpret_cast<FrameCreatedArgs*>(face);
        ++self->frame->references;
        *frame = reinterpret_cast<ICoreWebView2Frame*>(&self->frame->face);
        return S_OK;
    };
    return table;
}();

// --- settings, web view, controller, environment ---------------------------------------------

struct Settings {
    ICoreWebView2Settings3 face;
    const IID* iid;
    ULONG references = 1;
    // A host asking for Settings2 or Settings3 receives the same object; the base
    // ICoreWebView2Settings is answered through the iid given in make_object.
    std::array<const IID*, 2> also{&IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3};
};

const ICoreWebView2Settings3Vtbl settings_table = [] {
    auto table = Slots<ICoreWebView2Settings3Vtbl>::make("ICoreWebView2Settings3");
    fill_unknown<Settings, ICoreWebView2Settings3>(table);
    table.put_IsScriptEnabled = [](ICoreWebView2Settings3*, BOOL value) -> HRESULT {
        record["settings"]["IsScriptEnabled"] = value != FALSE;
        return S_OK;
    };
    table.put_IsZoomControlEnabled = [](ICoreWebView2Settings3*, BOOL value) -> HRESULT {
        record["settings"]["IsZoomControlEnabled"] = value != FALSE;
        return S_OK;
    };
    table.put_AreDevToolsEnabled = [](ICoreWebView2Settings3*, BOOL value) -> HRESULT {
        record["settings"]["AreDevToolsEnabled"] = value != FALSE;
        return S_OK;
    };
    table.put_AreDefaultContextMenusEnabled = [](ICoreWebView2Settings3*, BOOL value) -> HRESULT {
        record["settings"]["AreDefaultContextMenusEnabled"] = value != FALSE;
        return S_OK;
    };
    // WebView2 keeps the editing keys (copy, paste, undo, select all) with this off; only the
    // browser's own (reload, find, print, history) go.
    table.put_AreBrowserAcceleratorKeysEnabled = [](ICoreWebView2Settings3*, BOOL value) -> HRESULT {
        record["settings"]["AreBrowserAcceleratorKeysEnabled"] = value != FALSE;
        return S_OK;
    };
    return table;
}();

// Keyed by token value, so raise walks the handlers in the order their tokens were issued, that
// is, in order of registration.
template <class Handler> using Handlers = std::map<std::int64_t, Held<Handler>>;

struct WebView {
    ICoreWebView2 face;
    const IID* iid;
    ULONG references = 1;
    // The view, its settings and its WithFrames are made once, in
    // CreateCoreWebView2EnvironmentWithOptions.
    Settings* settings = nullptr;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> requested;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starts;
    // Shares its handler type with NavigationStarting but is a separate map, so
    // start_frame_navigation reaches only sub-frame handlers.
    Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starts;
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_loads;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> navigations;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_windows;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failures;
    // Shared by every add_handler, including the WithFrames' FrameCreated, so tokens stay distinct
    // across all of the view's events.
    std::int64_t next_token = 1;
    // Counts completions actually delivered to the host, which may lag scripts_asked while
    // completions wait on the timer.
    std::size_t scripts_added = 0;
    // Counts calls to AddScriptToExecuteOnDocumentCreated and numbers their stages: the first
    // call's stage is "script-1".
    std::size_t scripts_asked = 0;
    std::wstring source = L"about:blank"; // the top document's address
    // Declares WithFrames in passing, as it is defined below.
    struct WithFrames* with_frames = nullptr;
};

// The web view's ICoreWebView2_4, which a host asks for to hear of its sub-frames.
struct WithFrames {
    ICoreWebView2_4 face;
    const IID* iid;
    ULONG references = 1;
    // Filled through the WithFrames vtable; raised once per post_from_sub_frame.
    Handlers<ICoreWebView2FrameCreatedEventHandler> frames_created;
};

// The one web view. Every controller's get_CoreWebView2 returns it, so all controllers share its
// handlers and source.
WebView* the_view = nullptr;
// Set when the host asks for a controller; the scenarios send and post their window messages to
// it.
HWND host_window = nullptr;

// The host's window on this thread, also before it has been handed to the stand-in.
HWND find_host_window() {
    // Once a controller has been asked for, the cached window is used.
    if (host_window != nullptr) {
        return host_window;
    }
    HWND found = nullptr;
    // Walks the calling thread's top-level windows and stops at the first of the host's class.
    // found stays null when there is none, as in a close before the window exists. This is what
    // lets "close-at environment" find the window before any controller is asked for.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            wchar_t class_name[64]{};
            GetClassNameW(window, class_name, 64);
            if (std::wcscmp(class_name, L"VelkoraWindow") == 0) {
                *reinterpret_cast<HWND*>(out) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Closes the window as the user would, while the completion of `stage` is held back, then hands the
// completion over, as a runtime does that finishes its work after the window has gone.
void close_then_complete(const std::string& stage, const std::function<void()>& complete) {
    // Written before the close, so the held stage is on disk even if the process ends while
    // handling WM_CLOSE.
    record["heldAt"] = stage;
    write_record();
    const HWND window = find_host_window();
    // SendMessageW runs the host's close handling to its end before returning.
    SendMessageW(window, WM_CLOSE, 0, 0);
    // True when the host destroyed its window during that handling, before the completion it was
    // waiting for arrived.
    record["windowGoneBeforeCompletion"] = IsWindow(window) == FALSE;
    // Set only after the close has returned, so calls made while closing go unrecorded; those made
    // by the completion and afterwards go to "callsAfterClose".
    window_closed = true;
    complete();
    record["completedAfterClose"] = stage;
    write_record();
}

// True only for the close-at scenario and its named stage; "close-at script-2" holds just the
// second script's completion.
bool holds(const std::wstring& stage) {
    return scenario == L"close-at" && scenario_argument == stage;
}

// Declared early because Navigate schedules it.
void play_scenario();

// Registering the same handler twice gives two tokens, and each raise then invokes it twice.
template <class Handler>
HRESULT add_handler(Handlers<Handler>& handlers, Handler* handler, EventRegistrationToken* token) {
    token->value = the_view->next_token++;
    handlers[token->value] = Held(handler);
    return S_OK;
}

// Records the event's name even for a token that was never issued. The record is written at once,
// so removals made during a close reach the file.
template <class Handler>
HRESULT remove_handler(Handlers<Handler>& handlers, EventRegistrationToken token, const char* event) {
    note((std::string("WebView.remove_") + event).c_str());
    record["removed"].push_back(event);
    handlers.erase(token.value);
    write_record();
    return S_OK;
}

// Raises an event on every handler added for it; the handlers may remove themselves meanwhile.
template <class Handler, class Args> void raise(const Handlers<Handler>& handlers, Args* args) {
    // The copy's Held values add references, so a handler that removes itself, or another handler,
    // during the walk stays alive until the walk ends. A handler removed midway is still invoked
    // this time; one added midway is not.
    const auto copy = handlers;
    for (const auto& [token, handler] : copy) {
        // The sender passed is the view's ICoreWebView2 for every event, FrameCreated included.
        handler.get()->lpVtbl->Invoke(handler.get(), &the_view->face, args);
    }
}

void raise_content_loading() {
    auto* args = make_object<ContentLoadingArgs, ICoreWebView2ContentLoadingEventArgs>(
        content_loading_table, IID_ICoreWebView2ContentLoadingEventArgs);
    raise(the_view->content_loads, &args->face);
}

// A top-frame navigation as the runtime starts it: the host may cancel it before any request is sent;
// otherwise the new document begins.
bool start_navigation(const std::wstring& uri) {
    auto* args = make_object<NavigationArgs, ICoreWebView2NavigationStartingEventArgs>(
        navigation_table, IID_ICoreWebView2NavigationStartingEventArgs);
    args->uri = uri;
    raise(the_view->navigation_starts, &args->face);
    // A cancelled navigation changes neither source nor the document, and raises no
    // ContentLoading.
    if (args->cancelled) {
        return false;
    }
    // Source changes before ContentLoading is raised, so a handler reading get_Source there sees
    // the new address.
    the_view->source = uri;
    raise_content_loading();
    return true;
}

// A sub-frame's navigation as the runtime starts it: the host may cancel it before any request is sent.
bool start_frame_navigation(const std::wstring& uri) {
    auto* args = make_object<NavigationArgs, ICoreWebView2NavigationStartingEventArgs>(
        navigation_table, IID_ICoreWebView2NavigationStartingEventArgs);
    args->uri = uri;
    raise(the_view->frame_navigation_starts, &args->face);
    // A sub-frame navigation never changes the top document's source and raises no ContentLoading.
    return !args->cancelled;
}

// Defines both slots of one ICoreWebView2 event inside a table lambda, where a local `table` must
// exist. The add slot notes the call; the remove slot's note is made in remove_handler.
#define ADD_REMOVE(Event, Handler, member)                                                                   \
    table.add_##Event = [](ICoreWebView2* face, Handler* handler,                                            \
                           EventRegistrationToken* token) -> HRESULT {                                       \
        note("WebView.add_" #Event);                                                                         \
        return add_handler(reinterpret_cast<WebView*>(face)->member, handler, token);                        \
    };                                                                                                       \
    table.remove_##Event = [](ICoreWebView2* face, EventRegistrationToken token) -> HRESULT {                \
        return remove_handler(reinterpret_cast<WebView*>(face)->member, token, #Event);                      \
    }

const ICoreWebView2Vtbl view_table = [] {
    auto table = Slots<ICoreWebView2Vtbl>::make("ICoreWebView2");
    fill_unknown<WebView, ICoreWebView2>(table);
    // ICoreWebView2_4 is answered by the separate WithFrames object, so its pointer differs from
    // the view's, and its own QueryInterface knows only ICoreWebView2_4 and IUnknown. Every other
    // IID goes through the common query_interface.
    table.QueryInterface = [](ICoreWebView2* face, REFIID asked, void** out) -> HRESULT {
        auto* self = reinterpret_cast<WebView*>(face);
        if (IsEqualIID(asked, IID_ICoreWebView2_4)) {
            ++self->with_frames->references;
            *out = &self->with_frames->face;
            return S_OK;
        }
        return query_interface<WebView, ICoreWebView2>(face, asked, out);
    };
    // Settings3 begins with the base settings slots, so its face serves as ICoreWebView2Settings;
    // the caller receives one added reference.
    table.get_Settings = [](ICoreWebView2* face, ICoreWebView2Settings** settings) -> HRESULT {
        note("WebView.get_Settings");
        auto* self = reinterpret_cast<WebView*>(face);
        ++self->settings->references;
        *settings = reinterpret_cast<ICoreWebView2Settings*>(&self->settings->face);
        return S_OK;
    };
    table.get_Source = [](ICoreWebView2* face, LPWSTR* uri) -> HRESULT {
        *uri = task_memory_copy(reinterpret_cast<WebView*>(face)->source);
        return S_OK;
    };
    // Filters are recorded only: request_page raises WebResourceRequested for every request,
    // whatever filters were added.
    table.AddWebResourceRequestedFilter = [](ICoreWebView2*, LPCWSTR uri,
                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
        note("WebView.AddWebResourceRequestedFilter");
        record["filters"].push_back({{"uri", narrow(uri)}, {"context", static_cast<int>(context)}});
        return S_OK;
    };
    ADD_REMOVE(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, requested);
    ADD_REMOVE(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, messages);
    ADD_REMOVE(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starts);
    ADD_REMOVE(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_starts);
    ADD_REMOVE(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loads);
    ADD_REMOVE(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigations);
    ADD_REMOVE(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_windows);
    ADD_REMOVE(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failures);
    table.AddScriptToExecuteOnDocumentCreated =
        [](ICoreWebView2* face, LPCWSTR script,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) -> HRESULT {
        note("WebView.AddScriptToExecuteOnDocumentCreated");
        auto* self = reinterpret_cast<WebView*>(face);
        record["scripts"].push_back(narrow(script));
        // The stage is numbered at call time, so the stages name the calls in order even when
        // completions arrive later.
        const std::wstring stage = L"script-" + std::to_wstring(++self->scripts_asked);
        // The script counts as added only when its completion reaches the host. If two scripts
        // were asked for and one completed, scripts_added is 1 against two recorded scripts, and a
        // Navigate made then records scriptsInPlace false.
        const auto complete = [self, handler = Held(handler)] {
            ++self->scripts_added;
            // "script" is the id string handed to the host for the added script.
            handler.get()->lpVtbl->Invoke(handler.get(), S_OK, L"script");
        };
        // A held stage closes the window from the timer, after this call has returned S_OK.
        if (holds(stage)) {
            later(0, [stage, complete] { close_then_complete(narrow(stage.c_str()), complete); });
        } else {
            later(0, complete);
        }
        return S_OK;
    };
    table.Navigate = [](ICoreWebView2* face, LPCWSTR uri) -> HRESULT {
        note("WebView.Navigate");
        auto* self = reinterpret_cast<WebView*>(face);
        // True only for the first Navigate of the run; reloads the host makes later, for example
        // after a renderer failure, are recorded but do not replay the scenario.
        const bool first = !record.contains("navigated");
        record["navigated"].push_back(
            {{"uri", narrow(uri)}, {"scriptsInPlace", self->scripts_added == record["scripts"].size()}});
        // The scenario starts 50 ms after the first navigation the host lets through; if the host
        // cancels it, no scenario plays.
        if (start_navigation(uri) && first) {
            later(50, play_scenario);
        }
        return S_OK;
    };
    // Nothing is run. Each script and the calling thread's id are recorded so a test can compare
    // that id with uiThread; "executed" is what answered() searches. The completion is invoked
    // before ExecuteScript returns, with the JSON result "null".
    table.ExecuteScript = [](ICoreWebView2*, LPCWSTR script,
                             ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
        note("WebView.ExecuteScript");
        record["executed"].push_back(narrow(script));
        record["executedOnThreads"].push_back(GetCurrentThreadId());
        if (handler != nullptr) {
            handler->lpVtbl->Invoke(handler, S_OK, L"null");
        }
        return S_OK;
    };
    return table;
}();

const ICoreWebView2_4Vtbl with_frames_table = [] {
    auto table = Slots<ICoreWebView2_4Vtbl>::make("ICoreWebView2_4");
    fill_unknown<WithFrames, ICoreWebView2_4>(table);
    table.add_FrameCreated = [](ICoreWebView2_4* face, ICoreWebView2FrameCreatedEventHandler* handler,
                                EventRegistrationToken* token) -> HRESULT {
        // Tokens come from the web view's counter, like all its other events.
        return add_handler(reinterpret_cast<WithFrames*>(face)->frames_created, handler, token);
    };
    table.remove_FrameCreated = [](ICoreWebView2_4* face, EventRegistrationToken token) -> HRESULT {
        return remove_handler(reinterpret_cast<WithFrames*>(face)->frames_created, token, "FrameCreated");
    };
    return table;
}();

struct Controller {
    ICoreWebView2Controller4 face;
    const IID* iid;
    ULONG references = 1;
    // Controller2 to Controller4 each extend the one before, so this single object and vtable
    // answers all of them, and the base through its iid.
    std::array<const IID*, 3> also{&IID_ICoreWebView2Controller2, &IID_ICoreWebView2Controller3,
                                   &IID_ICoreWebView2Controller4};
};

const ICoreWebView2Controller4Vtbl controller_table = [] {
    auto table = Slots<ICoreWebView2Controller4Vtbl>::make("ICoreWebView2Controller4");
    fill_unknown<Controller, ICoreWebView2Controller4>(table);
    table.put_AllowExternalDrop = [](ICoreWebView2Controller4*, BOOL value) -> HRESULT {
        note("Controller.put_AllowExternalDrop");
        record["allowExternalDrop"] = value != FALSE;
        return S_OK;
    };
    // The caller receives one added reference to the shared view, whichever controller it asks.
    table.get_CoreWebView2 = [](ICoreWebView2Controller4*, ICoreWebView2** view) -> HRESULT {
        note("Controller.get_CoreWebView2");
        ++the_view->references;
        *view = &the_view->face;
        return S_OK;
    };
    // Every call is appended, so the record holds the whole sequence of bounds the host set, with
    // the resize in shrink_window among them.
    table.put_Bounds = [](ICoreWebView2Controller4*, RECT bounds) -> HRESULT {
        note("Controller.put_Bounds");
        record["bounds"].push_back({bounds.left, bounds.top, bounds.right, bounds.bottom});
        return S_OK;
    };
    // The focus reason is kept as the enum's integer value.
    table.MoveFocus = [](ICoreWebView2Controller4*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
        note("Controller.MoveFocus");
        record["focusMoves"].push_back(static_cast<int>(reason));
        return S_OK;
    };
    // A running count that move_window reads before and after its move; value() returns 0 while
    // the key is absent.
    table.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller4*) -> HRESULT {
        note("Controller.NotifyParentWindowPositionChanged");
        record["parentMoves"] = record.value("parentMoves", 0) + 1;
        return S_OK;
    };
    // Written at once, since the host may end the process right after closing its controller.
    table.Close = [](ICoreWebView2Controller4*) -> HRESULT {
        note("Controller.Close");
        record["closed"] = true;
        write_record();
        return S_OK;
    };
    return table;
}();

// ICoreWebView2Environment10 holds the controller options; a runtime older than it has none.
struct Environment {
    ICoreWebView2Environment10 face;
    const IID* iid;
    ULONG references = 1;
};

struct ControllerOptions {
    ICoreWebView2ControllerOptions face;
    const IID* iid;
    ULONG references = 1;
    // Starts false and empty until the host puts values; CreateCoreWebView2ControllerWithOptions
    // reads these fields directly.
    bool in_private = false;
    std::wstring profile_name;
};

const ICoreWebView2ControllerOptionsVtbl controller_options_table = [] {
    auto table = Slots<ICoreWebView2ControllerOptionsVtbl>::make("ICoreWebView2ControllerOptions");
    fill_unknown<ControllerOptions, ICoreWebView2ControllerOptions>(table);
    table.get_IsInPrivateModeEnabled = [](ICoreWebView2ControllerOptions* face, BOOL* value) -> HRESULT {
        *value = reinterpret_cast<ControllerOptions*>(face)->in_private ? TRUE : FALSE;
        return S_OK;
    };
    table.put_IsInPrivateModeEnabled = [](ICoreWebView2ControllerOptions* face, BOOL value) -> HRESULT {
        reinterpret_cast<ControllerOptions*>(face)->in_private = value != FALSE;
        return S_OK;
    };
    table.get_ProfileName = [](ICoreWebView2ControllerOptions* face, LPWSTR* value) -> HRESULT {
        *value = task_memory_copy(reinterpret_cast<ControllerOptions*>(face)->profile_name);
        return S_OK;
    };
    table.put_ProfileName = [](ICoreWebView2ControllerOptions* face, LPCWSTR value) -> HRESULT {
        // A null profile name is stored as an empty one.
        reinterpret_cast<ControllerOptions*>(face)->profile_name = value != nullptr ? value : L"";
        return S_OK;
    };
    return table;
}();

// Records the window as the host created it, at the moment the controller is asked for. The title
// is cut to 63 characters, client is width and height, outer is screen edges, and icon says
// whether the class has one.
void record_window(HWND parent) {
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
}

// How many of the next responses the environment fails to make, as a runtime out of memory would.
int responses_to_refuse = 0;

// host_window is set before the completion is scheduled, so every later scenario step can reach
// the window.
HRESULT create_controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    host_window = parent;
    record_window(parent);
    // Each completion makes a new Controller. It is invoked from the timer, never inside the
    // host's call, and the cast is sound because Controller4 begins with the base controller's
    // slots.
    const auto complete = [handler = Held(handler)] {
        auto* controller =
            make_object<Controller, ICoreWebView2Controller4>(controller_table, IID_ICoreWebView2Controller);
        handler.get()->lpVtbl->Invoke(handler.get(), S_OK,
                                      reinterpret_cast<ICoreWebView2Controller*>(&controller->face));
    };
    if (holds(L"controller")) {
        later(0, [complete] { close_then_complete("controller", complete); });
    } else {
        later(0, complete);
    }
    // The close is posted 50 ms later, after the 0 ms completion, and handled in the host's own
    // loop. play_scenario has no "window" entry, so this scenario plays no page.
    if (scenario == L"window") {
        later(50, [] { PostMessageW(host_window, WM_CLOSE, 0, 0); });
    }
    return S_OK;
}

const ICoreWebView2Environment10Vtbl environment_table = [] {
    auto table = Slots<ICoreWebView2Environment10Vtbl>::make("ICoreWebView2Environment10");
    fill_unknown<Environment, ICoreWebView2Environment10>(table);
    // "window no-controller-options" plays a runtime that predates them.
    table.QueryInterface = [](ICoreWebView2Environment10* face, REFIID asked, void** out) -> HRESULT {
        // With no-controller-options, this IID falls through to query_interface. That answers only
        // ICoreWebView2Environment, so the query fails and is recorded under "queried". The vtable
        // still holds the Environment10 slots.
        if (IsEqualIID(asked, IID_ICoreWebView2Environment10) &&
            scenario_argument != L"no-controller-options") {
            ++reinterpret_cast<Environment*>(face)->references;
            *out = face;
            return S_OK;
        }
        return query_interface<Environment, ICoreWebView2Environment10>(face, asked, out);
    };
    table.CreateCoreWebView2Controller =
        [](ICoreWebView2Environment10*, HWND parent,
           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
        // Replaces any earlier "controller" entry, so only the last request is recorded.
        note("Environment.CreateCoreWebView2Controller");
        record["controller"] = {{"made", "without options"}};
        return create_controller(parent, handler);
    };
    table.CreateCoreWebView2ControllerOptions = [](ICoreWebView2Environment10*,
                                                   ICoreWebView2ControllerOptions** made) -> HRESULT {
        // A new options object with a count of one, owned by the caller.
        note("Environment.CreateCoreWebView2ControllerOptions");
        *made = &make_object<ControllerOptions, ICoreWebView2ControllerOptions>(
                     controller_options_table, IID_ICoreWebView2ControllerOptions)
                     ->face;
        return S_OK;
    };
    table.CreateCoreWebView2ControllerWithOptions =
        [](ICoreWebView2Environment10*, HWND parent, ICoreWebView2ControllerOptions* options,
           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
        note("Environment.CreateCoreWebView2ControllerWithOptions");
        const auto* given = reinterpret_cast<const ControllerOptions*>(options);
        record["controller"] = {{"made", "with options"},
                                {"inPrivate", given != nullptr && given->in_private},
                                {"profileName", given != nullptr ? narrow(given->profile_name.c_str()) : ""}};
        return create_controller(parent, handler);
    };
    table.CreateWebResourceResponse = [](ICoreWebView2Environment10*, IStream* content, int status,
                                         LPCWSTR reason, LPCWSTR headers,
                                         ICoreWebView2WebResourceResponse** made) -> HRESULT {
        // Counts down, so setting it to 1 fails exactly the next response; play_page does this
        // around one request.
        if (responses_to_refuse > 0) {
            --responses_to_refuse;
            *made = nullptr;
            return E_OUTOFMEMORY;
        }
        auto* response = make_object<Response, ICoreWebView2WebResourceResponse>(
            response_table, IID_ICoreWebView2WebResourceResponse);
        response->status = status;
        response->reason = narrow(reason);
        response->headers = narrow(headers);
        // Reads from the stream's current position in 4096-byte chunks until Read fails or reads
        // nothing. A 10000-byte body arrives as 4096, 4096 and 1808 bytes, then 0 ends the loop.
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

const std::wstring origin = L"http://velkora.localhost";
// The address every call from the own page claims as its source.
const std::wstring own_page = origin + L"/index.html";

// Raises WebResourceRequested on every handler and reports the response the last handler put. It
// returns JSON null when no handler answered, so the record tells "no answer" apart from an error
// status.
Json request_page(const std::wstring& uri, bool unreadable = false) {
    auto* request = make_object<Request, ICoreWebView2WebResourceRequest>(
        request_table, IID_ICoreWebView2WebResourceRequest);
    request->uri = uri;
    request->unreadable = unreadable;
    auto* args = make_object<RequestedArgs, ICoreWebView2WebResourceRequestedEventArgs>(
        requested_table, IID_ICoreWebView2WebResourceRequestedEventArgs);
    args->request = request;
    raise(the_view->requested, &args->face);
    const auto* response = reinterpret_cast<const Response*>(args->response.get());
    if (response == nullptr) {
        return nullptr;
    }
    return {{"status", response->status},
            {"reason", response->reason},
            {"headers", response->headers},
            {"body", response->body}};
}

// The source is whatever address the message should appear to come from; the text is UTF-8 JSON
// widened for the host.
void post_message(const std::wstring& source, const std::string& text) {
    auto* args = make_object<MessageArgs, ICoreWebView2WebMessageReceivedEventArgs>(
        message_table, IID_ICoreWebView2WebMessageReceivedEventArgs);
    args->source = source;
    args->text = widen(text);
    raise(the_view->messages, &args->face);
}

void complete_navigation() {
    // The args pointer is null: handlers learn only that a navigation completed, and a handler
    // that read the args would get nothing.
    raise(the_view->navigations, static_cast<ICoreWebView2NavigationCompletedEventArgs*>(nullptr));
}

// A fresh args object per report, carrying one failure kind to every ProcessFailed handler.
void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto* args = make_object<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs>(
        process_failed_table, IID_ICoreWebView2ProcessFailedEventArgs);
    args->kind = kind;
    raise(the_view->process_failures, &args->face);
}

// The request key as the bootstrap carries it: const key = "…";
std::string key_of_bootstrap() {
    // Scripts are searched in the order they were added; the first carrying the marker decides. A
    // script with const key = "ab12"; gives "ab12". With no closing quote, the rest of the script
    // is taken, and with no script carrying it the key is empty.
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

// page_message("k", 11, "plugin:app|name") gives
// {"key":"k","id":11,"cmd":"plugin:app|name","args":{}}, with the keys in that order.
std::string page_message(const std::string& key, int id, const std::string& cmd) {
    return Json{{"key", key}, {"id", id}, {"cmd", cmd}, {"args", Json::object()}}.dump();
}

// A sub-frame of the program's own origin posts a call with this run's key, as the runtime carries it:
// the frame is announced to every FrameCreated handler of the web view's ICoreWebView2_4, then its
// message raised on every WebMessageReceived handler that the frame was given.
void post_from_sub_frame(int id, const std::string& cmd) {
    // A new frame per call, so its message handlers are only those registered during this call's
    // FrameCreated.
    auto* frame = make_object<Frame, ICoreWebView2Frame2>(frame_table, IID_ICoreWebView2Frame2);
    auto* created = make_object<FrameCreatedArgs, ICoreWebView2FrameCreatedEventArgs>(
        frame_created_table, IID_ICoreWebView2FrameCreatedEventArgs);
    created->frame = frame;
    raise(the_view->with_frames->frames_created, &created->face);
    auto* args = make_object<MessageArgs, ICoreWebView2WebMessageReceivedEventArgs>(
        message_table, IID_ICoreWebView2WebMessageReceivedEventArgs);
    args->source = origin + L"/frame.html";
    args->text = widen(page_message(key_of_bootstrap(), id, cmd));
    // Handlers are copied before they are invoked, so one that removes itself does not disturb the
    // walk.
    const auto handlers = frame->messages;
    for (const auto& [token, handler] : handlers) {
        handler.get()->lpVtbl->Invoke(handler.get(), reinterpret_cast<ICoreWebView2Frame*>(&frame->face),
                                      &args->face);
    }
    // A count of 0 shows the host gave the frame no message handler, and the post reached no one.
    record["subFrameMessageHandlers"] = handlers.size();
}

// Posts a call with this run's key from the own page's address.
void call_from_own_page(int id, const std::string& cmd) {
    post_message(own_page, page_message(key_of_bootstrap(), id, cmd));
}

// An answer is a script beginning "window.__velkora_cb_<id>?.(". For id 1, a script for id 11 does
// not match, since "1" follows where "?" is expected.
bool answered(int id) {
    const std::string callback = "window.__velkora_cb_" + std::to_string(id) + "?.(";
    for (const auto& script : record["executed"]) {
        if (script.get<std::string>().starts_with(callback)) {
            return true;
        }
    }
    return false;
}

// Waits for the answers to `ids`, then a little longer for any that should never come, and closes.
void finish_when_answered(std::vector<int> ids, int polls_left = 50) {
    // Polls every 100 ms, at most 50 times, so about five seconds in all. It then waits 300 ms
    // more, so answers that should never come still land in the record before it is written and
    // the window is closed.
    if (!std::ranges::all_of(ids, answered) && polls_left > 0) {
        later(100, [ids, polls_left] { finish_when_answered(ids, polls_left - 1); });
        return;
    }
    later(300, [] {
        write_record();
        PostMessageW(host_window, WM_CLOSE, 0, 0);
    });
}

// The window's smallest size, and the web view following a resize down to it.
void shrink_window() {
    MINMAXINFO limits{};
    // Sent directly with zeroed limits, so the recorded minimum is whatever the host's handler
    // filled in.
    SendMessageW(host_window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    record["minTrackSize"] = {limits.ptMinTrackSize.x, limits.ptMinTrackSize.y};
    // Asks for an outer size of 400 by 300 without moving; the client area recorded afterwards
    // shows what the host let the window become.
    SetWindowPos(host_window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(host_window, &client);
    record["clientAfterShrink"] = {client.left, client.top, client.right, client.bottom};
}

// The user drags the window: the web view hears of each move.
void move_window() {
    const int before = record.value("parentMoves", 0);
    RECT outer{};
    GetWindowRect(host_window, &outer);
    // SetWindowPos sends its move messages before returning, so the difference counts the
    // NotifyParentWindowPositionChanged calls the host made for this one move of 20 by 10 pixels.
    SetWindowPos(host_window, nullptr, outer.left + 20, outer.top + 10, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    record["parentMovesOnMove"] = record.value("parentMoves", 0) - before;
}

void play_page() {
    shrink_window();
    move_window();
    // A query and a fragment on the own page, to see how the host serves an address that carries
    // them.
    record["responses"]["/index.html"] = request_page(origin + L"/index.html?from=start#top");
    record["responses"]["/no-such-file.js"] = request_page(origin + L"/no-such-file.js");
    // Requests of the own origin that the host cannot serve as asked: none is left to the network.
    record["responses"]["unreadable address"] = request_page(origin + L"/index.html", true);
    // Only the fourth request's response is refused, and the counter is reset at once, so later
    // requests get responses again.
    responses_to_refuse = 1;
    record["responses"]["no response for the file"] = request_page(origin + L"/index.html");
    responses_to_refuse = 0;
    // The navigation completes before any call is posted.
    complete_navigation();
    const std::string key = key_of_bootstrap();
    // The key is recorded so a test can compare it with what the host put in the bootstrap.
    record["key"] = key;
    post_message(own_page, page_message(key, 11, "plugin:app|name"));
    post_message(own_page, page_message(key, 12, "list_startup")); // answered from a worker thread
    post_message(own_page, page_message(key, 13, "no_such_command"));
    // A call past the message bounds, 9,995 ids in one list: rejected, and nothing is cleaned.
    post_message(own_page, Json{{"key", key},
                                {"id", 14},
                                {"cmd", "run_cleanup"},
                                {"args", {{"ids", Json(std::vector<std::string>(9'995, "temp"))}}}}
                               .dump());
    post_message(own_page, page_message("00000000000000000000", 21, "plugin:app|name"));
    // Calls carrying the run's key from documents outside the own origin: one foreign, and one
    // whose host name merely begins with the own host name.
    post_message(L"https://example.com/", page_message(key, 22, "plugin:app|name"));
    post_message(L"http://velkora.localhost.example.com/", page_message(key, 23, "plugin:app|name"));
    // A sub-frame's post reaches only the handlers of its frame object.
    post_from_sub_frame(24, "plugin:app|name");
    // Only calls 11 to 14 are waited for; answers to 21 to 24 are in the record if the host sends
    // any within the wait.
    finish_when_answered({11, 12, 13, 14});
}

// Addresses the page could send the top frame to (a link, location.href, a dropped file, a redirect),
// and the windows it could ask for.
void play_foreign_pages() {
    // The first document completes before the page tries to leave it.
    complete_navigation();
    for (const wchar_t* uri :
         {L"http://127.0.0.1:9/", L"https://example.com/", L"http://velkora.localhost.example.com/",
          L"http://velkora.localhost:8080/index.html", L"https://velkora.localhost/index.html",
          L"file:///C:/users/public/dropped.html", L"about:blank", L"data:text/html,<p>x</p>",
          L"javascript:alert(1)", L"http://velkora.localhost/index.html?again#top"}) {
        // Each address is offered first as a top navigation, then as a sub-frame navigation. An
        // allowed top navigation moves source to its address, so the source changes through the
        // loop.
        record["topNavigations"][narrow(uri)] = start_navigation(uri) ? "allowed" : "cancelled";
        record["frameNavigations"][narrow(uri)] = start_frame_navigation(uri) ? "allowed" : "cancelled";
    }
    for (const wchar_t* uri :
         {L"https://example.com/", L"http://velkora.localhost/index.html", L"about:blank"}) {
        auto* args = make_object<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs>(
            new_window_table, IID_ICoreWebView2NewWindowRequestedEventArgs);
        args->uri = uri;
        raise(the_view->new_windows, &args->face);
        // Each request is recorded by whether any handler took it.
        record["newWindows"][narrow(uri)] = args->handled ? "handled" : "opened";
    }
    // An answer still waiting when a new document of the own page begins is meant for the one that has
    // gone.
    call_from_own_page(31, "plugin:app|name");
    // A new document begins while call 31's answer may still be pending.
    raise_content_loading();
    later(50, [] {
        // An answer that comes while the top document is a foreign one is never run there.
        call_from_own_page(32, "plugin:app|name");
        // The top document becomes foreign after call 32 has been posted, so its answer would
        // arrive there.
        the_view->source = L"http://127.0.0.1:9/";
        later(50, [] {
            // Back on the own page, only call 33 is waited for; calls 31 and 32 are expected to
            // stay unanswered.
            the_view->source = own_page;
            call_from_own_page(33, "plugin:app|name");
            finish_when_answered({33});
        });
    });
}

// The runtime reports a hanging renderer again every few seconds: here every 2.1 s, the sixth report
// more than ten seconds after the first.
void report_hang(int report) {
    // Reports 0 to 5 make six in all. Report 0 comes at 0 s and report 5 at 10.5 s, more than ten
    // seconds after the first.
    fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    if (report < 5) {
        // Overwritten on each early report, so the value left is the navigation count after report
        // 4.
        record["navigationsAfter"]["renderer unresponsive for less than ten seconds"] =
            record["navigated"].size();
        later(2100, [report] { report_hang(report + 1); });
        return;
    }
    record["navigationsAfter"]["renderer unresponsive for ten seconds"] = record["navigated"].size();
    // After the long hang, other processes exit; these reports follow under the same view.
    fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
    fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
    fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED);
    record["navigationsAfter"]["other processes exited"] = record["navigated"].size();
    // The page that took the old one's place answers.
    call_from_own_page(61, "plugin:app|name");
    finish_when_answered({61});
}

void play_renderer_failed() {
    complete_navigation();
    fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    // The number of Navigate calls the host made in answer to the renderer's exit.
    record["navigationsAfter"]["renderer exited"] = record["navigated"].size();
    // The reload's navigation completes before the hang reports begin.
    complete_navigation();
    report_hang(0);
}

// Each new page's renderer ends at once: three reloads, then the program ends by itself.
void play_renderer_keeps_failing() {
    complete_navigation();
    // Four exits with no pause between them; the navigation count after each shows how often the
    // host reloaded.
    for (int exit = 0; exit < 4; ++exit) {
        fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        record["navigationsAfterEachExit"].push_back(record["navigated"].size());
    }
    write_record();
    // If the host is still alive ten seconds later, the flag is written and the process ends with
    // its own code 86; a host that ended by itself leaves the flag absent.
    later(10000, [] {
        record["survivedRendererExits"] = true;
        write_record();
        TerminateProcess(GetCurrentProcess(), 86);
    });
}

// A program that went on after its browser had gone would show a dead window: it must end by itself.
void play_browser_failed() {
    complete_navigation();
    // After the browser exits, only the host ending itself keeps survivedBrowserExit out of the
    // record.
    fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    write_record();
    later(10000, [] {
        record["survivedBrowserExit"] = true;
        write_record();
        TerminateProcess(GetCurrentProcess(), 86);
    });
}

void play_end_session() {
    // Sent synchronously; the host's answer to the query is not read.
    SendMessageW(host_window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    // Written before WM_ENDSESSION, which the host may answer by ending the process.
    record["endSessionSent"] = true;
    write_record();
    SendMessageW(host_window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    // Reached only if the program did not end at once: it ends now, with a code of its own.
    record["survivedEndSession"] = true;
    write_record();
    TerminateProcess(GetCurrentProcess(), 86);
}

// The page starts an update download, whose task the test's program holds until the application has
// gone; the program closes the window itself once the call has arrived.
void play_held_call() {
    complete_navigation();
    // The download's rid and event channel are given as the page would give them. No answer is
    // waited for and no close is posted here; the test's program closes the window.
    post_message(own_page, Json{{"key", key_of_bootstrap()},
                                {"id", 71},
                                {"cmd", "plugin:updater|download"},
                                {"args", {{"rid", 1}, {"onEvent", "__velkora_channel__:5"}}}}
                               .dump());
}

void play_scenario() {
    // The window and close-at scenarios have no entry: they act from the environment and
    // controller calls, so here they play nothing.
    const std::map<std::wstring, void (*)()> scenarios{
        {L"held-call", play_held_call},
        {L"page", play_page},
        {L"foreign-pages", play_foreign_pages},
        {L"renderer-failed", play_renderer_failed},
        {L"renderer-keeps-failing", play_renderer_keeps_failing},
        {L"browser-failed", play_browser_failed},
        {L"end-session", play_end_session},
    };
    if (const auto found = scenarios.find(scenario); found != scenarios.end()) {
        found->second();
    }
}

void read_scenario() {
    // Wide-stream extraction splits on whitespace, so "window no-controller-options" fills both
    // globals. A missing file or a missing second word leaves the globals as they were.
    std::wifstream file(std::filesystem::path(beside_me(L"scenario.txt")));
    file >> scenario >> scenario_argument;
}

bool runs_elevated() {
    HANDLE token = nullptr;
    // Reports false also when the token cannot be opened or queried.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) != 0 &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

// What the user data folder holds when the environment is made, and whether it exists; null when not.
Json user_data_folder_entries(PCWSTR folder) {
    std::error_code error;
    // A null folder, or one that is missing or not a directory, records null. The error_code
    // overloads keep the filesystem calls from throwing.
    if (folder == nullptr || !std::filesystem::is_directory(folder, error)) {
        return nullptr;
    }
    Json names = Json::array();
    // Only the top level is listed, by name, in the order the file system returns.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(narrow(entry.path().filename().c_str()));
    }
    return names;
}

// What the process holds when the loader is asked for an environment: every variable that could steer
// the web view, and the test's marker of one that stays.
void record_environment_variables() {
    Json variables = Json::object();
    // The block is a run of terminated strings ending in an empty one, which stops the loop.
    const LPWCH block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        std::wstring text(entry);
        // The search starts at index 1 because some entries, such as "=C:=C:\x", begin with "=";
        // their names then start with "=" and match no prefix.
        const auto equals = text.find(L'=', 1);
        if (equals == std::wstring::npos) {
            continue;
        }
        std::wstring name = text.substr(0, equals);
        std::wstring upper = name;
        // Names are compared upper-cased, so the prefixes match in any case, while the name is
        // recorded as written.
        std::ranges::transform(upper, upper.begin(),
                               [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
        if (upper.starts_with(L"WEBVIEW2_") || upper.starts_with(L"VELKORA_KEPT")) {
            variables[narrow(name.c_str())] = narrow(text.substr(equals + 1).c_str());
        }
    }
    FreeEnvironmentStringsW(block);
    record["environmentVariables"] = variables;
}

} // namespace

// Keeps the module handle for beside_me and agrees to every attach and detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        own_module = module;
    }
    return TRUE;
}

// The loader entry the host calls to get an environment. The scenario is read here, and the run's
// first record is written before any object exists.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created) {
    read_scenario();
    // The thread the host calls from; tests compare it with executedOnThreads.
    record["uiThread"] = GetCurrentThreadId();
    record["elevated"] = runs_elevated();
    // A null browser folder stays JSON null, while a null user data folder becomes "(null)"
    // through narrow. Only the presence of options is recorded.
    record["environment"] = {
        {"browserFolder", browser_folder == nullptr ? Json() : Json(narrow(browser_folder))},
        {"userDataFolder", narrow(user_data_folder)},
        {"options", options != nullptr},
        {"userDataFolderHeld", user_data_folder_entries(user_data_folder)}};
    record_environment_variables();
    write_record();
    // The view, its frames object and its settings are made before the environment completes, so
    // every later controller finds them in place.
    the_view = make_object<WebView, ICoreWebView2>(view_table, IID_ICoreWebView2);
    the_view->with_frames = make_object<WithFrames, ICoreWebView2_4>(with_frames_table, IID_ICoreWebView2_4);
    the_view->settings =
        make_object<Settings, ICoreWebView2Settings3>(settings_table, IID_ICoreWebView2Settings);
    // The completion hands over a new Environment, whose query_interface answers the base
    // ICoreWebView2Environment, from the timer, after this function has returned S_OK.
    const auto complete = [created = Held(created)] {
        auto* environment = make_object<Environment, ICoreWebView2Environment10>(
            environment_table, IID_ICoreWebView2Environment);
        created.get()->lpVtbl->Invoke(created.get(), S_OK,
                                      reinterpret_cast<ICoreWebView2Environment*>(&environment->face));
    };
    // Under "close-at environment", the window is closed before the host ever receives an
    // environment.
    if (holds(L"environment")) {
        later(0, [complete] { close_then_complete("environment", complete); });
    } else {
        later(0, complete);
    }
    return S_OK;
}
