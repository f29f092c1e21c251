#include "fixture_page.hpp"
#include "shell/app_context.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/start_app.hpp"

#include <gtest/gtest.h>
#include <thread>
#ifdef __linux__
#include <pthread.h>
#endif

namespace velkora::shell {
namespace {

TEST(AppContext, CarriesTheProgramsIdentityAndPackageInformation) {
    const AppContext context = build_app_context(fixture_page_files());
    EXPECT_EQ(context.config.product_name, "Velkora");
    EXPECT_EQ(context.config.version, "0.2.0");
    EXPECT_EQ(context.config.identifier, "com.velkora.app");
    EXPECT_EQ(context.config.page_folder, "../dist");
    EXPECT_EQ(context.config.dev_url, "http://localhost:1420/");
    EXPECT_FALSE(context.config.content_security_policy.has_value());
    EXPECT_EQ(context.package.name, "Velkora");
    EXPECT_EQ(context.package.version, (SemVer{0, 2, 0}));
    EXPECT_EQ(context.package.authors, "");
    EXPECT_EQ(context.package.description, "Velkora - otimizador de Windows para jogos");
    EXPECT_EQ(context.package.short_name, "velkora");
    EXPECT_EQ(context.permissions.granted_commands().size(), 98u);
    EXPECT_EQ(context.pages.files.data(), fixture_page_files().files.data()) << "the table handed in";
}

TEST(AppContext, HasOneCentredWindowOfTheConfiguredSize) {
    const AppContext context = build_app_context(fixture_page_files());
    ASSERT_EQ(context.config.windows.size(), 1u);
    const WindowConfig& window = context.config.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Velkora");
    EXPECT_EQ(window.width, 1180);
    EXPECT_EQ(window.height, 760);
    EXPECT_EQ(window.min_width, 980);
    EXPECT_EQ(window.min_height, 640);
    EXPECT_FALSE(window.max_width || window.max_height);
    EXPECT_TRUE(window.center && window.create && window.visible && window.focus && window.decorations);
    EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
    EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent || window.always_on_top);
    EXPECT_FALSE(window.skip_taskbar || window.zoom_hotkeys_enabled || window.javascript_disabled);
    EXPECT_FALSE(window.incognito || window.use_https_scheme);
    EXPECT_TRUE(window.drag_drop_enabled);
}

TEST(AppContext, GivesTheUpdaterItsSectionOnly) {
    const Json& plugins = build_app_context(fixture_page_files()).config.plugins;
    EXPECT_FALSE(plugins.contains("process") || plugins.contains("opener"));
    const Json& updater = plugins.at("updater");
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    const std::string endpoint = updater.at("endpoints").at(0).get<std::string>();
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/updates/latest.json")) << endpoint;
    EXPECT_TRUE(updater.at("pubkey").is_string());
    EXPECT_EQ(to_json_text(updater.at("windows")), R"({"installMode":"passive"})");
}

TEST(AppContext, IsTheSameOnEveryBuild) {
    const AppContext first = build_app_context(fixture_page_files());
    const AppContext second = build_app_context(fixture_page_files());
    EXPECT_EQ(to_json_text(first.config.plugins), to_json_text(second.config.plugins));
    EXPECT_EQ(first.permissions.granted_commands(), second.permissions.granted_commands());
}

TEST(ParseVersion, ReadsThreeNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<SemVer> version;
    } cases[] = {
        {"0.2.0", SemVer{0, 2, 0}}, {"10.20.30", SemVer{10, 20, 30}}, {"0.2", std::nullopt},
        {"0.2.0.0", std::nullopt},  {"0.2.0-beta", std::nullopt},     {"a.b.c", std::nullopt},
        {"", std::nullopt},         {"0..0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_version(c.text), c.version);
    }
}

#ifdef __linux__
std::size_t startup_stack = 0;

AppContext measuring_stack(PageTable pages) {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &startup_stack);
    pthread_attr_destroy(&attributes);
    return build_app_context(pages);
}

TEST(StartupThread, BuildsTheContextWithAnEightMebibyteStack) {
    const AppContext context = build_context_on_startup_thread(fixture_page_files(), measuring_stack);
    EXPECT_GE(startup_stack, 8u * 1024 * 1024);
    EXPECT_EQ(context.config.product_name, "Velkora");
}
#endif

AppContext faulting_build(PageTable) {
    throw std::runtime_error("the data is broken");
}

TEST(StartupThreadDeathTest, AFaultWhileBuildingEndsTheProcessWith101) {
    EXPECT_EXIT(build_context_on_startup_thread(fixture_page_files(), faulting_build),
                ::testing::ExitedWithCode(101),
                "thread 'app-context' failed at .*\nthe data is broken\n"
                "the generated application context failed during its creation");
}

[[noreturn]] void escaping_fault() {
    install_fault_report();
    std::thread([] { throw std::runtime_error("a fault nobody caught"); }).join();
    std::abort();
}

TEST(FaultReportDeathTest, AFaultThatEscapesAThreadEndsTheProcessWith101) {
    EXPECT_EXIT(escaping_fault(), ::testing::ExitedWithCode(101), "failed at .*\na fault nobody caught");
}

TEST(ProcessPluginDeathTest, ExitEndsTheProcessWithTheCodeGiven) {
    auto plugin = make_process_plugin();
    EXPECT_EXIT(plugin->handle(PluginCall{"exit", Json{{"code", 7}}, {}, [](app::Reply) {}, {}}),
                ::testing::ExitedWithCode(7), "");
}

} // namespace
} // namespace velkora::shell
