// The administration commands that change a password and show the catalogue,
// run as an administrator runs them, against a real service's data.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

using service::parse_command_line;

// Checks how an administrator changes a user's password and lists the packs, first in the parser
// alone and then against a running service. The parser tests hand in an environment without
// variables, so the result depends on the arguments only. The other tests run once per backend:
// each starts its own service, runs commands through admin() and judges them by exit code and
// printed text. Where a password is involved they then sign in over HTTP, because only that shows
// what the command really changed.
const auto no_environment = [](const char* /*name*/) { return std::optional<std::string>(); };

// The value after "Password: " in a command's output, or empty.
std::string printed_password(const std::string& output) {
    const auto marker = output.find("Password: ");
    if (marker == std::string::npos) {
        return {};
    }
    // For "Password: abc\n" the marker is at 0, start is 10 and the newline at 13, so three
    // characters are taken. With no newline after it the length is huge, and substr stops at the
    // end of the output.
    const auto start = marker + std::string("Password: ").size();
    return output.substr(start, output.find('\n', start) - start);
}

// The ids in the first column of `orvel-service packs`.
std::vector<std::string> listed_ids(const std::string& output) {
    std::vector<std::string> ids;
    std::istringstream lines(output);
    std::string id;
    std::string rest;
    // Reading the id skips leading blanks, and getline then drops the rest of the row, so a pack
    // name with spaces never yields extra ids. An id that ends the output without a newline is
    // lost, since getline then has nothing to read.
    while (lines >> id && std::getline(lines, rest)) {
        ids.push_back(id);
    }
    return ids;
}

TEST(AdministrationCommandLine, ReadsPasswdAndPacks) {
    // Neither --data-dir nor HOME is given here, and parsing must still succeed.
    const auto generated = parse_command_line({"passwd", "a@b.example"}, no_environment);
    ASSERT_TRUE(generated.ok());
    const auto& command = std::get<service::SetPasswordCommand>(generated->command);
    EXPECT_EQ(command.email, "a@b.example");
    EXPECT_EQ(command.password_source, service::PasswordSource::generated);

    const auto piped =
        parse_command_line({"passwd", "a@b.example", "--password-stdin"}, no_environment);
    ASSERT_TRUE(piped.ok());
    EXPECT_EQ(std::get<service::SetPasswordCommand>(piped->command).password_source,
              service::PasswordSource::standard_input);

    const auto packs = parse_command_line({"--data-dir", "/d", "packs"}, no_environment);
    ASSERT_TRUE(packs.ok());
    EXPECT_TRUE(std::holds_alternative<service::ListPacksCommand>(packs->command));

    // In order: no e-mail, one e-mail too many, an option passwd does not take, and an argument to
    // packs, which takes none.
    const std::vector<std::vector<std::string>> mistakes = {
        {"passwd"},
        {"passwd", "a@b.example", "c@d.example"},
        {"passwd", "a@b.example", "--name", "A"},
        {"packs", "demo-hello"},
    };
    for (const auto& arguments : mistakes) {
        EXPECT_FALSE(parse_command_line(arguments, no_environment).ok()) << arguments.back();
    }
}

// Carries only the backend parameter; each test starts its own service, so no users or passwords
// are shared between them.
class AdministrationCommands : public ::testing::TestWithParam<Backend> {};

TEST_P(AdministrationCommands, PasswdPrintsANewPasswordOnceAndSignsOutEverySession) {
    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    service.add_user("joy@example.org", "old-password-1");
    // This session is opened before the change, so the 401 further down can only mean that the
    // change ended it.
    UserClient signed_in(service.url());
    ASSERT_EQ(signed_in.sign_in("joy@example.org", "old-password-1").status, 204);

    const auto changed = service.admin({"passwd", "joy@example.org"});
    ASSERT_EQ(changed.exit_code, 0) << changed.error;
    const std::string password = printed_password(changed.output);
    // A missing "Password: " line gives an empty string, which fails here too.
    EXPECT_GE(password.size(), 16U);
    EXPECT_NE(password, "old-password-1");

    // Whoever held the old password or one of its sessions is out.
    EXPECT_EQ(signed_in.get("/v1/users/me").status, 401);
    // The service answers a wrong password with 400, as it does an unknown e-mail.
    EXPECT_EQ(UserClient(service.url()).sign_in("joy@example.org", "old-password-1").status, 400);
    // A new client is needed, as the session of the first one has ended.
    UserClient fresh(service.url());
    EXPECT_EQ(fresh.sign_in("joy@example.org", password).status, 204);
    EXPECT_EQ(fresh.get("/v1/users/me").body["email"], "joy@example.org");
    // The generated password belongs in the command's output alone and must not reach the
    // service's log.
    EXPECT_EQ(service.log().find(password), std::string::npos);
}

TEST_P(AdministrationCommands, PasswdTakesAPipedPasswordAndPrintsNone) {
    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    service.add_user("kit@example.org", "old-password-2");

    // The piped line ends in \r\n but the sign-in below uses the bare words: the line ending is
    // not part of the password, while the spaces inside it are.
    const auto changed =
        service.admin({"passwd", "kit@example.org", "--password-stdin"}, "chosen by kit\r\n");
    ASSERT_EQ(changed.exit_code, 0) << changed.error;
    EXPECT_EQ(changed.output.find("Password"), std::string::npos);
    EXPECT_EQ(UserClient(service.url()).sign_in("kit@example.org", "chosen by kit").status, 204);

    const struct {
        const char* name;
        std::vector<std::string> arguments;
        // nullopt stands for a command that is given no input, which differs from the lone newline
        // below: that one is input, but holds an empty password.
        std::optional<std::string> input;
    } refusals[] = {
        {"an unknown user", {"passwd", "nobody@example.org"}, std::nullopt},
        {"an empty piped password", {"passwd", "kit@example.org", "--password-stdin"}, "\n"},
    };
    for (const auto& refusal : refusals) {
        const auto refused = service.admin(refusal.arguments, refusal.input);
        EXPECT_NE(refused.exit_code, 0) << refusal.name;
        EXPECT_EQ(refused.output.find("Password"), std::string::npos) << refusal.name;
    }
    // Neither refusal touched the password set before.
    EXPECT_EQ(UserClient(service.url()).sign_in("kit@example.org", "chosen by kit").status, 204);
}

TEST_P(AdministrationCommands, PacksListsTheCatalogueAndAnUnknownGrantNamesTheValidIds) {
    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    const auto packs = service.admin({"packs"});
    ASSERT_EQ(packs.exit_code, 0) << packs.error;
    const auto ids = listed_ids(packs.output);
    ASSERT_FALSE(ids.empty());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "demo-hello"), ids.end());
    // Each id is followed by its pack's name.
    EXPECT_NE(packs.output.find("Demo: Hello"), std::string::npos) << packs.output;

    service.add_user("lou@example.org", "lou-password");
    // The user exists and the id lacks one letter, so the refusal can only be about the pack.
    const auto refused = service.admin({"grant", "lou@example.org", "demo-helo"});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.error.find("no pack with the id demo-helo"), std::string::npos)
        << refused.error;
    // Every id that packs printed must appear in the error. The space in front keeps an id from
    // matching the tail of a longer one, as "hello" would in "demo-hello".
    for (const auto& id : ids) {
        EXPECT_NE(refused.error.find(" " + id), std::string::npos) << id << ": " << refused.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, AdministrationCommands, every_backend(), backend_name);

}  // namespace
}  // namespace orvel::testing
