/*
 * Defines the fixed list of tweaks and, for each one, the function that builds the registry values
 * it sets. Most builders here return constant lists made with dword_change and sz_change. The
 * service tweaks and nagle_off use change_builders, which reads the registry, so each of those
 * entries also carries a revertible_values function that names every value without reading
 * anything. Every call to catalogue() builds a fresh vector, and the batches apply tweaks in its
 * order. power_plan has no builder, and the jogos entries are the per-game ones that level batches
 * skip.
 */
#include "tweaks/catalogue.hpp"

#include "tweaks/change_builders.hpp"
#include "tweaks/revert_scope.hpp"

namespace velkora::tweaks {
namespace {

// Key paths used by more than one builder. Raw string literals keep each backslash single, as
// RegChange's backslash-separated path expects.
constexpr std::string_view game_bar = R"(Software\Microsoft\GameBar)";
constexpr std::string_view game_config_store = R"(System\GameConfigStore)";
constexpr std::string_view system_profile =
    R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile)";
// Spelled out in full rather than built from system_profile, because every RegChange path runs
// from the hive's root.
constexpr std::string_view games_task =
    R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile\Tasks\Games)";
constexpr std::string_view mouse = R"(Control Panel\Mouse)";

// A constant list that reads nothing, so the entry leaves revertible_values null and a revert
// falls back on this same list.
std::vector<RegChange> game_mode_changes() {
    return {dword_change(Hive::Hkcu, game_bar, "AutoGameModeEnabled", 1),
            dword_change(Hive::Hkcu, game_bar, "AllowAutoGameMode", 1)};
}

// Mixes hives: two per-user values and one machine-wide policy value, each carrying its own Hive
// in the RegChange.
std::vector<RegChange> game_dvr_off_changes() {
    return {dword_change(Hive::Hkcu, game_config_store, "GameDVR_Enabled", 0),
            dword_change(Hive::Hkcu, R"(Software\Microsoft\Windows\CurrentVersion\GameDVR)",
                         "AppCaptureEnabled", 0),
            dword_change(Hive::Hklm, R"(SOFTWARE\Policies\Microsoft\Windows\GameDVR)", "AllowGameDVR", 0)};
}

std::vector<RegChange> hags_on_changes() {
    return {dword_change(Hive::Hklm, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)", "HwSchMode", 2)};
}

// Mixes value kinds under two keys: three REG_DWORD numbers, then two REG_SZ strings.
std::vector<RegChange> mmcss_games_changes() {
    return {dword_change(Hive::Hklm, system_profile, "SystemResponsiveness", 10),
            dword_change(Hive::Hklm, games_task, "GPU Priority", 8),
            dword_change(Hive::Hklm, games_task, "Priority", 6),
            sz_change(Hive::Hklm, games_task, "Scheduling Category", "High"),
            sz_change(Hive::Hklm, games_task, "SFIO Priority", "High")};
}

std::vector<RegChange> background_apps_off_changes() {
    return {dword_change(Hive::Hkcu,
                         R"(Software\Microsoft\Windows\CurrentVersion\BackgroundAccessApplications)",
                         "GlobalUserDisabled", 1)};
}

std::vector<RegChange> power_throttling_off_changes() {
    return {dword_change(Hive::Hklm, R"(SYSTEM\CurrentControlSet\Control\Power\PowerThrottling)",
                         "PowerThrottlingOff", 1)};
}

// All three are written as REG_SZ text rather than numbers; changing them to dword_change would
// change the registry type, not just the value.
std::vector<RegChange> mouse_accel_off_changes() {
    return {sz_change(Hive::Hkcu, mouse, "MouseSpeed", "0"),
            sz_change(Hive::Hkcu, mouse, "MouseThreshold1", "0"),
            sz_change(Hive::Hkcu, mouse, "MouseThreshold2", "0")};
}

std::vector<RegChange> fso_off_changes() {
    return {dword_change(Hive::Hkcu, game_config_store, "GameDVR_FSEBehaviorMode", 2),
            dword_change(Hive::Hkcu, game_config_store, "GameDVR_FSEBehavior", 2),
            dword_change(Hive::Hkcu, game_config_store, "GameDVR_HonorUserFSEBehaviorMode", 1),
            dword_change(Hive::Hkcu, game_config_store, "GameDVR_DXGIHonorFSEWindowsCompatible", 1)};
}

// The number is the largest a uint32_t holds, so it is stored unchanged in the Dword.
std::vector<RegChange> network_throttling_off_changes() {
    return {dword_change(Hive::Hklm, system_profile, "NetworkThrottlingIndex", 0xFFFFFFFF)};
}

// One function, so that telemetry_off's builder and its revertible values put the very same policy
// value first.
RegChange allow_telemetry_change() {
    return dword_change(Hive::Hklm, R"(SOFTWARE\Policies\Microsoft\Windows\DataCollection)", "AllowTelemetry",
                        0);
}

// The policy value goes in front of the service values. Even when service_changes finds neither
// service and returns nothing, the list still has one entry, so telemetry_off always counts as
// applying.
std::vector<RegChange> with_telemetry_change(std::vector<RegChange> services) {
    services.insert(services.begin(), allow_telemetry_change());
    return services;
}

std::vector<RegChange> telemetry_off_changes() {
    return with_telemetry_change(service_changes({"DiagTrack", "dmwappushservice"}));
}

// service_changes keeps only services whose key opens for reading. On a PC where SysMain's key
// does not open, the list is empty and apply_level_outcomes skips the tweak.
std::vector<RegChange> sysmain_off_changes() {
    return service_changes({"SysMain"});
}
std::vector<RegChange> search_index_off_changes() {
    return service_changes({"WSearch"});
}
std::vector<RegChange> xbox_services_off_changes() {
    return service_changes({"XblAuthManager", "XblGameSave", "XboxNetApiSvc"});
}
std::vector<RegChange> print_spooler_off_changes() {
    return service_changes({"Spooler"});
}

// What the reverts of the tweaks whose lists read the registry may write back.
std::vector<RegChange> telemetry_off_values(const std::vector<std::string>&) {
    return with_telemetry_change(service_start_values({"DiagTrack", "dmwappushservice"}));
}
std::vector<RegChange> sysmain_off_values(const std::vector<std::string>&) {
    return service_start_values({"SysMain"});
}
std::vector<RegChange> search_index_off_values(const std::vector<std::string>&) {
    return service_start_values({"WSearch"});
}
std::vector<RegChange> xbox_services_off_values(const std::vector<std::string>&) {
    return service_start_values({"XblAuthManager", "XblGameSave", "XboxNetApiSvc"});
}
std::vector<RegChange> print_spooler_off_values(const std::vector<std::string>&) {
    return service_start_values({"Spooler"});
}

// Each per-game builder yields one value under that executable's key and reads nothing, so their
// entries leave revertible_values null.
std::vector<RegChange> cs2_priority_changes() {
    return ifeo_priority_change("cs2.exe");
}
std::vector<RegChange> valorant_priority_changes() {
    return ifeo_priority_change("VALORANT-Win64-Shipping.exe");
}
std::vector<RegChange> fortnite_priority_changes() {
    return ifeo_priority_change("FortniteClient-Win64-Shipping.exe");
}

} // namespace

// The views are copied into owned strings, so callers may pass literals or temporaries.
RegChange dword_change(Hive hive, std::string_view path, std::string_view name, std::uint32_t number) {
    return RegChange{hive, std::string(path), std::string(name), Dword{number}};
}

RegChange sz_change(Hive hive, std::string_view path, std::string_view name, std::string_view text) {
    return RegChange{hive, std::string(path), std::string(name), Sz{std::string(text)}};
}

// Entries use positional aggregate initialization. Where the last field is omitted,
// revertible_values stays null. It is set only on nagle_off and the five service tweaks, whose
// builders read the registry.
std::vector<Tweak> catalogue() {
    using enum Level;
    // power_plan comes first with a null builder. apply_level_outcomes applies it without the
    // empty-list check, and ids_to_revert treats it as in effect only after an Unreadable load.
    return {
        {power_plan_id, "Plano de energia Desempenho Máximo",
         "Ativa o plano Ultimate Performance (ou Alto Desempenho), sem economia de energia na CPU.",
         category::fps, nullptr, Leve, false},
        {"game_mode", "Modo de Jogo do Windows",
         "Prioriza o jogo aberto e evita instalações do Windows Update durante a partida.", category::fps,
         game_mode_changes, Leve, false},
        {"game_dvr_off", "Desativar gravação em segundo plano (Game DVR)",
         "Desliga a captura constante da Xbox Game Bar, que consome GPU e disco.", category::fps,
         game_dvr_off_changes, Leve, false},
        {"hags_on", "Agendamento de GPU acelerado por hardware",
         "Deixa a placa de vídeo gerenciar a própria memória, reduzindo latência (GPUs GTX 10xx / RX 5000 ou "
         "mais "
         "novas).",
         category::fps, hags_on_changes, Medio, true},
        {"mmcss_games", "Prioridade máxima para jogos (MMCSS)",
         "Reserva menos CPU para tarefas de fundo e dá prioridade alta de GPU/CPU/disco aos jogos.",
         category::fps, mmcss_games_changes, Medio, true},
        {"background_apps_off", "Bloquear apps em segundo plano",
         "Impede apps da Microsoft Store de rodarem escondidos consumindo CPU e RAM.", category::fps,
         background_apps_off_changes, Medio, false},
        {"power_throttling_off", "Desativar Power Throttling",
         "Impede o Windows de reduzir a frequência da CPU para processos em segundo plano. Aumenta consumo "
         "em "
         "notebooks.",
         category::fps, power_throttling_off_changes, Extremo, true},
        {"mouse_accel_off", "Desativar aceleração do mouse",
         "Remove o 'Aumentar precisão do ponteiro' para a mira responder 1:1 ao movimento.",
         category::latencia, mouse_accel_off_changes, Leve, true},
        {"fso_off", "Desativar otimizações de tela cheia",
         "Força tela cheia exclusiva de verdade, reduzindo input lag em jogos DirectX.", category::latencia,
         fso_off_changes, Medio, false},
        {"network_throttling_off", "Desativar limitação de rede",
         "Remove o limite que o Windows aplica ao tráfego de rede enquanto há mídia tocando.",
         category::latencia, network_throttling_off_changes, Medio, true},
        {"nagle_off", "Desativar algoritmo de Nagle",
         "Envia pacotes TCP imediatamente em vez de agrupá-los. Pode reduzir ping em alguns jogos.",
         category::latencia, nagle_changes, Extremo, true, nagle_values_under},
        {"telemetry_off", "Desativar telemetria",
         "Desliga a coleta de dados de diagnóstico da Microsoft (serviços DiagTrack e WAP Push).",
         category::privacidade, telemetry_off_changes, Medio, true, telemetry_off_values},
        {"sysmain_off", "Desativar SysMain (Superfetch)",
         "Para de pré-carregar apps na RAM e de usar o disco em segundo plano. Em HDD, apps podem abrir mais "
         "devagar.",
         category::servicos, sysmain_off_changes, Extremo, true, sysmain_off_values},
        {"search_index_off", "Desativar indexação de pesquisa",
         "Para o Windows Search de indexar arquivos. A busca do menu Iniciar fica mais lenta.",
         category::servicos, search_index_off_changes, Extremo, true, search_index_off_values},
        {"xbox_services_off", "Desativar serviços Xbox",
         "Desliga autenticação e saves na nuvem do Xbox. Não use se joga pelo app Xbox / Game Pass.",
         category::servicos, xbox_services_off_changes, Extremo, true, xbox_services_off_values},
        {"print_spooler_off", "Desativar spooler de impressão",
         "Libera recursos se você não usa impressora. Impressoras param de funcionar.", category::servicos,
         print_spooler_off_changes, Extremo, true, print_spooler_off_values},
        {"cs2_priority", "CS2: prioridade alta de CPU",
         "O Windows sempre abrirá o cs2.exe com prioridade Alta.", category::jogos, cs2_priority_changes,
         Leve, false},
        {"valorant_priority", "Valorant: prioridade alta de CPU",
         "Prioridade Alta para o processo do jogo. Não toca em arquivos do jogo nem no Vanguard.",
         category::jogos, valorant_priority_changes, Leve, false},
        {"fortnite_priority", "Fortnite: prioridade alta de CPU",
         "Prioridade Alta para o FortniteClient-Win64-Shipping.exe.", category::jogos,
         fortnite_priority_changes, Leve, false},
    };
}

} // namespace velkora::tweaks
