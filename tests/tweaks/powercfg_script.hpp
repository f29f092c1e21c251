#pragma once

// What the tests of the power plan tell the powercfg helper and read back from it.

#include "base/json.hpp"
#include "helpers/test_support.hpp"
#include "tweaks/power_scheme.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace velkora::tweaks::testing {

// powercfg's answer naming one scheme, as /getactivescheme and -duplicatescheme print it.
inline velkora::testing::Answer scheme_line(std::string_view guid) {
    return velkora::testing::Answer{"Power Scheme GUID: " + std::string(guid) + "  (Esquema)\r\n", "", 0};
}

// Each call the helper recorded, its arguments joined by single spaces.
inline std::vector<std::string> calls_of(const velkora::testing::HelperScript& script) {
    std::vector<std::string> joined;
    for (const auto& call : script.calls()) {
        std::string line;
        for (const std::string& arg : call.args) {
            line += (line.empty() ? "" : " ") + arg;
        }
        joined.push_back(line);
    }
    return joined;
}

} // namespace velkora::tweaks::testing

namespace velkora::tweaks::testing {

inline constexpr std::string_view user_plan_name = "Meu plano";

// powercfg's schemes, kept between calls by the helper (its "state" directive): Windows' own, Ultimate
// Performance's base hidden, and whatever a test adds.
class PowercfgState {
  public:
    explicit PowercfgState(std::string_view active = "381b4222-f694-41f0-9685-ff5bb260df2e")
        : file_(folder_.path() / "schemes.json") {
        Json state{{"active", std::string(active)}, {"schemes", Json::array()}, {"calls", 0}};
        for (const auto& [guid, name, hidden] :
             {std::tuple{"381b4222-f694-41f0-9685-ff5bb260df2e", "Equilibrado", false},
              std::tuple{"8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", "Alto desempenho", false},
              std::tuple{"a1841308-3541-4fab-bc81-f71556f20b4a", "Economia de energia", false},
              std::tuple{"e9a42b02-d5df-448d-aa00-03f14749eb61", "Desempenho Máximo", true}}) {
            state["schemes"].push_back(
                Json{{"guid", guid}, {"name", name}, {"description", ""}, {"hidden", hidden}});
        }
        write(state);
    }

    // The script lines that play powercfg over this state, killing its caller at call `kill_at` (counted
    // from the state's start) `when` ("before" or "after" its change) if given.
    std::string lines(long long kill_at = 0, std::string_view when = "before") const {
        std::string text = "state " + velkora::testing::script_path(file_) + "\n";
        if (kill_at > 0) {
            text += "kill-caller " + std::to_string(kill_at) + " " + std::string(when) + "\n";
        }
        return text;
    }

    // A scheme of the user's own, as one made in the Control Panel.
    void add_user_scheme(std::string_view guid) {
        Json state = read();
        state["schemes"].push_back(
            Json{{"guid", std::string(guid)}, {"name", std::string(user_plan_name)}, {"description", ""}});
        write(state);
    }
    // A scheme as an older version of the program left it: a copy with Ultimate Performance's own name.
    void add_unnamed_copy(std::string_view guid) {
        Json state = read();
        state["schemes"].push_back(
            Json{{"guid", std::string(guid)}, {"name", "Desempenho Máximo"}, {"description", ""}});
        write(state);
    }
    void set_active(std::string_view guid) {
        Json state = read();
        state["active"] = std::string(guid);
        write(state);
    }

    std::string active() const { return read()["active"].get<std::string>(); }
    long long calls() const { return read()["calls"].get<long long>(); }
    // Every scheme that is neither Windows' own nor the user's.
    std::vector<std::string> copies() const {
        std::vector<std::string> found;
        const Json state = read();
        for (const Json& scheme : state["schemes"]) {
            const std::string guid = scheme["guid"].get<std::string>();
            if (!is_windows_scheme(guid) && scheme["name"].get<std::string>() != user_plan_name) {
                found.push_back(guid);
            }
        }
        return found;
    }
    std::vector<std::string> guids() const {
        std::vector<std::string> found;
        const Json state = read();
        for (const Json& scheme : state["schemes"]) {
            found.push_back(scheme["guid"].get<std::string>());
        }
        return found;
    }
    std::string name_of(std::string_view guid) const {
        const Json state = read();
        for (const Json& scheme : state["schemes"]) {
            if (scheme["guid"].get<std::string>() == guid) {
                return scheme["name"].get<std::string>();
            }
        }
        return {};
    }

  private:
    Json read() const {
        std::ifstream in(file_, std::ios::binary);
        return Json::parse(in);
    }
    void write(const Json& state) const {
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << state.dump(1);
    }

    velkora::testing::TempFolder folder_;
    std::filesystem::path file_;
};

} // namespace velkora::tweaks::testing
