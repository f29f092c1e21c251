/*
 * Builds the table of cleanup targets and the path helpers their folder lists rely on. Each target
 * holds a function that produces its folders. A user folder comes from an environment variable
 * through env_dir and join_path. A machine folder is a relative piece below the Windows or
 * ProgramData root, converted to the system's separator. name_has_prefix lets a target keep only
 * the entries whose last path component, taken as UTF-8, begins with its prefix.
 */
#include "cleanup/cleanup_targets.hpp"

#include "base/utf.hpp"
#include "platform/environment.hpp"

namespace velkora::cleanup {
namespace {

// A piece written with backslashes, in the system's own form.
NativePath below_root(std::string_view piece) {
    // Each char is copied into the native character type; the pieces are ASCII table constants, so
    // widening keeps them intact.
    NativePath path(piece.begin(), piece.end());
    for (auto& c : path) {
        if (c == '\\') {
            c = platform::path_separator;
        }
    }
    return path;
}

NativePath native_from_utf16(const std::u16string& text) {
#ifdef _WIN32
    return text;
#else
    return utf16_to_utf8(text).value_or(std::string()); // always valid: it was read as UTF-8
#endif
}

bool is_separator(platform::PathChar c) {
#ifdef _WIN32
    return c == u'\\' || c == u'/';
#else
    return c == '/';
#endif
}

// Scans back to the last separator. A path ending in a separator gives an empty name: "a/b/" gives
// "" and "a/b" gives "b".
NativeName last_component(NativeName path) {
    std::size_t start = path.size();
    while (start > 0 && !is_separator(path[start - 1])) {
        --start;
    }
    return path.substr(start);
}

// The name as UTF-8; nullopt when it is not valid Unicode.
std::optional<std::string> utf8_name(NativeName name) {
#ifdef _WIN32
    return utf16_to_utf8(name);
#else
    // Outside Windows names are raw bytes, and they are kept only when they already form valid
    // UTF-8.
    return is_valid_utf8(name) ? std::optional<std::string>(name) : std::nullopt;
#endif
}

TargetFolder user(NativePath path) {
    return {std::move(path), FolderOwner::user};
}
TargetFolder in_windows(std::string_view piece) {
    return {below_root(piece), FolderOwner::machine, MachineRoot::windows};
}
TargetFolder in_program_data(std::string_view piece) {
    return {below_root(piece), FolderOwner::machine, MachineRoot::program_data};
}

std::vector<TargetFolder> temp_user() {
    return {user(env_dir("TEMP"))};
}
std::vector<TargetFolder> temp_windows() {
    return {in_windows("Temp")};
}
std::vector<TargetFolder> windows_update() {
    return {in_windows("SoftwareDistribution\\Download")};
}
std::vector<TargetFolder> dx_shader() {
    // When LOCALAPPDATA is unset, env_dir returns empty and join_path keeps it empty, so the
    // folder is an empty path rather than a relative one.
    return {user(join_path(env_dir("LOCALAPPDATA"), "D3DSCache"))};
}

std::vector<TargetFolder> nvidia_cache() {
    const NativePath local = env_dir("LOCALAPPDATA");
    return {user(join_path(local, "NVIDIA\\DXCache")), user(join_path(local, "NVIDIA\\GLCache")),
            in_program_data("NVIDIA Corporation\\NV_Cache")};
}

std::vector<TargetFolder> amd_cache() {
    const NativePath amd = join_path(env_dir("LOCALAPPDATA"), "AMD");
    return {user(join_path(amd, "DxCache")), user(join_path(amd, "DxcCache")),
            user(join_path(amd, "GLCache")), user(join_path(amd, "VkCache"))};
}

std::vector<TargetFolder> crash_logs() {
    return {user(join_path(env_dir("LOCALAPPDATA"), "CrashDumps")), in_windows("Minidump"),
            in_program_data("Microsoft\\Windows\\WER\\ReportArchive"),
            in_program_data("Microsoft\\Windows\\WER\\ReportQueue")};
}

std::vector<TargetFolder> thumbnails() {
    return {user(join_path(env_dir("LOCALAPPDATA"), "Microsoft\\Windows\\Explorer"))};
}
std::vector<TargetFolder> prefetch() {
    return {in_windows("Prefetch")};
}
// Returns no folders: the commands empty the recycle bin as a whole rather than walking it.
std::vector<TargetFolder> recycle_bin() {
    return {};
}

} // namespace

std::vector<CleanupTarget> cleanup_targets() {
    // The commands scan and clean in this order. Only thumbnails has a prefix, so its cleanup
    // touches only files named thumbcache_ lying directly in the Explorer folder.
    return {
        {"temp_user", "Arquivos temporários do usuário", "Pasta %TEMP%: sobras de instaladores e programas.",
         temp_user, std::nullopt, true},
        {"temp_windows", "Arquivos temporários do Windows", "Pasta C:\\Windows\\Temp.", temp_windows,
         std::nullopt, true},
        {"windows_update", "Cache do Windows Update", "Instaladores de atualizações já baixados e aplicados.",
         windows_update, std::nullopt, true},
        {"dx_shader", "Cache de shaders do DirectX",
         "O jogo recompila os shaders na próxima abertura (corrige stutter de cache corrompido).", dx_shader,
         std::nullopt, true},
        {"nvidia_cache", "Cache de shaders NVIDIA", "DXCache, GLCache e NV_Cache do driver NVIDIA.",
         nvidia_cache, std::nullopt, true},
        {"amd_cache", "Cache de shaders AMD", "DxCache, DxcCache, GLCache e VkCache do driver AMD.",
         amd_cache, std::nullopt, true},
        {"crash_logs", "Relatórios de erro e dumps",
         "Minidumps de tela azul, crash dumps de apps e relatórios do Windows Error Reporting.", crash_logs,
         std::nullopt, true},
        {"thumbnails", "Cache de miniaturas",
         "Miniaturas de imagens/vídeos do Explorer. São recriadas quando necessário.", thumbnails,
         "thumbcache_", false},
        {"prefetch", "Prefetch",
         "O Windows recria sozinho. A primeira abertura de alguns apps pode ficar mais lenta.", prefetch,
         std::nullopt, false},
        {"recycle_bin", "Lixeira", "Esvazia a Lixeira de todas as unidades. Não dá para desfazer.",
         recycle_bin, std::nullopt, false},
    };
}

NativePath env_dir(std::string_view variable) {
    auto value = platform::environment_variable(variable);
    // An unset variable gives an empty path, which join_path passes through unchanged.
    if (!value) {
        return {};
    }
    return native_from_utf16(*value);
}

NativePath join_path(NativePath base, std::string_view piece) {
    if (base.empty()) {
        return base;
    }
    std::size_t start = 0;
    // The loop runs once for each backslash-separated component, the last included, and the <=
    // lets an empty piece still add one separator. For example, a base of LOCALAPPDATA with
    // "NVIDIA\\DXCache" appends "NVIDIA" and then "DXCache", each after a separator.
    while (start <= piece.size()) {
        const std::size_t end = std::min(piece.find('\\', start), piece.size());
        // A separator is added only when the base does not already end with one, so "C:\\" plus
        // "X" gives "C:\\X".
        if (!is_separator(base.back())) {
            base += platform::path_separator;
        }
        base.append(piece.begin() + static_cast<std::ptrdiff_t>(start),
                    piece.begin() + static_cast<std::ptrdiff_t>(end));
        // After the last component end equals piece.size(), so start moves past the size and the
        // loop stops.
        start = end + 1;
    }
    return base;
}

bool name_has_prefix(NativeName path, Prefix prefix) {
    if (!prefix) {
        return true;
    }
    const NativeName name = last_component(path);
    // An empty last component, from a path ending in a separator, never matches when a prefix is
    // present, even an empty prefix.
    if (name.empty()) {
        return false;
    }
    const auto utf8 = utf8_name(name);
    // The comparison is on UTF-8 bytes, so the match is case-sensitive and a name that is not
    // valid Unicode never matches.
    return utf8 && utf8->starts_with(*prefix);
}

} // namespace velkora::cleanup
