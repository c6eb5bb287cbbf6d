/*
 * Checks how the server's configuration is created, loaded, refused and saved, and how paired
 * phones are kept in it. The tests work on real files in temporary folders and mostly compare
 * whole file contents, so both the JSON layout and the rule about when a file may be written are
 * pinned. Broken files run through one parameterized test that expects a two-part error chain and
 * an unchanged file. On systems other than Windows a fixture points XDG_CONFIG_HOME at a temporary
 * folder, so the default location and the move from the older folder can be tried without touching
 * the user's own files.
 */
#include "base/text.hpp"
#include "pairing/config.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#if !defined(_WIN32)
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace corvane {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testing_support::TempDir;

// Serves both as input and as expected output, so it must match byte for byte what save writes:
// two-space indent, escaped quotes, é as plain UTF-8 and no newline at the end.
const char* two_devices = R"({
  "server_id": "0b6c1f0e-7c4f-4f5e-9a43-2c1d5e6f7a8b",
  "name": "Desk \"PC\" é",
  "port": 2000,
  "trusted": [
    {
      "device_id": "phone-1",
      "name": "Anna's iPhone",
      "token_hash": "aaaa",
      "added_unix": 1700000000
    },
    {
      "device_id": "phone-2",
      "name": "Pixel",
      "token_hash": "bbbb",
      "added_unix": 18446744073709551615
    }
  ]
})";

TEST(ConfigTest, FreshConfigIsCreatedInExactFormInMissingFolders) {
    TempDir dir;
    auto path = dir / "a/b/config.json";
    auto config = Config::load_or_create(path).value();
    // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(std::regex_match(config.server_id,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(config.port, 1978);
    EXPECT_TRUE(config.trusted.empty());
    // The name's derivation from the host name: FreshNameIsTheHostNameWithoutLocalSuffixes.

    std::string expected = "{\n  \"server_id\": \"" + config.server_id + "\",\n  \"name\": \"" + config.name +
                           "\",\n  \"port\": 1978,\n  \"trusted\": []\n}";
    EXPECT_EQ(dir.read(path), expected);
    // No temporary file may stay beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(dir / "a/b/config.json.tmp"));
}

TEST(ConfigTest, LoadAndSaveRoundTripExactly) {
    TempDir dir;
    dir.write(dir / "config.json", two_devices);
    auto config = Config::load_or_create(dir / "config.json").value();
    EXPECT_EQ(config.name, "Desk \"PC\" é");
    EXPECT_EQ(config.port, 2000);
    ASSERT_EQ(config.trusted.size(), 2u);
    // This is 2^64 - 1, the largest u64. A detour through a double or a signed 64-bit integer
    // would change it, and the comparison of the saved file below would fail too.
    EXPECT_EQ(config.trusted[1].added_unix, 18446744073709551615ull);
    ASSERT_TRUE(config.save());
    EXPECT_EQ(dir.read(dir / "config.json"), two_devices);
}

TEST(ConfigTest, MissingTrustedReadsEmptyAndExtraMembersAreDroppedOnSave) {
    TempDir dir;
    dir.write(dir / "config.json", R"({"extra": {"x": [1, 2]}, "server_id": "id", "name": "n", "port": 1})");
    auto config = Config::load_or_create(dir / "config.json").value();
    EXPECT_TRUE(config.trusted.empty());
    EXPECT_EQ(dir.read(dir / "config.json"), R"({"extra": {"x": [1, 2]}, "server_id": "id", "name": "n", "port": 1})")
        << "a loaded file is not rewritten";
    // Saving writes just the four known members, so "extra" disappears here and the absent list
    // becomes an explicit empty one.
    ASSERT_TRUE(config.save());
    EXPECT_EQ(dir.read(dir / "config.json"),
              "{\n  \"server_id\": \"id\",\n  \"name\": \"n\",\n  \"port\": 1,\n  \"trusted\": []\n}");
}

#if !defined(_WIN32)
// Only a Linux host name carries a domain; a Windows DNS host name is one label. The host name is set
// for real in a UTS namespace of this test process's own (root is needed, as for the whole suite).
TEST(ConfigTest, FreshNameIsTheHostNameWithoutLocalSuffixes) {
    // This has to succeed before the first sethostname. The assertion ends the test otherwise,
    // because the loop would then rename the machine itself. The namespace also outlasts the test:
    // later tests in this process see the last name set, "local".
    ASSERT_EQ(unshare(CLONE_NEWUTS), 0) << "a UTS namespace of its own: " << std::strerror(errno);
    struct Case {
        std::string host;
        std::string name;
    };
    // The suffix is removed repeatedly, so desk.local.local gives desk, and a host called just
    // ".local" leaves an empty name. Without the leading dot, "local" is a name and stays; .lan is
    // not a suffix that gets cut.
    for (const auto& [host, name] : {Case{"studio.local", "studio"}, Case{".local", ""},
                                     Case{"desk.local.local", "desk"}, Case{"desk.lan", "desk.lan"},
                                     Case{"local", "local"}}) {
        SCOPED_TRACE(host);
        ASSERT_EQ(sethostname(host.data(), host.size()), 0) << std::strerror(errno);
        // A new folder for each host, since the name is derived only when no file exists yet; a
        // second load from the same folder would return the first name.
        TempDir dir;
        EXPECT_EQ(Config::load_or_create(dir / "c.json").value().name, name);
    }
}
#endif

// The problem is the start of the parser's message. The position that follows it is checked by
// pattern, so the cases need not count columns.
struct BrokenFile {
    std::string text;
    std::string problem;
};

class BrokenConfigTest : public testing::TestWithParam<BrokenFile> {};

TEST_P(BrokenConfigTest, IsRefusedWithContextAndLeftUntouched) {
    TempDir dir;
    auto path = dir / "config.json";
    dir.write(path, GetParam().text);
    auto config = Config::load_or_create(path);
    ASSERT_FALSE(config);
    const auto& chain = config.error().chain();
    // Asserted rather than expected, because the lines below index both entries: the outer context
    // with the path first, then the parser's cause.
    ASSERT_EQ(chain.size(), 2u) << config.error().to_string();
    EXPECT_EQ(chain[0], "parsing " + path_to_utf8(path));
    EXPECT_THAT(chain[1], StartsWith(GetParam().problem));
    EXPECT_TRUE(std::regex_search(chain[1], std::regex(" at line [0-9]+ column [0-9]+$"))) << chain[1];
    // A file that cannot be parsed must not be replaced by a fresh one, as that would lose the
    // paired phones the user could still rescue by mending it.
    EXPECT_EQ(dir.read(path), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenConfigTest,
    testing::Values(
        BrokenFile{R"({"server_id": "id", "name": "n", "port": 70000})", "invalid value: integer `70000`, expected u16"},
        BrokenFile{R"({"server_id": "id", "name": "n", "port": -1})", "invalid value: integer `-1`, expected u16"},
        BrokenFile{R"({"server_id": "id", "name": "n"})", "missing field `port`"},
        BrokenFile{R"({"server_id": "id", "name": "n", "port": 1, "port": 2})", "duplicate field `port`"},
        BrokenFile{R"({"server_id": "id", "name": 5, "port": 1})", "invalid type: integer `5`, expected a string"},
        BrokenFile{R"({"server_id": "id", "name": "n", "port": 1, "trusted": [{"device_id": "d", "name": "x", "token_hash": "h"}]})",
                   "missing field `added_unix`"},
        BrokenFile{R"({"server_id": "id", "name": "n", "port": 1, "trusted": [{"device_id": "d", "name": "x", "token_hash": "h", "added_unix": -5}]})",
                   "invalid value: integer `-5`, expected u64"},
        BrokenFile{R"({"server_id": "id", "name": "n", "port": 1)", "EOF while parsing an object"},
        BrokenFile{"", "EOF while parsing a value"},
        BrokenFile{R"({"server_id": "id", "name": "n", "port": 1} x)", "trailing characters"}));

// The byte FF never occurs in UTF-8. The text is refused while being read, before the JSON parser
// sees it, so the context says "reading" and not "parsing".
TEST(ConfigTest, InvalidUtf8IsAReadError) {
    TempDir dir;
    dir.write(dir / "config.json", "{\"server_id\": \"\xff\", \"name\": \"n\", \"port\": 1}");
    auto config = Config::load_or_create(dir / "config.json");
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error().message(), StartsWith("reading "));
}

TEST(ConfigTest, UnreadableFileIsAReadError) {
    TempDir dir;
    std::filesystem::create_directories(dir / "config.json"); // a folder where the file should be
    auto config = Config::load_or_create(dir / "config.json");
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message(), "reading " + path_to_utf8(dir / "config.json"));
}

TEST(ConfigTest, TrustDeviceReplacesEntryAndOldTokenStopsWorking) {
    TempDir dir;
    auto config = Config::load_or_create(dir / "config.json").value();
    auto first = config.trust_device("phone-1", "Anna").value();
    auto other = config.trust_device("phone-2", "Ben").value();
    // Pairing phone-1 again drops its old entry and appends the new one, which is why the order
    // below is phone-2, phone-1 and the size stays 2.
    auto second = config.trust_device("phone-1", "Anna 2").value();

    ASSERT_EQ(config.trusted.size(), 2u);
    EXPECT_EQ(config.trusted[0].device_id, "phone-2");
    EXPECT_EQ(config.trusted[1].device_id, "phone-1");
    EXPECT_EQ(config.trusted[1].name, "Anna 2");
    EXPECT_EQ(config.trusted[1].token_hash, hash_token(second));
    // 64 lower-case hex digits stand for 32 bytes. The caller gets this text once; the list holds
    // its hash.
    EXPECT_TRUE(std::regex_match(second, std::regex("[0-9a-f]{64}")));
    EXPECT_NE(first, second);

    EXPECT_TRUE(config.is_trusted("phone-1", second));
    EXPECT_TRUE(config.is_trusted("phone-2", other));
    EXPECT_FALSE(config.is_trusted("phone-1", first));
    EXPECT_FALSE(config.is_trusted("phone-2", second)) << "token of another phone";
    // The hash covers the token's text, not the bytes it encodes, so the same hex value in upper
    // case is a different token.
    std::string upper = second;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(config.is_trusted("phone-1", upper));

    // The test never calls save itself, so an equal list after loading shows that trust_device
    // wrote its changes to disk.
    auto reloaded = Config::load_or_create(dir / "config.json").value();
    EXPECT_EQ(reloaded.trusted, config.trusted);
}

TEST(ConfigTest, FailedSaveInTrustDeviceIsReported) {
    TempDir dir;
    auto config = Config::load_or_create(dir / "config.json").value();
    // The parent of the new path is about to become a plain file, so no folder can be made there
    // and the save inside trust_device has to fail, even for root.
    config.path = dir / "missing-parent-is-a-file" / "config.json";
    dir.write(dir / "missing-parent-is-a-file", "x");
    auto token = config.trust_device("phone", "P");
    EXPECT_FALSE(token);
    EXPECT_EQ(config.trusted.size(), 1u) << "the entry stays in memory";
}

TEST(ConfigTest, HashTokenIsLowerHexSha256OfTheText) {
    // The standard SHA-256 test vector for "abc".
    EXPECT_EQ(hash_token("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

#ifndef _WIN32
// The default location and the one-time move from the folder of the program's former name.
// (The Windows build is covered by the end-to-end tests, which own a whole Wine prefix.)
class DefaultLocationTest : public testing::Test {
protected:
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old) saved_ = old;
        setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    }
    // Puts back the earlier value, or removes the variable if there was none, so later tests in
    // this process see the environment they started with.
    void TearDown() override {
        if (saved_) setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    TempDir dir_;
    // Empty when the variable was not set at all, which is different from set to an empty string.
    std::optional<std::string> saved_;
};

TEST_F(DefaultLocationTest, LegacyFileIsMigratedOnceAndLeftUntouched) {
    dir_.write(dir_ / "Ostrel/config.json", two_devices);
    auto config = Config::load_or_create(std::nullopt).value();
    // After the move the config refers to the new file, so later saves go there and the old one
    // keeps its bytes.
    EXPECT_EQ(config.path, dir_ / "Corvane/config.json");
    EXPECT_EQ(config.trusted.size(), 2u);
    EXPECT_EQ(dir_.read(dir_ / "Corvane/config.json"), two_devices);
    EXPECT_EQ(dir_.read(dir_ / "Ostrel/config.json"), two_devices);
}

TEST_F(DefaultLocationTest, PrimaryWinsOverLegacy) {
    dir_.write(dir_ / "Ostrel/config.json", two_devices);
    dir_.write(dir_ / "Corvane/config.json", R"({"server_id": "mine", "name": "n", "port": 1})");
    EXPECT_EQ(Config::load_or_create(std::nullopt).value().server_id, "mine");
}

// An unreadable old file must not stop the start: a fresh config with the default port is made,
// and the old file stays for the user to look at.
TEST_F(DefaultLocationTest, BrokenLegacyFileIsIgnored) {
    dir_.write(dir_ / "Ostrel/config.json", "{not json");
    auto config = Config::load_or_create(std::nullopt).value();
    EXPECT_EQ(config.port, 1978);
    EXPECT_EQ(dir_.read(dir_ / "Ostrel/config.json"), "{not json");
}

// With a path given, the old folder is not consulted and nothing appears in the default location
// either.
TEST_F(DefaultLocationTest, ExplicitPathNeverMigrates) {
    dir_.write(dir_ / "Ostrel/config.json", two_devices);
    auto config = Config::load_or_create(dir_ / "elsewhere/c.json").value();
    EXPECT_TRUE(config.trusted.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Corvane/config.json"));
}
#endif

// Only an absent list reads as empty: a null one would be saved back as [] and every paired
// phone forgotten.
INSTANTIATE_TEST_SUITE_P(
    NullTrusted, BrokenConfigTest,
    testing::Values(BrokenFile{R"({"server_id": "id", "name": "n", "port": 1, "trusted": null})",
                               "invalid type: null, expected a sequence"}));

} // namespace
} // namespace corvane
