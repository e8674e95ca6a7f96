/*
 * Turns the argument vector and a few environment variables into an Invocation, the service
 * options plus one command, without opening or starting anything. Defaults come first, then the
 * timing variables, then the options from left to right. The first word that does not begin with
 * "--" names a subcommand and takes all the words after it, so global options have to stand before
 * it. With no such word the command stays ServeCommand. A failed step ends the parse with a
 * message for the user.
 */
#include "cli.h"

#include <charconv>
#include <functional>

#include "client_address.h"
#include "postgresql_backend.h"

namespace orvel::service {

// Written by hand, so a change to the options or commands parsed below has to be repeated here.
// The extern declaration in cli.h gives this constant external linkage; a namespace-scope const
// would otherwise be private to this source file.
const char* const usage_text =
    "usage: orvel-service [--listen HOST:PORT] [STORAGE] [--allow-origin ORIGIN]...\n"
    "                     [--cookie-same-site None|Lax|Strict] [--cookie-secure]\n"
    "                     [--trusted-proxy ADDRESS]...\n"
    "       orvel-service [STORAGE] adduser EMAIL [--name NAME] [--password-stdin]\n"
    "       orvel-service [STORAGE] passwd EMAIL [--password-stdin]\n"
    "       orvel-service [STORAGE] packs\n"
    "       orvel-service [STORAGE] grant EMAIL PACK_ID [--tier TIER]\n"
    "       orvel-service [STORAGE] enroll-token EMAIL\n"
    "where STORAGE is --data-dir DIR (SQLite, the default) or --database postgresql://...\n"
    "\n"
    "adduser and passwd generate a password and print it this once; with --password-stdin\n"
    "they read it from the first line of standard input instead and print none. passwd\n"
    "also signs the user out everywhere. packs lists the pack ids that grant accepts.\n"
    "\n"
    "The data directory defaults to $XDG_DATA_HOME/orvel-service. --database takes a libpq\n"
    "connection URI instead, such as postgresql:///orvel?host=/run/postgresql; a password is\n"
    "best left to ~/.pgpass or PGPASSWORD. Each --allow-origin adds to\n"
    "the default origin orvel://localhost (scripts/run-dev adds the dev server's).\n"
    "ORVEL_HEARTBEAT_MS and ORVEL_BRIDGE_GRACE_MS override the bridge heartbeat (5000) and\n"
    "the time a run waits for a lost bridge (30000).\n"
    "\n"
    "Each --trusted-proxy names the IP address of a load balancer in front of the service:\n"
    "its connections are not capped per address, and each of its requests counts for the\n"
    "client named last in its X-Forwarded-For header. Nobody is trusted by default.\n";

namespace {

using Environment = std::function<std::optional<std::string>(const char*)>;

// Accepts a decimal integer only if it fills the whole text. For "80x" from_chars stops at the x,
// so end is short of the text's end and the result is none; empty text, a leading space or plus
// sign, and a value too large for long long give none too. A minus sign is accepted, so callers
// check the range themselves.
std::optional<long long> parse_number(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Splits at the last colon, so a host that contains colons survives: "::1:8080" gives host "::1"
// and port 8080. An empty host, as in ":8080", is refused. The options are written only once both
// parts have passed.
Status parse_listen(const std::string& text, ServiceOptions& options) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return make_error("--listen expects HOST:PORT");
    }
    const auto port = parse_number(text.substr(colon + 1));
    // The range is checked on the long long, before the cast to int could change the value. Port 0
    // is accepted.
    if (!port || *port < 0 || *port > 65535) {
        return make_error("--listen has a bad port: " + text);
    }
    options.host = text.substr(0, colon);
    options.port = static_cast<int>(*port);
    return Done{};
}

// An XDG_DATA_HOME that is set but empty counts as unset. With HOME unset as well, the path is
// relative to the working directory.
std::filesystem::path default_data_dir(const Environment& environment) {
    if (auto data_home = environment("XDG_DATA_HOME"); data_home && !data_home->empty()) {
        return std::filesystem::path(*data_home) / "orvel-service";
    }
    const auto home = environment("HOME").value_or(".");
    return std::filesystem::path(home) / ".local" / "share" / "orvel-service";
}

// An unset variable leaves the default in target, while one set to empty text, zero, a negative
// number or a non-number is an error, so a mistyped override does not pass unnoticed.
Status read_timing(const Environment& environment, const char* name,
                   std::chrono::milliseconds& target) {
    const auto text = environment(name);
    if (!text) {
        return Done{};
    }
    const auto value = parse_number(*text);
    if (!value || *value <= 0) {
        return make_error(std::string(name) + " must be a positive number of milliseconds");
    }
    target = std::chrono::milliseconds(*value);
    return Done{};
}

// The words after a subcommand's name: its positional arguments and options.
class Words {
  public:
    // Keeps a reference to the vector, not a copy, so the vector has to outlive this object. A
    // copy of Words reads the same vector but advances its own index.
    Words(const std::vector<std::string>& words, std::size_t start)
        : m_words(words), m_index(start) {}
    [[nodiscard]] bool done() const { return m_index >= m_words.size(); }
    [[nodiscard]] std::size_t position() const { return m_index; }
    // Must not be called once done() is true, since the index is not checked here.
    const std::string& next() { return m_words[m_index++]; }
    // Takes the next word whatever it looks like, so in "--name --tier" the name becomes "--tier".
    // None means the words ran out.
    std::optional<std::string> value() {
        return done() ? std::nullopt : std::optional<std::string>(next());
    }

  private:
    const std::vector<std::string>& m_words;
    std::size_t m_index;
};

bool takes_password(const std::string& name) {
    return name == "adduser" || name == "passwd";
}

// Matches the name together with the exact number of positional words. A new command needs a
// branch here and its name in the list further down, or a wrong count for it would be reported as
// an unknown command.
Result<Command> command_from_positional(const std::string& name,
                                        const std::vector<std::string>& positional,
                                        AddUserCommand add_user, GrantCommand grant) {
    if (name == "adduser" && positional.size() == 1) {
        add_user.email = positional[0];
        return Command(add_user);
    }
    if (name == "passwd" && positional.size() == 1) {
        // passwd has no option state of its own: parse_subcommand gathers --password-stdin in
        // add_user for both commands.
        return Command(SetPasswordCommand{.email = positional[0],
                                          .password_source = add_user.password_source});
    }
    if (name == "grant" && positional.size() == 2) {
        grant.email = positional[0];
        grant.pack_id = positional[1];
        return Command(grant);
    }
    if (name == "enroll-token" && positional.size() == 1) {
        return Command(EnrollTokenCommand{.email = positional[0]});
    }
    if (name == "packs" && positional.empty()) {
        return Command(ListPacksCommand{});
    }
    // Reached with a known name only when its number of positional words did not fit, which
    // separates misuse of a command from a misspelt one.
    if (name == "adduser" || name == "passwd" || name == "grant" || name == "enroll-token" ||
        name == "packs") {
        return make_error("wrong arguments for " + name);
    }
    return make_error("unknown command: " + name);
}

// Options and positional words may be mixed: "grant EMAIL --tier gold PACK_ID" leaves EMAIL and
// PACK_ID as the positional words, in that order. The name itself is not checked until all words
// are read, so an option after an unknown command is reported as the unknown option.
Result<Command> parse_subcommand(const std::string& name, Words words) {
    std::vector<std::string> positional;
    AddUserCommand add_user;
    GrantCommand grant;
    while (!words.done()) {
        const std::string word = words.next();
        if (name == "adduser" && word == "--name") {
            auto value = words.value();
            if (!value) {
                return make_error("--name needs a value");
            }
            add_user.display_name = *value;
        } else if (takes_password(name) && word == "--password-stdin") {
            add_user.password_source = PasswordSource::standard_input;
        } else if (name == "grant" && word == "--tier") {
            auto value = words.value();
            // An empty tier is refused, unlike an empty --name. Leaving the option out keeps the
            // default from GrantCommand.
            if (!value || value->empty()) {
                return make_error("--tier needs a value");
            }
            grant.tier = *value;
        } else if (word.rfind("--", 0) == 0) {
            // This catches a bare "--" too, so there is no marker that ends the options. A word
            // with a single dash counts as positional.
            std::string message = "unknown option for " + name;
            message += ": ";
            message += word;
            return make_error(message);
        } else {
            positional.push_back(word);
        }
    }
    return command_from_positional(name, positional, std::move(add_user), std::move(grant));
}

// The records live in one place: a data directory and a PostgreSQL database
// named together would leave one of them silently unused.
Result<Invocation> checked_storage(Invocation invocation, bool data_dir_given) {
    // data_dir always holds at least the default path, so its value cannot show whether the user
    // chose it; the flag carries that.
    if (data_dir_given && invocation.options.database_uri) {
        return make_error(
            "--data-dir and --database name two places for the same records; give one");
    }
    return invocation;
}

}  // namespace

Result<Invocation> parse_command_line(const std::vector<std::string>& arguments,
                                      const Environment& environment) {
    Invocation invocation{.options = {}, .command = ServeCommand{}};
    ServiceOptions& options = invocation.options;
    options.data_dir = default_data_dir(environment);
    options.allowed_origins = default_allowed_origins();
    for (const auto& [name, target] : {std::pair{"ORVEL_HEARTBEAT_MS", &options.heartbeat},
                                       std::pair{"ORVEL_BRIDGE_GRACE_MS", &options.bridge_grace}}) {
        // Runs before any argument is read, so a bad timing value fails every invocation, whatever
        // the command.
        ORVEL_TRY(read_timing(environment, name, *target));
    }
    bool data_dir_given = false;
    Words words(arguments, 0);
    while (!words.done()) {
        const std::string word = words.next();
        // Returns at once, skipping the words that follow and the storage check. A bad option
        // earlier on the line has already failed by then.
        if (word == "--help" || word == "-h") {
            invocation.command = HelpCommand{};
            return invocation;
        }
        // Has to be handled before the value is fetched below, or the flag would swallow the next
        // word.
        if (word == "--cookie-secure") {
            options.cookie_security = CookieSecurity::secure;
            continue;
        }
        if (word.rfind("--", 0) != 0) {
            // The index already stands past the name: for "--data-dir DIR packs" it is 3, the end,
            // so packs gets no words. The copy reads on from there and this loop's own index stays
            // put, which is why the result is returned directly.
            invocation.command =
                ORVEL_TRY(parse_subcommand(word, Words(arguments, words.position())));
            return checked_storage(std::move(invocation), data_dir_given);
        }
        // The value is taken before the option is recognised, so an unknown option at the very end
        // is reported as needing a value.
        auto value = words.value();
        if (!value) {
            return make_error(word + " needs a value");
        }
        if (word == "--listen") {
            ORVEL_TRY(parse_listen(*value, options));
        } else if (word == "--data-dir") {
            // A repeated --data-dir replaces the earlier one, whereas --allow-origin and
            // --trusted-proxy add to their lists.
            options.data_dir = *value;
            data_dir_given = true;
        } else if (word == "--database") {
            if (!is_postgresql_uri(*value)) {
                return make_error("--database takes a postgresql:// connection URI");
            }
            options.database_uri = *value;
        } else if (word == "--allow-origin") {
            options.allowed_origins.push_back(*value);
        } else if (word == "--trusted-proxy") {
            const auto proxy = parse_address(*value);
            if (!proxy) {
                return make_error("--trusted-proxy takes an IP address: " + *value);
            }
            options.trusted_proxies.push_back(*proxy);
        } else if (word == "--cookie-same-site") {
            // The match is case-sensitive, so "lax" is refused.
            if (*value != "None" && *value != "Lax" && *value != "Strict") {
                return make_error("--cookie-same-site is None, Lax or Strict");
            }
            options.cookie_same_site = *value;
        } else {
            return make_error("unknown option: " + word);
        }
    }
    return checked_storage(std::move(invocation), data_dir_given);
}

}  // namespace orvel::service
