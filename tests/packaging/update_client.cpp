// The program's update step as the page's button drives it: check the endpoint, then download,
// verify and install the offered update in the passive mode. When the setup program has started, the
// updater ends this process with 0; any other ending prints why.
#include "updater/updater.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    using namespace velkora;
    if (argc != 4) {
        std::fprintf(stderr, "usage: update_client ENDPOINT PUBKEY_FILE CURRENT_VERSION\n");
        return 2;
    }
    std::ifstream key_file(argv[2], std::ios::binary);
    updater::Settings settings;
    settings.endpoints = {argv[1]};
    settings.pubkey.assign(std::istreambuf_iterator<char>(key_file), {});
    settings.current_version = argv[3];
    settings.installer_arguments =
        updater::installer_arguments_for("passive").value_or(std::vector<std::string>{});
    updater::Updater updater(std::move(settings));

    const auto checked = updater.check();
    if (!checked || !checked->is_object()) {
        std::fprintf(stderr, "check: %s\n", checked ? "no update" : checked.error().text.c_str());
        return 3;
    }
    const auto installed =
        updater.download_and_install((*checked)["rid"].get<std::uint64_t>(), [](const Json&) {});
    std::fprintf(stderr, "download_and_install: %s\n",
                 installed ? "returned" : installed.error().text.c_str());
    return 4;
}
