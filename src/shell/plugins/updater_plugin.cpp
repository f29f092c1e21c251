#include "shell/plugins/plugins.hpp"

#include <array>

namespace velkora::shell {
namespace {

constexpr std::array<std::string_view, 4> updater_commands{"check", "download", "install",
                                                           "download_and_install"};

// Registered and configured; its commands answer an error until the updater's core is wired in.
class UpdaterPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "updater"; }
    std::span<const std::string_view> commands() const override { return updater_commands; }

    void setup(const PluginSetup& setup) override { settings_ = setup.settings; }

    void handle(PluginCall call) override {
        call.resolve(app::reject_with_text("o atualizador não está disponível nesta versão"));
    }

  private:
    Json settings_; // endpoints, pubkey, windows.installMode
};

} // namespace

std::unique_ptr<Plugin> make_updater_plugin() {
    return std::make_unique<UpdaterPlugin>();
}

} // namespace velkora::shell
