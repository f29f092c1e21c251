// What the simulated registry holds on its first run: the keys a typical Windows 11 gaming PC has
// where the program reads, with a usual mix of present and absent values.

#include "platform/posix/registry_sim_store.hpp"

#include <initializer_list>

namespace velkora::platform::posix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// UTF-16 little-endian, then a two-byte terminator: u"1" gives 31 00 00 00.
void append_text(Bytes& bytes, std::u16string_view text) {
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

// One value's type and raw data, passed by put to set_value as they are.
struct Seed {
    std::uint32_t type;
    Bytes bytes;
};

// The data always includes the terminator, so u"22631" is 12 bytes: five units and the zero pair.
Seed sz(std::u16string_view text) {
    Seed seed{reg_type::sz, {}};
    append_text(seed.bytes, text);
    return seed;
}

// Same bytes as sz with only the type changed; %SystemRoot% and the like stay unexpanded in the
// data.
Seed expand_sz(std::u16string_view text) {
    Seed seed = sz(text);
    seed.type = reg_type::expand_sz;
    return seed;
}

Seed multi_sz(std::initializer_list<std::u16string_view> items) {
    Seed seed{reg_type::multi_sz, {}};
    for (const auto item : items) {
        append_text(seed.bytes, item);
    }
    seed.bytes.push_back(0);
    seed.bytes.push_back(0);
    return seed;
}

// Little-endian, lowest byte first: dword(10000), which is 0x2710, gives 10 27 00 00.
Seed dword(std::uint32_t number) {
    return {reg_type::dword,
            {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
             static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

// The bytes are taken by value and moved into the seed as given.
Seed binary(Bytes bytes) {
    return {reg_type::binary, std::move(bytes)};
}

// StartupApproved states as Explorer writes them: 12 bytes, the switch in the first one; a
// disabled entry carries the time it was switched off.
Seed approved_on(std::uint8_t first = 0x02) {
    // Only the first byte varies between enabled entries; the other eleven are always zero.
    return binary({first, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}
// A fixed byte pattern, so every seeded disabled entry carries the same time.
Seed approved_off() {
    return binary({0x03, 0, 0, 0, 0x60, 0x5F, 0x4E, 0x3D, 0x2C, 0x4B, 0xDA, 0x01});
}

// Creates each missing component on the way down and reuses existing ones, so two puts on one path
// add to the same key.
SimKey& key_at(SimKey& hive, std::u16string_view path) {
    SimKey* key = &hive;
    for (const auto component : path_components(path)) {
        auto child = key->subkey(component);
        key = child ? child.get() : key->add_subkey(component).get();
    }
    return *key;
}

// Values are set in list order; an empty list still creates the key, which is how a key that
// exists with no values is seeded.
void put(SimKey& hive, std::u16string_view path,
         std::initializer_list<std::pair<std::u16string_view, Seed>> values) {
    SimKey& key = key_at(hive, path);
    for (const auto& [name, seed] : values) {
        key.set_value(name, seed.type, seed.bytes);
    }
}

// The prefixes ending in a backslash take a key name appended to them; run and run32 are full
// paths used as they are.
constexpr std::u16string_view services = u"SYSTEM\\CurrentControlSet\\Services\\";
constexpr std::u16string_view interfaces =
    u"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
constexpr std::u16string_view run = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::u16string_view run32 = u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::u16string_view approved =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";

// Each service key gets the same five values; only the start and type DWORDs and the image path
// differ, with ErrorControl always 1 and ObjectName always LocalSystem.
void put_service(SimKey& hklm, std::u16string_view name, std::uint32_t start, std::uint32_t type,
                 std::u16string_view image_path) {
    put(hklm, std::u16string(services) + std::u16string(name),
        {{u"Start", dword(start)},
         {u"Type", dword(type)},
         {u"ErrorControl", dword(1)},
         {u"ImagePath", expand_sz(image_path)},
         {u"ObjectName", sz(u"LocalSystem")}});
}

// Every put here creates its path under the given root, so this hive's keys end up as a tree of
// SimKey children below it.
void seed_local_machine(SimKey& hklm) {
    put(hklm, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
        {{u"ProductName", sz(u"Windows 10 Pro")},
         {u"CurrentBuildNumber", sz(u"22631")},
         {u"CurrentBuild", sz(u"22631")},
         {u"DisplayVersion", sz(u"23H2")},
         {u"EditionID", sz(u"Professional")},
         {u"InstallationType", sz(u"Client")},
         {u"CurrentMajorVersionNumber", dword(10)},
         {u"CurrentMinorVersionNumber", dword(0)},
         {u"UBR", dword(4169)}});
    put(hklm, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile",
        {{u"NetworkThrottlingIndex", dword(10)}, {u"SystemResponsiveness", dword(20)}});
    put(hklm, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile\\Tasks\\Games",
        {{u"Affinity", dword(0)},
         {u"Background Only", sz(u"False")},
         {u"Clock Rate", dword(10000)},
         {u"GPU Priority", dword(8)},
         {u"Priority", dword(2)},
         {u"Scheduling Category", sz(u"Medium")},
         {u"SFIO Priority", sz(u"Normal")}});
    put(hklm, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\MsMpEng.exe",
        {{u"UseFilter", dword(1)}});
    // Present but empty, unlike paths never put at all, which stay absent.
    put(hklm, u"SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate", {});
    put(hklm, u"SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", {{u"HwSchMode", dword(1)}});
    put(hklm, u"SYSTEM\\CurrentControlSet\\Control\\Power\\PowerThrottling", {});

    put_service(hklm, u"DiagTrack", 2, 16, u"%SystemRoot%\\system32\\svchost.exe -k utcsvc -p");
    put_service(hklm, u"dmwappushservice", 3, 32, u"%SystemRoot%\\system32\\svchost.exe -k netsvcs -p");
    put_service(hklm, u"SysMain", 2, 32,
                u"%systemroot%\\system32\\svchost.exe -k LocalSystemNetworkRestricted -p");
    put_service(hklm, u"WSearch", 2, 16, u"%systemroot%\\system32\\SearchIndexer.exe /Embedding");
    put_service(hklm, u"XblAuthManager", 3, 32, u"%SystemRoot%\\system32\\svchost.exe -k netsvcs -p");
    put_service(hklm, u"XblGameSave", 3, 32, u"%SystemRoot%\\system32\\svchost.exe -k netsvcs -p");
    put_service(hklm, u"XboxNetApiSvc", 3, 32, u"%SystemRoot%\\system32\\svchost.exe -k netsvcs -p");
    put_service(hklm, u"Spooler", 2, 272, u"%SystemRoot%\\System32\\spoolsv.exe");

    put(hklm, u"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters",
        {{u"Hostname", sz(u"GAMING-PC")}, {u"Domain", sz(u"")}});
    // The wired adapter with a DHCP lease, a Wi-Fi adapter without one, a virtual switch's static 0.0.0.0.
    put(hklm, std::u16string(interfaces) + u"{6a3c0e1b-4d52-4f8e-9b7a-2c1d3e4f5a6b}",
        {{u"EnableDHCP", dword(1)},
         {u"DhcpIPAddress", sz(u"192.168.0.105")},
         {u"DhcpSubnetMask", sz(u"255.255.255.0")},
         {u"DhcpDefaultGateway", multi_sz({u"192.168.0.1"})},
         {u"DhcpServer", sz(u"192.168.0.1")},
         {u"Domain", sz(u"")},
         {u"NameServer", sz(u"")}});
    put(hklm, std::u16string(interfaces) + u"{9f1d2c3b-7a6e-4b5c-8d9e-0f1a2b3c4d5e}",
        {{u"EnableDHCP", dword(1)}, {u"Domain", sz(u"")}, {u"NameServer", sz(u"")}});
    put(hklm, std::u16string(interfaces) + u"{c4b3a291-5e6f-4a7b-9c8d-1e2f3a4b5c6d}",
        {{u"EnableDHCP", dword(0)},
         {u"IPAddress", multi_sz({u"0.0.0.0"})},
         {u"SubnetMask", multi_sz({u"0.0.0.0"})}});

    // Each name here has a value of the same name under StartupApproved\Run, so both lists stay in
    // step.
    put(hklm, run,
        {{u"SecurityHealth", expand_sz(u"%windir%\\system32\\SecurityHealthSystray.exe")},
         {u"RtkAudUService", sz(u"\"C:\\Windows\\System32\\DriverStore\\FileRepository\\realtekservice.inf_"
                                u"amd64_85cd4f5c2a3f1b2e\\"
                                u"RtkAudUService64.exe\" -background")}});
    put(hklm, std::u16string(approved) + u"Run",
        {{u"SecurityHealth", approved_on(0x06)}, {u"RtkAudUService", approved_on()}});
    put(hklm, run32,
        {{u"NvBackend", sz(u"\"C:\\Program Files (x86)\\NVIDIA Corporation\\Update Core\\NvBackend.exe\"")}});
    // The only 32-bit Run entry is seeded as switched off.
    put(hklm, std::u16string(approved) + u"Run32", {{u"NvBackend", approved_off()}});
}

// Values given as sz text, such as the mouse settings, are seeded as strings, not DWORDs.
void seed_current_user(SimKey& hkcu) {
    put(hkcu, u"Control Panel\\Mouse",
        {{u"MouseSpeed", sz(u"1")},
         {u"MouseThreshold1", sz(u"6")},
         {u"MouseThreshold2", sz(u"10")},
         {u"MouseSensitivity", sz(u"10")},
         {u"DoubleClickSpeed", sz(u"500")}});
    put(hkcu, u"System\\GameConfigStore",
        {{u"GameDVR_Enabled", dword(1)},
         {u"GameDVR_FSEBehaviorMode", dword(2)},
         {u"GameDVR_HonorUserFSEBehaviorMode", dword(0)},
         {u"GameDVR_DXGIHonorFSEWindowsCompatible", dword(0)},
         {u"GameDVR_EFSEFeatureFlags", dword(0)}});
    put(hkcu, u"Software\\Microsoft\\GameBar",
        {{u"UseNexusForGameBarEnabled", dword(0)}, {u"GamePanelStartupTipIndex", dword(3)}});
    put(hkcu, u"Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR",
        {{u"AppCaptureEnabled", dword(1)}, {u"HistoricalCaptureEnabled", dword(0)}});
    put(hkcu, u"Software\\Microsoft\\Windows\\CurrentVersion\\BackgroundAccessApplications",
        {{u"Migrated", dword(4)}});

    put(hkcu, run,
        {{u"Steam", sz(u"\"C:\\Program Files (x86)\\Steam\\steam.exe\" -silent")},
         {u"Discord",
          sz(u"C:\\Users\\Jogador\\AppData\\Local\\Discord\\Update.exe --processStart Discord.exe")},
         {u"OneDrive", sz(u"\"C:\\Program Files\\Microsoft OneDrive\\OneDrive.exe\" /background")},
         {u"EpicGamesLauncher", sz(u"\"C:\\Program Files (x86)\\Epic "
                                   u"Games\\Launcher\\Portal\\Binaries\\Win64\\EpicGamesLauncher.exe\" "
                                   u"-silent")}});
    // The last Run entry has no StartupApproved value, so an entry without one is also covered.
    put(hkcu, std::u16string(approved) + u"Run",
        {{u"Steam", approved_on()}, {u"Discord", approved_off()}, {u"OneDrive", approved_on()}});
}

} // namespace

// Only adds keys and values; load calls it on freshly created empty hives, so nothing from a file
// is merged with the seed.
void seed_typical_pc(SimKey& current_user, SimKey& local_machine) {
    seed_current_user(current_user);
    seed_local_machine(local_machine);
}

} // namespace velkora::platform::posix
