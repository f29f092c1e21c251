/*
 * Tests the backup store from save to load. save_backup writes a BackupMap as JSON whose bytes
 * must match golden files. parse_backup_text accepts or refuses a text as a whole. load_backup
 * reports what it found (Missing, Read or Unreadable) along with the entries. backup_path picks
 * the file from the system known folder, APPDATA, XDG_STATE_HOME or HOME. With a BackupSandbox in
 * scope, the tests expect backup_path, load_backup and save_backup to use sandbox.file(). The
 * failure tests check that a save refused midway leaves the old file under its name and no
 * temporary file beside it. The last fixture drives the platform file helpers directly with
 * FolderPlace::Shared.
 */
#include "platform/backup_files.hpp"
#include "tweaks/backup_json.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks_test_support.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <tuple>

#ifdef _WIN32
#include "platform/win32/windows.hpp"
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velkora::tweaks {
namespace {

using namespace std::string_literals;

using testing::BackupSandbox;
using testing::read_file;

// Builds an entry whose previous value is raw type 4 with four bytes, the given byte first and
// three zeros after it; low_byte 1 gives {1, 0, 0, 0}.
RegBackup dword_backup(Hive hive, std::string path, std::string name, std::uint8_t low_byte) {
    return RegBackup{hive, std::move(path), std::move(name), RawVal{4, {low_byte, 0, 0, 0}}};
}

// The name of a golden file, resolved through testing::golden_path, paired with the map whose save
// must produce exactly those bytes.
struct GoldenCase {
    const char* file;
    BackupMap map;
};

// The cases cover an empty map, a registry record with no entries, an entry with an empty byte
// list, an entry with no previous value (nullopt), a power plan, and non-ASCII letters, quotes, a
// slash, a tab and control bytes in a path and name, so the writer's escaping is pinned byte for
// byte.
std::vector<GoldenCase> golden_cases() {
    return {
        {"empty_map.json", {}},
        {"registry_entries.json",
         {{"empty_registry", Registry{}},
          {"game_mode",
           Registry{
               {dword_backup(Hive::Hkcu, R"(Software\Microsoft\GameBar)", "AutoGameModeEnabled", 1),
                RegBackup{Hive::Hkcu, R"(Software\Microsoft\GameBar)", "AllowAutoGameMode", RawVal{3, {}}},
                RegBackup{Hive::Hklm, R"(SOFTWARE\Policies\Microsoft\Windows\GameDVR)", "AllowGameDVR",
                          std::nullopt}}}}}},
        {"power_plan.json",
         {{"power_plan",
           PowerPlan{"381b4222-f694-41f0-9685-ff5bb260df2e", "0f7a8e8e-1b1d-4c3e-9a2b-5d6e7f8a9b0c", true}}}},
        {"non_ascii_path.json",
         {{"mouse_accel_off",
           Registry{{RegBackup{Hive::Hkcu, R"(Control Panel\Configurações\Ação)",
                               "Velocidade \"máxima\"/ñ\t\x01\x1f", RawVal{1, {48, 0, 0, 0}}}}}}}},
    };
}

TEST(BackupStore, SavesEachMapAsItsGoldenFileByteForByteAndLoadsItBack) {
    for (const GoldenCase& golden : golden_cases()) {
        SCOPED_TRACE(golden.file);
        // A fresh sandbox for each case, so no file from an earlier case is there to be replaced.
        BackupSandbox sandbox;
        const auto expected = read_file(testing::golden_path(golden.file));
        ASSERT_TRUE(expected);

        // Missing is what a load in a new sandbox would report, so the save creates the file
        // rather than replacing one.
        ASSERT_TRUE(save_backup(golden.map, BackupFound::Missing));
        EXPECT_EQ(sandbox.file_bytes(), expected);
        // The round trip must give back the same map, not only the same bytes.
        EXPECT_EQ(load_backup().entries, golden.map);
    }
}

// Each row is one way a file breaks the reading rules; every one of them makes the whole file load empty.
TEST(BackupStore, RefusesEveryMalformedFileAsAWhole) {
    const std::string reg = R"({"hive":"Hkcu","path":"P","name":"N","prev":null})";
    // Wraps one entry's text in a Registry record under the id "t", so each row differs from a
    // valid file only in the part its name gives.
    const auto registry = [](const std::string& entry) {
        return R"({"t":{"kind":"Registry","entries":[)" + entry + "]}}";
    };
    // Fills only the prev member of an otherwise complete entry, so the row tests just the shape
    // of prev.
    const auto with_prev = [&](const std::string& prev) {
        return registry(R"({"hive":"Hkcu","path":"P","name":"N","prev":)" + prev + "}");
    };
    // Leaves prev out on purpose: a missing prev reads as null, so only the hive can make these
    // rows fail.
    const auto with_hive = [&](const std::string& hive) {
        return registry(R"({"hive":)" + hive + R"(,"path":"P","name":"N"})");
    };
    // Wraps the members that follow kind in a PowerPlan record under the id "p".
    const auto plan = [](const std::string& members) {
        return R"({"p":{"kind":"PowerPlan",)" + members + "}}";
    };
    // The outer object and the record object count as two levels, so 126 arrays make 128 levels;
    // the accepted case below uses 125 arrays for 127.
    const std::string nested_128 = std::string(126, '[') + std::string(126, ']');

    // "one bad record of several" drops the first five characters, {"t":, of the registry text,
    // which leaves the record object and the closing brace of the outer object. "an earlier
    // duplicate that is bad" shows that a later valid copy of the same id does not excuse an
    // earlier bad one.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"an empty file", ""},
        {"only whitespace", " \t\r\n"},
        {"a byte-order mark", "\xEF\xBB\xBF{}"},
        {"another byte before the value", "x{}"},
        {"a form feed before the value", "\f{}"},
        {"a top-level array", "[]"},
        {"a top-level string", R"("{}")"},
        {"a top-level null", "null"},
        {"trailing data", "{} x"},
        {"a second value", "{}{}"},
        {"a NUL byte after the value", "{}\0{\"t\":1}"s},
        {"a NUL byte alone after the value", "{}\0"s},
        {"a NUL byte inside a string", "{\"t\0\":{\"kind\":\"Registry\",\"entries\":[]}}"s},
        {"a comment", "{/* c */}"},
        {"a trailing comma", R"({"t":{"kind":"Registry","entries":[],}})"},
        {"single quotes", "{'t':{'kind':'Registry','entries':[]}}"},
        {"an invalid escape", R"({"\q":{"kind":"Registry","entries":[]}})"},
        {"an unpaired surrogate escape", R"({"\ud800":{"kind":"Registry","entries":[]}})"},
        {"invalid UTF-8 inside a string", "{\"\xff\":{\"kind\":\"Registry\",\"entries\":[]}}"},
        {"a record that is not an object", R"({"t":"Registry"})"},
        {"no kind", R"({"t":{"entries":[]}})"},
        {"kind twice", R"({"t":{"kind":"Registry","kind":"Registry","entries":[]}})"},
        {"kind in other letter case", R"({"t":{"kind":"registry","entries":[]}})"},
        {"an unknown kind", R"({"t":{"kind":"Startup","entries":[]}})"},
        {"kind not a string", R"({"t":{"kind":1,"entries":[]}})"},
        {"no entries", R"({"t":{"kind":"Registry"}})"},
        {"entries twice", R"({"t":{"kind":"Registry","entries":[],"entries":[]}})"},
        {"entries null", R"({"t":{"kind":"Registry","entries":null}})"},
        {"entries an object", R"({"t":{"kind":"Registry","entries":{}}})"},
        {"no previous", plan(R"("created":"c","owned":true)")},
        {"no created", plan(R"("previous":"p","owned":true)")},
        {"no owned", plan(R"("previous":"p","created":"c")")},
        {"owned as a string", plan(R"("previous":"p","created":"c","owned":"true")")},
        {"owned as a number", plan(R"("previous":"p","created":"c","owned":1)")},
        {"previous null", plan(R"("previous":null,"created":"c","owned":true)")},
        {"created twice", plan(R"("previous":"p","created":"c","created":"c","owned":true)")},
        {"no hive", registry(R"({"path":"P","name":"N"})")},
        {"hive in capitals", with_hive(R"("HKCU")")},
        {"hive in lower case", with_hive(R"("hkcu")")},
        {"hive a number", with_hive("0")},
        {"hive an object with a value", with_hive(R"({"Hkcu":1})")},
        {"hive an object with two members", with_hive(R"({"Hkcu":null,"Hklm":null})")},
        {"hive an object with an unknown name", with_hive(R"({"Hkxx":null})")},
        {"hive an empty object", with_hive("{}")},
        {"hive an array", with_hive(R"(["Hkcu"])")},
        {"no path", registry(R"({"hive":"Hkcu","name":"N"})")},
        {"path null", registry(R"({"hive":"Hkcu","path":null,"name":"N"})")},
        {"no name", registry(R"({"hive":"Hkcu","path":"P"})")},
        {"name twice", registry(R"({"hive":"Hkcu","path":"P","name":"N","name":"N"})")},
        {"prev twice", registry(R"({"hive":"Hkcu","path":"P","name":"N","prev":null,"prev":null})")},
        {"prev a string", with_prev(R"("x")")},
        {"prev an empty array", with_prev("[]")},
        {"no vtype", with_prev(R"({"bytes":[]})")},
        {"no bytes", with_prev(R"({"vtype":4})")},
        {"vtype negative", with_prev(R"({"vtype":-1,"bytes":[]})")},
        {"vtype minus zero", with_prev(R"({"vtype":-0,"bytes":[]})")},
        {"vtype with a fraction", with_prev(R"({"vtype":4.0,"bytes":[]})")},
        {"vtype with an exponent", with_prev(R"({"vtype":4e0,"bytes":[]})")},
        {"vtype above 32 bits", with_prev(R"({"vtype":4294967296,"bytes":[]})")},
        {"vtype as a string", with_prev(R"({"vtype":"4","bytes":[]})")},
        {"a byte of 256", with_prev(R"({"vtype":3,"bytes":[256]})")},
        {"a byte of -1", with_prev(R"({"vtype":3,"bytes":[-1]})")},
        {"a byte written 1.0", with_prev(R"({"vtype":3,"bytes":[1.0]})")},
        {"a byte as a string", with_prev(R"({"vtype":3,"bytes":["1"]})")},
        {"bytes null", with_prev(R"({"vtype":3,"bytes":null})")},
        {"a record array too short", R"({"t":["Registry"]})"},
        {"a record array too long", R"({"t":["Registry",[],1]})"},
        {"an entry array of three", registry(R"(["Hkcu","P","N"])")},
        {"one bad record of several", R"({"a":{"kind":"Registry","entries":[]},"b":)" +
                                          registry(R"({"hive":"Hkcu","name":"N"})").substr(5)},
        {"an earlier duplicate that is bad", R"({"t":{"kind":"Nope"},"t":{"kind":"Registry","entries":[]}})"},
        {"nesting 128 deep", R"({"t":{"kind":"Registry","entries":[],"x":)" + nested_128 + "}}"},
    };
    for (const auto& [why, text] : cases) {
        SCOPED_TRACE(why);
        // nullopt for the whole text: no row may yield a map holding just the records that did
        // parse.
        EXPECT_EQ(parse_backup_text(text), std::nullopt) << text;
    }
}

// Forms the reader takes although save_backup never writes them: blanks between tokens, kind after
// entries, unknown members (some repeated), a missing prev, records and entries as arrays, a hive
// as a one-member object, and ids the catalogue lacks.
TEST(BackupStore, AcceptsTheFormsTheWriterNeverProduces) {
    // The expected entry shared by several rows: hive Hklm, path P, name N, no previous value.
    const RegBackup p_n{Hive::Hklm, "P", "N", std::nullopt};
    // 125 arrays plus the two enclosing objects make 127 levels, one below the depth that is
    // refused.
    const std::string nested_127 = std::string(125, '[') + std::string(125, ']');
    // In the array form a record is its kind followed by its fields in order, and an entry is
    // hive, path, name and prev; prev is vtype then bytes, where 4294967295 is the largest vtype
    // that fits in 32 bits.
    const std::vector<std::tuple<const char*, std::string, BackupMap>> cases{
        {"whitespace around and between tokens",
         " \t\r\n{ \"t\" :\n{\"kind\":\"Registry\",\"entries\":[ ]} }\r\n",
         {{"t", Registry{}}}},
        {"kind last", R"({"t":{"entries":[],"kind":"Registry"}})", {{"t", Registry{}}}},
        {"unknown members, the other variant's among them, even twice",
         R"({"t":{"owned":"x","kind":"Registry","owned":1,"entries":[{"hive":"Hklm","path":"P","name":"N","z":[{}]}]}})",
         {{"t", Registry{{p_n}}}}},
        {"prev missing reads as null",
         R"({"t":{"kind":"Registry","entries":[{"hive":"Hklm","path":"P","name":"N"}]}})",
         {{"t", Registry{{p_n}}}}},
        {"records as arrays",
         R"({"t":["Registry",[["Hklm","P","N",null],["Hkcu","Q","M",[4294967295,[255]]]]],"p":["PowerPlan","a","b",true]})",
         {{"t", Registry{{p_n, RegBackup{Hive::Hkcu, "Q", "M", RawVal{4294967295u, {255}}}}}},
          {"p", PowerPlan{"a", "b", true}}}},
        {"a hive as a one-member object",
         R"({"t":{"kind":"Registry","entries":[{"hive":{"Hklm":null},"path":"P","name":"N"},{"hive":{"Hklm":{}},"path":"P","name":"N"}]}})",
         {{"t", Registry{{p_n, p_n}}}}},
        {"an id the catalogue does not know",
         R"({"não_existe":{"kind":"Registry","entries":[]}})",
         {{"não_existe", Registry{}}}},
        {"nesting 127 deep",
         R"({"t":{"kind":"Registry","entries":[],"x":)" + nested_127 + "}}",
         {{"t", Registry{}}}},
    };
    for (const auto& [why, text, expected] : cases) {
        SCOPED_TRACE(why);
        // The whole parsed map is compared, so anything the reader invents or drops shows.
        EXPECT_EQ(parse_backup_text(text), expected) << text;
    }
}

TEST(BackupStore, LoadsAMissingOrBrokenFileAsEmptyAndLeavesItAlone) {
    BackupSandbox sandbox;
    // A load with no folder must not create one; only a save makes folders.
    EXPECT_TRUE(load_backup().entries.empty());
    EXPECT_FALSE(std::filesystem::exists(sandbox.folder())) << "loading creates nothing";

    const std::string broken = R"({"t":{"kind":"Registry","entries":[{"hive":"Hkcu","name":"N"}]}})";
    sandbox.write(broken);
    // A file that does not parse loads as empty, and its bytes are left exactly as they were, so
    // it is the save after the load that decides what becomes of them.
    EXPECT_TRUE(load_backup().entries.empty());
    EXPECT_EQ(sandbox.file_bytes(), broken);
}

// What a load found decides what the save after it does, so each kind of file must be told apart.
TEST(BackupStore, ALoadSaysWhetherTheFileWasMissingReadOrUnreadable) {
    // plant prepares the sandbox before the load; found and entries are what that load must
    // report.
    struct Case {
        const char* what;
        std::function<void(const BackupSandbox&)> plant;
        BackupFound found;
        BackupMap entries;
    };
    // An empty or blank file counts as Read with no entries, though parse_backup_text refuses the
    // same text, so the load sets such files apart before parsing; a byte-order mark before {}
    // holds something and is Unreadable.
    const std::vector<Case> cases{
        {"no folder", [](const BackupSandbox&) {}, BackupFound::Missing, {}},
        {"a folder without the file",
         [](const BackupSandbox& sandbox) { std::filesystem::create_directories(sandbox.folder()); },
         BackupFound::Missing,
         {}},
        {"a valid file",
         [](const BackupSandbox& sandbox) { sandbox.write(R"({"t":{"kind":"Registry","entries":[]}})"); },
         BackupFound::Read,
         {{"t", Registry{}}}},
        {"an empty file: nothing in it to lose",
         [](const BackupSandbox& sandbox) { sandbox.write(""); },
         BackupFound::Read,
         {}},
        {"only blanks: nothing in it to lose",
         [](const BackupSandbox& sandbox) { sandbox.write(" \t\r\n"); },
         BackupFound::Read,
         {}},
        {"a file that breaks a reading rule",
         [](const BackupSandbox& sandbox) { sandbox.write("{\"t\":"); },
         BackupFound::Unreadable,
         {}},
        {"a byte-order mark before an empty object",
         [](const BackupSandbox& sandbox) { sandbox.write("\xEF\xBB\xBF{}"); },
         BackupFound::Unreadable,
         {}},
        {"a folder where the file should be",
         [](const BackupSandbox& sandbox) { std::filesystem::create_directories(sandbox.file()); },
         BackupFound::Unreadable,
         {}},
#ifndef _WIN32
        {"a FIFO where the file should be: not waited for",
         [](const BackupSandbox& sandbox) {
             // The folder must exist before mkfifo can make the FIFO at the file's place; the load
             // must report it without blocking on the open.
             std::filesystem::create_directories(sandbox.folder());
             ::mkfifo(sandbox.file().c_str(), 0600);
         },
         BackupFound::Unreadable,
         {}},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh sandbox per case, so what one plant leaves never reaches the next case.
        BackupSandbox sandbox;
        c.plant(sandbox);
        const LoadedBackup loaded = load_backup();
        EXPECT_EQ(loaded.found, c.found);
        EXPECT_EQ(loaded.entries, c.entries);
    }
}

TEST(BackupStore, DropsUnknownMembersAtTheNextSave) {
    BackupSandbox sandbox;
    // The member "extra" is not one the reader knows, so it is read past, and nothing of it
    // reaches the map.
    sandbox.write(R"({"t":{"kind":"Registry","extra":[1,2],"entries":[]}})");
    const LoadedBackup loaded = load_backup();
    ASSERT_EQ(loaded.found, BackupFound::Read);
    // Passing Read, the found value of the load, lets the save replace the file in place.
    ASSERT_TRUE(save_backup(loaded.entries, loaded.found));
    // The expected bytes also pin the writer's layout: two-space indents and no newline after the
    // last brace.
    EXPECT_EQ(sandbox.file_bytes(),
              "{\n  \"t\": {\n    \"kind\": \"Registry\",\n    \"entries\": []\n  }\n}");
}

// Once the map is emptied the file stays, holding just {}, rather than being removed or written
// with the indented layout.
TEST(BackupStore, TheFileHoldsExactlyTwoBracesOnceTheLastEntryIsGone) {
    BackupSandbox sandbox;
    ASSERT_TRUE(save_backup({{"t", Registry{}}}, BackupFound::Missing));
    ASSERT_TRUE(save_backup({}, BackupFound::Read));
    EXPECT_EQ(sandbox.file_bytes(), "{}");
}

#ifndef _WIN32
// The temporary folder is emptied at every boot, which would leave every tweak applied with no backup.
TEST(BackupStore, LiesUnderAppDataOrElseInTheUsersStateFolderNeverInTheTemporaryFolder) {
    // TMPDIR points at a scratch folder of its own, so any write into the temporary folder shows
    // at the check after the loop.
    testing::ScratchFolder temp, state, home;
    testing::ScopedNativeEnvironment tmpdir("TMPDIR", temp.path().native());
    testing::ScopedNativeEnvironment home_env("HOME", home.path().native());
    {
        SCOPED_TRACE("APPDATA set: the Windows layout");
        BackupSandbox sandbox;
        // Compared after lexically_normal, so the two paths may differ in separators or dots and
        // still match.
        EXPECT_EQ(backup_path().lexically_normal(), sandbox.file().lexically_normal());
    }
    // Where XDG_STATE_HOME is usable the file is velkora/backup.json under it; otherwise it is
    // .local/state/velkora/backup.json under HOME.
    const auto state_file = state.path() / "velkora" / "backup.json";
    const auto home_file = home.path() / ".local" / "state" / "velkora" / "backup.json";
    // An empty or relative folder would follow the current folder: started elsewhere, the program would
    // find no record of what it changed. Such a value counts as unset.
    const std::vector<std::tuple<const char*, std::optional<std::string>, std::optional<std::string>,
                                 std::filesystem::path>>
        cases{
            {"XDG_STATE_HOME set", std::nullopt, state.path().native(), state_file},
            {"XDG_STATE_HOME unset", std::nullopt, std::nullopt, home_file},
            {"XDG_STATE_HOME relative: ignored", std::nullopt, std::string("relative/state"), home_file},
            {"XDG_STATE_HOME empty: ignored", std::nullopt, std::string(), home_file},
            {"APPDATA empty: ignored", std::string(), state.path().native(), state_file},
            {"APPDATA relative: ignored", std::string("Roaming"), state.path().native(), state_file},
            {"APPDATA relative with a dot: ignored", std::string("./Roaming"), std::nullopt, home_file},
        };
    // APPDATA and XDG_STATE_HOME are set or cleared for each row; an empty or relative APPDATA
    // falls through to the XDG rule, and an empty or relative XDG_STATE_HOME falls through to
    // HOME.
    for (const auto& [what, appdata_value, state_home, expected] : cases) {
        SCOPED_TRACE(what);
        testing::ScopedNativeEnvironment appdata("APPDATA", appdata_value);
        testing::ScopedNativeEnvironment xdg("XDG_STATE_HOME", state_home);
        EXPECT_EQ(backup_path(), expected);
        // The save must create every missing folder at the expected place, and the load right
        // after must find a readable file there.
        ASSERT_TRUE(save_backup({}, BackupFound::Missing));
        EXPECT_EQ(read_file(expected), "{}");
        EXPECT_EQ(load_backup().found, BackupFound::Read);
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "nothing in the temporary folder";
}
#endif

// Where the system gives no known folder, APPDATA names the folder only as an absolute path.
TEST(BackupStore, AnEmptyOrRelativeAppDataCountsAsUnset) {
#ifdef _WIN32
    // The relative forms include C:Roaming, which has a drive but no root, and \Roaming, which has
    // a root but no drive; neither counts as absolute.
    const testing::NativeText absolute = L"C:\\Users\\u\\AppData\\Roaming";
    const std::vector<testing::NativeText> relative{L"", L"Roaming", L"C:Roaming", L"\\Roaming",
                                                    L".\\Roaming"};
#else
    const testing::NativeText absolute = "/home/u/.config";
    // ~/Roaming counts as relative because nothing expands the tilde.
    const std::vector<testing::NativeText> relative{"", "Roaming", "./Roaming", "~/Roaming"};
#endif
    for (const testing::NativeText& value : relative) {
        SCOPED_TRACE(std::filesystem::path(value).string());
        testing::ScopedNativeEnvironment appdata(VELKORA_NATIVE_TEXT("APPDATA"), value);
        // Each of these values makes appdata_folder give nothing, as if APPDATA were unset.
        EXPECT_EQ(platform::appdata_folder(), std::nullopt);
    }
    testing::ScopedNativeEnvironment appdata(VELKORA_NATIVE_TEXT("APPDATA"), absolute);
    EXPECT_EQ(platform::appdata_folder(), std::filesystem::path(absolute));
}

#ifdef _WIN32
// The known folder is the system's answer; APPDATA is the user's to set, and counts only where the system
// has none to give.
TEST(BackupStore, LiesUnderTheRoamingAppDataKnownFolderWhateverAppDataSays) {
    BackupSandbox sandbox;
    testing::ScratchFolder elsewhere;
    // APPDATA points at another folder, yet the path must stay at the sandbox's known folder, and
    // nothing may be written where APPDATA points.
    testing::ScopedNativeEnvironment appdata(L"APPDATA", elsewhere.path().native());
    EXPECT_EQ(backup_path().lexically_normal(), sandbox.file().lexically_normal());
    ASSERT_TRUE(save_backup({}, BackupFound::Missing));
    EXPECT_EQ(sandbox.file_bytes(), "{}");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}
#endif

TEST(BackupStore, AFileWhereTheFolderShouldBeFailsEverySaveWithTheSystemTextAlone) {
    BackupSandbox sandbox;
    // A regular file where the backup folder should be makes creating the folder fail before any
    // write.
    testing::write_file(sandbox.folder(), "not a folder");
    const auto saved = save_backup({{"t", Registry{}}}, BackupFound::Missing);
    ASSERT_FALSE(saved);
    // A failure to create the folder carries the system text with its os error number alone,
    // without the Portuguese prefix that a failed write carries.
    EXPECT_TRUE(saved.error().text.ends_with(")")) << saved.error().text;
    EXPECT_NE(saved.error().text.find(" (os error "), std::string::npos) << saved.error().text;
    EXPECT_FALSE(saved.error().text.starts_with("Não foi possível")) << saved.error().text;
    EXPECT_TRUE(load_backup().entries.empty());
}

TEST(BackupStore, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    BackupSandbox sandbox;
    // A single entry of raw type 4 with the bytes {1, 0, 0, 0}, saved first so that there is an
    // old file to keep.
    const BackupMap before{{"t", Registry{{RegBackup{Hive::Hkcu, "P", "N", RawVal{4, {1, 0, 0, 0}}}}}}};
    ASSERT_TRUE(save_backup(before, BackupFound::Missing));
    const auto old_bytes = sandbox.file_bytes();

    BackupMap after = before;
    // 200 more entries, each with a 100-character path and 50 bytes, give a text far past 4096
    // bytes, so the limited write below cannot finish.
    for (int i = 0; i < 200; ++i) {
        after.emplace("id" + std::to_string(i),
                      Registry{{RegBackup{Hive::Hklm, std::string(100, 'p'), "N",
                                          RawVal{3, std::vector<std::uint8_t>(50, 7)}}}});
    }
#ifdef _WIN32
    // The replace step refused: another program holds the file open without sharing its deletion.
    const HANDLE holder = CreateFileW(sandbox.file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The handle shares reading but not deletion, so the step that puts the new file in place is
    // refused.
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const auto saved = save_backup(after, BackupFound::Read);
    CloseHandle(holder);
#else
    // The temporary file written only in part, as on a full disk: writes beyond 4 KiB fail.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit is lowered; the hard limit is left as it was, so the old limit can be
    // set back.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto saved = save_backup(after, BackupFound::Read);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
#endif
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text.starts_with("Não foi possível salvar o backup: ")) << saved.error().text;
    // The old bytes are still under the file's name and still load as the old map.
    EXPECT_EQ(sandbox.file_bytes(), old_bytes);
    EXPECT_EQ(load_backup().entries, before);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(sandbox.folder())) {
        ++files;
    }
    // A count of one means that the partial temporary file was removed after the failure.
    EXPECT_EQ(files, 1u) << "the temporary file is removed";

    // With the limit restored or the handle closed, the same map saves, so the failure left
    // nothing behind that blocks a later save.
    ASSERT_TRUE(save_backup(after, BackupFound::Read));
    EXPECT_EQ(load_backup().entries, after);
}

// A crash between writing the temporary file and moving it into place leaves that file behind.
TEST(BackupStore, ATemporaryFileLeftByACrashDisturbsNeitherLoadNorTheNextSave) {
    BackupSandbox sandbox;
    const BackupMap before{{"t", Registry{}}};
    const BackupMap after{{"t", PowerPlan{"a", "b", true}}};
    ASSERT_TRUE(save_backup(before, BackupFound::Missing));
#ifdef _WIN32
    const auto temporary =
        sandbox.folder() / ("backup.json." + std::to_string(GetCurrentProcessId()) + ".tmp");
#else
    // The name the save uses for its temporary file in this process: hidden on POSIX, plain on
    // Windows, both carrying the process id.
    const auto temporary = sandbox.folder() / (".backup.json." + std::to_string(::getpid()) + ".tmp");
#endif
    const std::string new_text = backup_text(after);
    // A half-written and a wholly written temporary file are both ignored by the load; only
    // backup.json counts.
    for (const std::size_t written : {new_text.size() / 2, new_text.size()}) {
        SCOPED_TRACE(written == new_text.size() ? "written whole, not moved" : "written in part");
        testing::write_file(temporary, std::string_view(new_text).substr(0, written));
        EXPECT_EQ(load_backup().entries, before);
    }
    // The leftover file has the name this process's save writes to, so the save overwrites it and
    // moves it into place, and none is left over.
    ASSERT_TRUE(save_backup(after, BackupFound::Read));
    EXPECT_EQ(sandbox.file_bytes(), new_text);
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

#ifndef _WIN32
// A folder of ours in a place every user shares (the Windows build's last resort: on Linux the backup
// never lies there) is made private, and one a link or someone else's is refused.
class SharedTempFolder : public ::testing::Test {
  protected:
    testing::ScratchFolder temp;
    // The folder lies inside a scratch folder that stands for the shared place.
    std::filesystem::path folder = temp.path() / "Velkora";

    // Creates the folder, then writes {} through replace_file; it gives an empty string on
    // success, otherwise the error's message.
    std::string save() const {
        auto created = platform::create_folders(folder, platform::FolderPlace::Shared);
        if (!created) {
            return created.error().message();
        }
        auto replaced = platform::replace_file(folder, "backup.json", "{}", platform::FolderPlace::Shared,
                                               platform::OldFile::Replace);
        return replaced ? std::string() : replaced.error().message();
    }
    // An empty string means the read succeeded; otherwise it holds the error's message.
    std::string load() const {
        auto read = platform::read_whole_file(folder, "backup.json", platform::FolderPlace::Shared);
        return read ? std::string() : read.error().message();
    }
};

TEST_F(SharedTempFolder, IsCreatedPrivateToTheUser) {
    ASSERT_EQ(save(), "");
    struct stat status {};
    // lstat, so a link in the folder's place is reported as itself rather than followed.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    // Only the permission bits are compared: read, write and search for the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(load(), "");
}

TEST_F(SharedTempFolder, ThatIsALinkLeadsNowhere) {
    testing::ScratchFolder elsewhere;
    // The folder's name is a link to another folder that holds a valid backup, which neither the
    // load nor the save may reach.
    std::filesystem::create_directory_symlink(elsewhere.path(), folder);
    testing::write_file(elsewhere.path() / "backup.json", R"({"t":{"kind":"Registry","entries":[]}})");
    EXPECT_NE(load(), "");
    EXPECT_EQ(save(), "Access is denied. (os error 5)");
    // The file behind the link keeps its bytes: the refused save wrote nothing through the link.
    EXPECT_EQ(read_file(elsewhere.path() / "backup.json"), R"({"t":{"kind":"Registry","entries":[]}})");
}

TEST_F(SharedTempFolder, ThatBelongsToSomeoneElseLeadsNowhere) {
    // Changing a folder's owner to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    std::filesystem::create_directory(folder);
    testing::write_file(folder / "backup.json", R"({"t":{"kind":"Registry","entries":[]}})");
    // The folder and the file inside it are both given to another user's id, so each is refused on
    // ownership and not on its mode.
    ASSERT_EQ(::chown(folder.c_str(), 12345, 12345), 0);
    ASSERT_EQ(::chown((folder / "backup.json").c_str(), 12345, 12345), 0);
    EXPECT_EQ(load(), "Access is denied. (os error 5)");
    EXPECT_EQ(save(), "Access is denied. (os error 5)");
}
#endif

} // namespace
} // namespace velkora::tweaks
