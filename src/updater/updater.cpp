/*
 * Implements the updater's commands: it checks a remote manifest for a newer version, streams the
 * package into a private folder, verifies its minisign signature and starts its installer. check
 * fetches the manifest from the first endpoint that answers, compares versions and records the
 * chosen platform entry under a new rid. download and install look that entry up by rid, so a
 * check must have produced the rid first. The mutex guards the rid counter, the map of updates and
 * the cached folder; the download and the verification run outside it. A ScopeExit deletes the
 * package file on every failed step, and the file is kept only after verification.
 */
#include "updater/updater.hpp"

#include "updater/crypto.hpp"
#include "updater/minisign.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace velkora::updater {
namespace {

using platform::HttpError;

// Undoes a half-done step unless released (the package file of a failed download).
template <class F> class ScopeExit {
  public:
    explicit ScopeExit(F undo) : undo_(std::move(undo)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    // Runs the undo on every way out of the scope, early returns included, unless release() was
    // called first.
    ~ScopeExit() {
        if (armed_) {
            undo_();
        }
    }
    void release() { armed_ = false; }

  private:
    F undo_;
    bool armed_ = true;
};

// Aborted and Transfer fall through to the generic transfer message after the switch, which also
// quotes the detail.
std::string http_failure(std::string_view what, const HttpError& error) {
    const std::string prefix = "Falha ao baixar " + std::string(what) + ": ";
    switch (error.kind) {
    case HttpError::Kind::Connect:
        return prefix + "não foi possível conectar ao servidor (" + error.detail + ").";
    case HttpError::Kind::TimedOut:
        return prefix + "o servidor não respondeu a tempo (" + error.detail + ").";
    case HttpError::Kind::Status:
        return prefix + "o servidor respondeu com o status HTTP " + std::to_string(error.status) + ".";
    case HttpError::Kind::Aborted:
    case HttpError::Kind::Transfer:
        break;
    }
    return prefix + "a transferência falhou (" + error.detail + ").";
}

// When data is absent, as for "Finished", the "data" key is left out entirely rather than sent as
// null.
Json event(const char* name, std::optional<Json> data = std::nullopt) {
    Json message = Json::object();
    message["event"] = name;
    if (data) {
        message["data"] = std::move(*data);
    }
    return message;
}

// Files in the update folder that start with this prefix are treated as packages and are
// candidates for remove_earlier_packages.
constexpr std::string_view package_prefix = "velkora-update-";

// Each of the 16 random bytes becomes two lowercase hex digits, high nibble first, so the name
// gets 32 hex digits after the prefix; e.g. byte 0xA7 adds "a7".
std::string random_file_name() {
    std::array<std::uint8_t, 16> bytes{};
    random_bytes(bytes);
    std::string name(package_prefix);
    constexpr std::string_view hex = "0123456789abcdef";
    for (const std::uint8_t byte : bytes) {
        name += hex[byte >> 4];
        name += hex[byte & 0x0f];
    }
#ifdef _WIN32
    name += ".exe";
#endif
    return name;
}

// Reads the package back through the handle that stays held until its installer starts: what is
// checked is exactly what will run.
std::expected<void, std::string> verify_file(platform::HeldPackage& package, minisign::Verifier verifier) {
    // Feeds the file to the verifier in 64 KiB reads. A read of zero bytes means end of file, and
    // only then does finish() decide the signature.
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        const auto got = package.read(buffer);
        if (!got) {
            return std::unexpected("Não foi possível ler o pacote baixado para verificar a assinatura.");
        }
        if (*got == 0) {
            return verifier.finish();
        }
        verifier.update(std::span(buffer.data(), *got));
    }
}

// The manifest's text from the first endpoint that answers, read no further than its bound
// whatever the server would send.
std::expected<std::string, std::string> fetch_manifest(const std::vector<std::string>& endpoints,
                                                       const platform::HttpOptions& options) {
    // The handlers capture text and too_large by reference, and each endpoint attempt reuses them.
    // Any true too_large returns at once, so it never carries over into another attempt.
    std::string text;
    bool too_large = false;
    const platform::HttpHandlers handlers{.on_start =
                                              [&](std::optional<std::uint64_t> length) {
                                                  // A declared length above the bound stops the
                                                  // request before any body is read. An unknown length
                                                  // leaves the decision to the chunk handler.
                                                  too_large = length && *length > manifest_max_bytes;
                                                  return !too_large;
                                              },
                                          .on_chunk =
                                              [&](std::span<const std::uint8_t> chunk) {
                                                  // Compares against the room left rather than
                                                  // summing, and text never exceeds the bound, so the
                                                  // subtraction cannot wrap. E.g. with a bound of 1000
                                                  // and 900 bytes held, a 101-byte chunk is refused.
                                                  too_large = chunk.size() > manifest_max_bytes - text.size();
                                                  if (!too_large) {
                                                      text.append(chunk.begin(), chunk.end());
                                                  }
                                                  return !too_large;
                                              }};
    std::optional<HttpError> failure;
    for (const std::string& endpoint : endpoints) {
        // Clears the partial body of a failed endpoint so it never mixes into the next one's text.
        text.clear();
        const auto fetched = platform::http_get(endpoint, handlers, options);
        // An oversized manifest ends the search instead of moving on to the next endpoint.
        if (too_large) {
            return std::unexpected("O manifesto de atualização é inválido: " + manifest_too_large() + ".");
        }
        if (fetched) {
            return text;
        }
        failure = fetched.error();
    }
    // Only the last endpoint's error is reported. check refuses an empty endpoint list before
    // calling here, so the loop has run and failure holds a value.
    return std::unexpected(http_failure("o manifesto de atualização", *failure));
}

// A bound in the largest whole unit that states it exactly.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t mebibyte = 1024 * 1024;
    // E.g. 268435456 gives "256 MiB", 1000 gives "1000 bytes", and 0 gives "0 MiB".
    if (bytes % mebibyte == 0) {
        return std::to_string(bytes / mebibyte) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

// Packages of earlier runs, whose setup programs have run since: only files of the package's
// name, in a folder that only Administrators (Linux: this user) can change, and none that this run
// still holds.
void remove_earlier_packages(const std::filesystem::path& folder,
                             const std::vector<std::filesystem::path>& held) {
    // One error_code serves both the iteration and the type checks, and any error ends the
    // listing. A folder that cannot be read is therefore skipped, not reported.
    std::error_code failed;
    std::vector<std::filesystem::path> earlier;
    for (auto item = std::filesystem::directory_iterator(folder, failed);
         !failed && item != std::filesystem::directory_iterator(); item.increment(failed)) {
        const std::filesystem::path& path = item->path();
        // is_regular_file follows links, so the is_symlink test is what keeps links to files out.
        // Held paths are matched exactly as returned by held_packages.
        if (item->is_regular_file(failed) && !item->is_symlink(failed) &&
            path.filename().string().starts_with(package_prefix) &&
            std::ranges::find(held, path) == held.end()) {
            earlier.push_back(path);
        }
    }
    // Removal waits until the listing is complete, so the directory iterator never walks a folder
    // that is changing under it.
    for (const std::filesystem::path& path : earlier) {
        std::error_code ignored; // one that cannot go now goes before a later download
        std::filesystem::remove(path, ignored);
    }
}

} // namespace

// With the Nsis type on Windows this yields {"windows-x86_64-nsis", "windows-x86_64"}; every other
// case yields only the plain key.
std::vector<std::string> platforms_for(platform::InstallerType type) {
    std::vector<std::string> platforms;
    if (type == platform::InstallerType::Nsis) {
        platforms.push_back(std::string(this_platform) + "-nsis");
    }
    platforms.emplace_back(this_platform);
    return platforms;
}

std::string installer_start_failure(const platform::OsError& error) {
    // A declined elevation gets its own message, without the OS text.
    if (error.code == platform::elevation_declined) {
        return "O instalador da atualização não foi iniciado: a permissão de administrador foi recusada.";
    }
    return "Não foi possível iniciar o instalador da atualização: " + error.message();
}

// "passive" is the only known mode. Any other mode gives nullopt, which settings_from_section
// turns into a refusal.
std::optional<std::vector<std::string>> installer_arguments_for(std::string_view install_mode) {
    // The NSIS installer's passive switch: it shows its progress and asks nothing.
    if (install_mode == "passive") {
        return std::vector<std::string>{"/P"};
    }
    return std::nullopt;
}

std::expected<Settings, std::string> settings_from_section(const Json& section,
                                                           std::string_view app_version) {
    // Returns an unexpected value holding the full message, so each check below can return it
    // directly.
    const auto refuse = [](std::string detail) {
        return std::unexpected("A configuração do atualizador é inválida: " + std::move(detail) + ".");
    };
    if (!section.is_object()) {
        return refuse("a seção \"updater\" não é um objeto");
    }
    Settings settings;
    settings.current_version = std::string(app_version);
    const auto endpoints = section.find("endpoints");
    if (endpoints == section.end() || !endpoints->is_array() || endpoints->empty()) {
        return refuse("\"endpoints\" precisa ser uma lista de endereços");
    }
    // A single bad entry refuses the whole section; no endpoint is kept from a partly valid list.
    for (const Json& endpoint : *endpoints) {
        if (!endpoint.is_string() || !endpoint.get_ref<const std::string&>().starts_with("https://")) {
            return refuse("todo endereço de atualização precisa usar https, e " + to_json_text(endpoint) +
                          " não usa");
        }
        settings.endpoints.push_back(endpoint.get<std::string>());
    }
    const auto pubkey = section.find("pubkey");
    if (pubkey == section.end() || !pubkey->is_string() || pubkey->get_ref<const std::string&>().empty()) {
        return refuse("falta a chave pública \"pubkey\"");
    }
    settings.pubkey = pubkey->get<std::string>();
#ifdef _WIN32
    // Stays "passive" when "windows" or its "installMode" is absent or not of the right type. A
    // non-string installMode is not refused.
    std::string mode = "passive";
    if (const auto windows = section.find("windows"); windows != section.end() && windows->is_object()) {
        if (const auto found = windows->find("installMode"); found != windows->end() && found->is_string()) {
            mode = found->get<std::string>();
        }
    }
    auto arguments = installer_arguments_for(mode);
    if (!arguments) {
        return refuse("o modo de instalação \"" + mode + "\" é desconhecido");
    }
    settings.installer_arguments = std::move(*arguments);
#endif
    return settings;
}

Updater::Updater(Settings settings) : settings_(std::move(settings)) {}

// The mutex is held for the whole preparation, so concurrent first downloads prepare the folder
// only once. A failure is not cached and is tried again on the next call.
CommandResult<std::shared_ptr<const platform::UpdateFolder>> Updater::update_folder() {
    const std::lock_guard lock(mutex_);
    if (folder_) {
        return folder_;
    }
    std::filesystem::path folder = settings_.download_folder;
    if (folder.empty()) {
        auto fallback = platform::default_update_folder();
        if (!fallback) {
            return command_error("Não foi possível achar a pasta das atualizações: " +
                                 fallback.error().message());
        }
        folder = std::move(*fallback);
    }
    auto prepared = platform::prepare_private_folder(folder);
    if (!prepared) {
        return command_error("A pasta das atualizações " + folder.string() +
                             " não pode ser usada: " + prepared.error().message());
    }
    folder_ = std::make_shared<const platform::UpdateFolder>(std::move(*prepared));
    return folder_;
}

// Collects a snapshot of the held paths under the lock, so cleanup before a download never deletes
// a package of this run.
std::vector<std::filesystem::path> Updater::held_packages() {
    const std::lock_guard lock(mutex_);
    std::vector<std::filesystem::path> paths;
    for (const auto& [rid, update] : updates_) {
        if (update.package) {
            paths.push_back(update.package->path());
        }
    }
    return paths;
}

// Returns a copy so the caller works without the lock. The shared_ptr in the copy keeps its
// package alive even if a later download replaces it in the map.
std::optional<Updater::Update> Updater::find(std::uint64_t rid) {
    const std::lock_guard lock(mutex_);
    const auto found = updates_.find(rid);
    if (found == updates_.end()) {
        return std::nullopt;
    }
    return found->second;
}

CommandResult<Json> Updater::check() {
    // The current version is parsed before any request, so a bad version fails without touching
    // the network.
    const auto current = SemVer::parse(settings_.current_version);
    if (!current) {
        return command_error("A versão atual do Velkora \"" + settings_.current_version +
                             "\" não é uma versão semântica.");
    }
    if (settings_.endpoints.empty()) {
        return command_error("Nenhum servidor de atualização está configurado.");
    }
    platform::HttpOptions options = settings_.http;
    // Only the manifest request gets the overall time limit; the package download uses
    // settings_.http unchanged.
    options.total_timeout = settings_.manifest_total;
    const auto fetched = fetch_manifest(settings_.endpoints, options);
    if (!fetched) {
        return command_error(fetched.error());
    }

    auto manifest = parse_manifest(*fetched, settings_.platforms);
    if (!manifest) {
        return command_error("O manifesto de atualização é inválido: " + manifest.error() + ".");
    }
    // An equal or older version and a manifest without an entry for this platform both answer
    // null. Build parts are ignored, so "1.0.0+b" is not newer than "1.0.0".
    if (manifest->version <= *current || !manifest->entry) {
        return Json(nullptr);
    }

    std::uint64_t rid = 0;
    {
        const std::lock_guard lock(mutex_);
        // rids start at 1, and every check that finds an update takes a new one, even for the same
        // version. Earlier rids stay in the map.
        rid = next_rid_++;
        updates_.emplace(rid, Update{*manifest->entry, nullptr});
    }
    const auto text_or_null = [](const std::optional<std::string>& value) {
        return value ? Json(*value) : Json(nullptr);
    };
    Json description = Json::object();
    description["rid"] = rid;
    description["currentVersion"] = settings_.current_version;
    description["version"] = manifest->version_text;
    description["date"] = text_or_null(manifest->pub_date);
    description["body"] = text_or_null(manifest->notes);
    description["rawJson"] = std::move(manifest->raw);
    return description;
}

CommandResult<void> Updater::download(std::uint64_t rid, const ProgressSink& on_event) {
    const auto update = find(rid);
    if (!update) {
        return command_error("Nenhuma atualização tem o identificador " + std::to_string(rid) + ".");
    }
    // Key and signature are read before a byte is fetched: a package that cannot be checked is
    // never downloaded.
    const auto key = minisign::parse_public_key(settings_.pubkey);
    // The key, signature and verifier are all built before the folder is touched or a byte is
    // fetched.
    if (!key) {
        return command_error(key.error());
    }
    auto signature = minisign::parse_signature(update->entry.signature);
    if (!signature) {
        return command_error(signature.error());
    }
    auto verifier = minisign::Verifier::create(*key, std::move(*signature));
    if (!verifier) {
        return command_error(verifier.error());
    }

    const auto prepared = update_folder();
    if (!prepared) {
        return std::unexpected(prepared.error());
    }
    const std::filesystem::path& folder = (*prepared)->path();
    // Cleanup runs before the new file is created and skips every path that an Update of this run
    // still holds.
    remove_earlier_packages(folder, held_packages());
    const std::filesystem::path path = folder / random_file_name();
    auto created = platform::PackageFile::create(path);
    if (!created) {
        return command_error("Não foi possível criar o arquivo da atualização: " + created.error().message());
    }
    // The writer and the reader live in optionals so that both the undo and the success path can
    // drop them at the right moment.
    std::optional<platform::PackageFile> file(std::move(*created));
    std::optional<platform::HeldPackage> held;
    ScopeExit remove_package([&] {
        file.reset(); // Windows deletes no file that is still open
        held.reset();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    });

    std::optional<platform::OsError> write_failure;
    bool too_large = false;
    std::uint64_t received = 0;
    const auto fetched = platform::http_get(update->entry.url,
                                            {.on_start =
                                                 [&](std::optional<std::uint64_t> length) {
                                                     // A declared length above package_max stops the
                                                     // transfer before "Started" is sent.
                                                     too_large = length && *length > settings_.package_max;
                                                     if (too_large) {
                                                         return false;
                                                     }
                                                     Json data = Json::object();
                                                     if (length) {
                                                         data["contentLength"] = *length;
                                                     }
                                                     on_event(event("Started", std::move(data)));
                                                     return true;
                                                 },
                                             .on_chunk =
                                                 [&](std::span<const std::uint8_t> chunk) {
                                                     // Uses the same room-left test as the manifest:
                                                     // received never exceeds package_max, so the
                                                     // subtraction cannot wrap.
                                                     too_large =
                                                         chunk.size() > settings_.package_max - received;
                                                     if (too_large) {
                                                         return false;
                                                     }
                                                     received += chunk.size();
                                                     if (auto written = file->write(chunk); !written) {
                                                         write_failure = written.error();
                                                         return false;
                                                     }
                                                     Json data = Json::object();
                                                     data["chunkLength"] = chunk.size();
                                                     on_event(event("Progress", std::move(data)));
                                                     return true;
                                                 }},
                                            settings_.http);
    // Checked before fetched: when a handler stops the transfer, the page gets the size or write
    // message instead of the HTTP one.
    if (too_large) {
        return command_error("O pacote de atualização é inválido: o pacote passa de " +
                             size_text(settings_.package_max) + ".");
    }
    if (write_failure) {
        return command_error("Não foi possível gravar a atualização: " + write_failure->message());
    }
    if (!fetched) {
        return command_error(http_failure("o pacote de atualização", fetched.error()));
    }
    // finish() turns the written file into a held handle. file is reset right after, so only that
    // handle remains.
    auto finished = file->finish();
    file.reset();
    if (!finished) {
        return command_error("Não foi possível gravar a atualização: " + finished.error().message());
    }
    held.emplace(std::move(*finished));
    // "Finished" is sent before verification, so a bad signature still returns an error after this
    // event.
    on_event(event("Finished"));

    if (auto verified = verify_file(*held, std::move(*verifier)); !verified) {
        return command_error(verified.error());
    }
    if (const auto executable = platform::make_executable(path); !executable) {
        return command_error("Não foi possível preparar o instalador: " + executable.error().message());
    }
    // The package moves into shared ownership. release() disarms the deletion, so from here a
    // return keeps the file.
    auto package = std::make_shared<platform::HeldPackage>(std::move(*held));
    held.reset();
    remove_package.release();

    std::shared_ptr<platform::HeldPackage> replaced;
    {
        const std::lock_guard lock(mutex_);
        // at() finds the rid because find succeeded above and no method here erases entries. A
        // second download for the same rid swaps out the earlier package.
        replaced = std::exchange(updates_.at(rid).package, std::move(package));
    }
    // The old handle is dropped before its file is removed, since an open file may not be
    // deletable.
    if (replaced) {
        const std::filesystem::path old = replaced->path();
        replaced.reset();
        std::error_code ignored;
        std::filesystem::remove(old, ignored);
    }
    return {};
}

CommandResult<void> Updater::install(std::uint64_t rid) {
    const auto update = find(rid);
    if (!update) {
        return command_error("Nenhuma atualização tem o identificador " + std::to_string(rid) + ".");
    }
    // install never downloads; a rid from check needs a successful download first.
    if (!update->package) {
        return command_error("A atualização " + std::to_string(rid) + " ainda não foi baixada.");
    }
    if (const auto started = platform::start_installer(*update->package, settings_.installer_arguments);
        !started) {
        return command_error(installer_start_failure(started.error()));
    }
    // A configured callback replaces the process exit, and install then returns success.
    if (settings_.after_installer_started) {
        settings_.after_installer_started();
        return {};
    }
    // _Exit ends the process without running destructors or atexit handlers.
    std::_Exit(0); // the installer replaces this program: nothing of it may keep running
}

CommandResult<void> Updater::download_and_install(std::uint64_t rid, const ProgressSink& on_event) {
    // Download errors are returned unchanged, and install runs only after a verified download.
    if (auto downloaded = download(rid, on_event); !downloaded) {
        return downloaded;
    }
    return install(rid);
}

} // namespace velkora::updater
