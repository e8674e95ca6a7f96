// The command line: options, administration subcommands and a clean stop.
#include "cli.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "service_fixture.h"

namespace orvel::testing {
namespace {

using service::parse_command_line;

// Tests the command line at two levels: what the parser makes of a list of arguments, and what the
// administration commands do to a running service. The parser receives its environment as a
// function, so tests can supply a HOME, or nothing at all, without touching the real process.
// Settings shared by all commands end up in options, while a subcommand's own arguments end up in
// the command variant. The service tests run once per backend and confirm each command's effect by
// signing in as the user concerned.
std::optional<std::string> environment_of(const std::map<std::string, std::string>& variables,
                                          const char* name) {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
}

TEST(CommandLine, ServeOptionsAndDefaults) {
    const std::map<std::string, std::string> variables = {{"HOME", "/home/zed"}};
    // Holds the map by reference, so the map has to outlive every parse that uses this function.
    const auto environment = [&](const char* name) { return environment_of(variables, name); };
    // No arguments at all means serving with defaults; the data directory is derived from HOME,
    // here /home/zed.
    const auto defaults = parse_command_line({}, environment);
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults->options.host, "127.0.0.1");
    EXPECT_EQ(defaults->options.port, 8000);
    EXPECT_EQ(defaults->options.data_dir, "/home/zed/.local/share/orvel-service");
    // A release build trusted the development server's origins too.
    EXPECT_EQ(defaults->options.allowed_origins, std::vector<std::string>{"orvel://localhost"});
    // The app reaches the service over loopback, so no peer, loopback
    // included, may speak for other clients unless named.
    EXPECT_TRUE(defaults->options.trusted_proxies.empty());

    // Options that may be repeated are given twice, to show that a later value adds to the earlier
    // one instead of replacing it.
    const auto given = parse_command_line(
        {"--listen", "0.0.0.0:9000", "--data-dir", "/srv/orvel", "--allow-origin",
         "https://a.example", "--allow-origin", "https://b.example", "--trusted-proxy", "10.0.0.2",
         "--trusted-proxy", "2001:db8::2"},
        environment);
    ASSERT_TRUE(given.ok());
    EXPECT_EQ(given->options.host, "0.0.0.0");
    EXPECT_EQ(given->options.port, 9000);
    EXPECT_EQ(given->options.data_dir, "/srv/orvel");
    EXPECT_EQ(given->options.allowed_origins.size(), 3U);
    EXPECT_EQ(given->options.allowed_origins.back(), "https://b.example");
    ASSERT_EQ(given->options.trusted_proxies.size(), 2U);
    EXPECT_EQ(given->options.trusted_proxies[0].to_string(), "10.0.0.2");
    EXPECT_EQ(given->options.trusted_proxies[1].to_string(), "2001:db8::2");
}

TEST(CommandLine, AdministrationSubcommands) {
    const auto environment = [](const char* /*name*/) { return std::optional<std::string>(); };
    // --data-dir stands before the subcommand and lands in options, while --name and
    // --password-stdin follow it and land in the command.
    const auto add_user = parse_command_line(
        {"--data-dir", "/d", "adduser", "a@b.example", "--name", "A B", "--password-stdin"},
        environment);
    ASSERT_TRUE(add_user.ok());
    const auto& command = std::get<service::AddUserCommand>(add_user->command);
    EXPECT_EQ(command.email, "a@b.example");
    EXPECT_EQ(command.display_name, "A B");
    EXPECT_EQ(command.password_source, service::PasswordSource::standard_input);
    EXPECT_EQ(add_user->options.data_dir, "/d");

    const auto grant =
        parse_command_line({"grant", "a@b.example", "demo-hello", "--tier", "pro"}, environment);
    ASSERT_TRUE(grant.ok());
    EXPECT_EQ(std::get<service::GrantCommand>(grant->command).tier, "pro");
}

TEST(CommandLine, DatabaseNamesPostgresqlForServingAndEverySubcommand) {
    const auto environment = [](const char* /*name*/) { return std::optional<std::string>(); };
    const std::string uri = "postgresql://orvel@db.example/orvel";
    // The empty entry stands for serving, which has no subcommand word. Each entry is appended to
    // the same --database option, so every command must accept it in front.
    for (const std::vector<std::string>& after : std::vector<std::vector<std::string>>{
             {},
             {"adduser", "a@b.example"},
             {"passwd", "a@b.example"},
             {"grant", "a@b.example", "demo-hello"},
             {"enroll-token", "a@b.example"},
             {"packs"},
         }) {
        std::vector<std::string> arguments = {"--database", uri};
        arguments.insert(arguments.end(), after.begin(), after.end());
        const auto parsed = parse_command_line(arguments, environment);
        const std::string name = after.empty() ? "serve" : after.front();
        ASSERT_TRUE(parsed.ok()) << name << ": " << parsed.error().message;
        EXPECT_EQ(parsed->options.database_uri, uri) << name;
    }
    // Without --database the URI is absent, not an empty string, and that is how a data directory
    // is told apart from a PostgreSQL server.
    const auto sqlite = parse_command_line({"--data-dir", "/d", "packs"}, environment);
    ASSERT_TRUE(sqlite.ok());
    EXPECT_FALSE(sqlite->options.database_uri.has_value());
}

TEST(CommandLine, MistakesAreReported) {
    const auto environment = [](const char* /*name*/) { return std::optional<std::string>(); };
    // Every entry must be refused by the parser itself, before a service or database is involved.
    // The first has a port but no host, and the second a port above 65535, the highest there is.
    // Others lack a value or an argument, such as grant without its pack, or use an unknown option
    // or subcommand. A file path and a mysql URI are both refused for --database.
    const std::vector<std::vector<std::string>> mistakes = {
        {"--listen", "8000"},
        {"--listen", "127.0.0.1:99999"},
        {"--data-dir"},
        {"--frobnicate", "x"},
        {"adduser"},
        {"grant", "a@b.example"},
        {"adduser", "a@b", "--x"},
        {"explode"},
        {"--database"},
        {"--database", "/srv/orvel.db"},
        {"--database", "mysql://db.example/orvel"},
        // A proxy is named by its IP address alone: a name could resolve
        // to anyone, and a port or a range is not an address.
        {"--trusted-proxy"},
        {"--trusted-proxy", "lb.example"},
        {"--trusted-proxy", "10.0.0.2:80"},
        {"--trusted-proxy", "10.0.0.0/8"},
        // Two places for the same records, whichever comes first.
        {"--data-dir", "/d", "--database", "postgresql:///orvel", "packs"},
        {"--database", "postgresql:///orvel", "--data-dir", "/d"},
    };
    for (const auto& arguments : mistakes) {
        EXPECT_FALSE(parse_command_line(arguments, environment).ok())
            << ::testing::PrintToString(arguments);
    }
}

// Holds only the backend parameter; each test starts a service of its own.
class Administration : public ::testing::TestWithParam<Backend> {};

TEST_P(Administration, AddUserPrintsAGeneratedPasswordOnceAndItWorks) {
    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    const auto added = service.admin({"adduser", "hal@example.org", "--name", "Hal"});
    ASSERT_EQ(added.exit_code, 0) << added.error;
    // The position must be checked before it is used, because arithmetic on npos would wrap round
    // and cut out the wrong text.
    const auto marker = added.output.find("Password: ");
    ASSERT_NE(marker, std::string::npos);
    // Ten is the length of "Password: ". With the marker at 0 and the newline at 26, the password
    // is the 16 characters from 10 on.
    const std::string password =
        added.output.substr(marker + 10, added.output.find('\n', marker) - marker - 10);
    EXPECT_GE(password.size(), 16U);

    UserClient user(service.url());
    EXPECT_EQ(user.sign_in("hal@example.org", password).status, 204);
    EXPECT_EQ(user.get("/v1/users/me").body["display_name"], "Hal");
    // The password is shown to the administrator once and must not be kept in the service's log.
    EXPECT_EQ(service.log().find(password), std::string::npos);

    // The same address in capitals counts as the same user, so this is a duplicate: the command
    // fails and prints no password.
    const auto again = service.admin({"adduser", "HAL@example.org"});
    EXPECT_NE(again.exit_code, 0);
    EXPECT_EQ(again.output.find("Password"), std::string::npos);
}

TEST_P(Administration, GrantNeedsAKnownUserAndPack) {
    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    service.add_user("ida@example.org", "ida-password");
    // Each refusal has one wrong half, first the user and then the pack, so neither check can
    // stand in for the other.
    EXPECT_NE(service.admin({"grant", "nobody@example.org", "demo-hello"}).exit_code, 0);
    EXPECT_NE(service.admin({"grant", "ida@example.org", "no-such-pack"}).exit_code, 0);
    ASSERT_EQ(service.admin({"grant", "ida@example.org", "demo-hello", "--tier", "pro"}).exit_code,
              0);
    UserClient user(service.url());
    user.sign_in("ida@example.org", "ida-password");
    // Counting catches both a missing licence and a doubled one. The filter on the pack id lets
    // the list hold licences for other packs.
    int hello_licences = 0;
    for (const auto& license : user.get("/v1/licenses").body) {
        if (license["pack"]["id"] == "demo-hello") {
            ++hello_licences;
            EXPECT_EQ(license["tier"], "pro");
        }
    }
    EXPECT_EQ(hello_licences, 1);
}

TEST_P(Administration, TheServiceStopsCleanlyOnSigterm) {
    // SIGTERM by default kills a process outright, so the service has to handle it to finish with
    // an exit status of 0.
    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    EXPECT_EQ(service.stop(), 0);
}

// Runs the service tests above for each backend; the plain parser tests need no backend and run
// once.
INSTANTIATE_TEST_SUITE_P(Backends, Administration, every_backend(), backend_name);

}  // namespace
}  // namespace orvel::testing
