/*
 * Runs command lines through parse_args and checks which of the two results comes back: filled-in
 * Args, or an ExitNow carrying an exit status. Two helpers put the program name in front and
 * unpack the expected alternative, so each test lists just the arguments a user would type.
 */
#include "startup/cli.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Takes argv by value, so the insert changes a private copy. If the parser gave ExitNow instead,
// the EXPECT records the failure and std::get then throws, which ends the test before it reads
// missing Args.
Args parsed(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "corvane-server");
    auto result = parse_args(argv);
    EXPECT_TRUE(std::holds_alternative<Args>(result));
    return std::get<Args>(result);
}

// Gives -1 when parsing succeeded, a value that matches neither 0 nor 2, so the caller's
// comparison fails as well instead of throwing.
int exit_status(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "corvane-server");
    auto result = parse_args(argv);
    EXPECT_TRUE(std::holds_alternative<ExitNow>(result));
    return std::holds_alternative<ExitNow>(result) ? std::get<ExitNow>(result).status : -1;
}

TEST(CliTest, NoArgumentsGiveDefaults) {
    auto args = parsed({});
    EXPECT_FALSE(args.name);
    EXPECT_FALSE(args.port);
    EXPECT_FALSE(args.config);
    EXPECT_FALSE(args.serve || args.dry_run || args.check || args.pair || args.reset_trusted || args.allow_shell);
}

TEST(CliTest, ValuesAndFlags) {
    auto args = parsed({"--name", "Desk PC", "--port", "2000", "--dry-run", "--serve", "--config", "/tmp/c.json",
                        "--reset-trusted", "--allow-shell", "--ble-check", "--ble-request", "--uninstall", "--check",
                        "--pair"});
    EXPECT_EQ(args.name, "Desk PC");
    EXPECT_EQ(args.port, 2000);
    EXPECT_EQ(args.config, "/tmp/c.json");
    EXPECT_TRUE(args.dry_run && args.serve && args.reset_trusted && args.allow_shell && args.ble_check &&
                args.ble_request && args.uninstall && args.check && args.pair);
}

TEST(CliTest, PortBoundaries) {
    // Both ends of the 16-bit range are accepted, and 0 must come back as a set value, distinct
    // from the empty port of a line without the option.
    EXPECT_EQ(parsed({"--port", "0"}).port, 0);
    EXPECT_EQ(parsed({"--port", "65535"}).port, 65535);
    EXPECT_EQ(parsed({"--port=1978"}).port, 1978);
}

TEST(CliTest, RejectedCommandLinesExitWithTwo) {
    for (auto argv : std::vector<std::vector<std::string>>{
             {"--port", "70000"}, {"--port", "-1"}, {"--port", "abc"}, {"--port"}, {"--bogus"}, {"-x"}, {"stray"}}) {
        EXPECT_EQ(exit_status(argv), 2) << argv.front();
    }
}

TEST(CliTest, HelpAndVersionExitWithZero) {
    EXPECT_EQ(exit_status({"--help"}), 0);
    EXPECT_EQ(exit_status({"-h"}), 0);
    EXPECT_EQ(exit_status({"--version"}), 0);
    EXPECT_EQ(exit_status({"-V"}), 0);
}

// The parser's own integer reading takes C prefixes and signs; a port is decimal digits only.
TEST(CliTest, PortIsDecimalDigitsOnly) {
    // Leading zeros neither switch to octal nor count towards a length limit: 02000 is 2000, and
    // twelve digits still give 65535.
    EXPECT_EQ(parsed({"--port", "02000"}).port, 2000);
    EXPECT_EQ(parsed({"--port", "00000"}).port, 0);
    EXPECT_EQ(parsed({"--port", "000000065535"}).port, 65535);
    // 0x7D0, 0b11111010000 and 0o3720 all spell 2000, so a reader that honours prefixes would
    // accept them. 065536 is one past the top once its zero is dropped, and the twenty-digit value
    // must be refused rather than wrap.
    for (auto value : {"0x7D0", "0X7d0", "+2000", " 2000", "2000 ", "2e3", "2000.0", "0b11111010000", "", "-0",
                       "0o3720", "2_000", "99999999999999999999", "065536"}) {
        EXPECT_EQ(exit_status({"--port", value}), 2) << '"' << value << '"';
        EXPECT_EQ(exit_status({std::string("--port=") + value}), 2) << '"' << value << '"';
    }
}

TEST(CliTest, FlagsTakeNoValue) {
    // Even =false or an empty value after a flag is an error, and a valid option later on the line
    // does not rescue it.
    for (auto argv : std::vector<std::vector<std::string>>{{"--check=yes"},
                                                           {"--serve=0"},
                                                           {"--check=false", "--pair"},
                                                           {"--dry-run=true"},
                                                           {"--pair="},
                                                           {"--reset-trusted=1", "--port", "2000"},
                                                           {"--allow-shell=on"}}) {
        EXPECT_EQ(exit_status(argv), 2) << argv.front();
    }
    // An option's value may itself hold an equals sign.
    EXPECT_EQ(parsed({"--name=a=b", "--config", "/tmp/x=y.json"}).name, "a=b");
}

} // namespace
} // namespace corvane
