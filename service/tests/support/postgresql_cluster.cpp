/*
 * Starts one private PostgreSQL server for the test program and hands out numbered databases on
 * it. The constructor finds the server's programs, makes a temporary folder, fills its data folder
 * from a template shared between test programs, appends the settings and runs pg_ctl; a failure on
 * the way is cleaned up and rethrown. That folder also holds the socket, so its path serves as the
 * host in connection URIs. initdb and pg_ctl go through as_owner, which drops root, while cp and
 * createdb run as the current user.
 */
#include "postgresql_cluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "process.h"

namespace orvel::testing {

namespace {

namespace fs = std::filesystem;

// The user that runs the cluster when the tests run as root.
constexpr const char* unprivileged_user = "nobody";

// Where Debian puts the server's programs: pg_config names the folder, and
// the versioned folders under /usr/lib/postgresql are tried when it is not
// installed.
fs::path find_binaries() {
    const auto configured = run_program({"pg_config", "--bindir"});
    if (configured.exit_code == 0) {
        // The output ends in a line break, which would otherwise become part of the path.
        fs::path folder = configured.output.substr(0, configured.output.find('\n'));
        // pg_config can be installed without the server, so its folder counts only when initdb is
        // in it.
        if (fs::exists(folder / "initdb")) {
            return folder;
        }
    }
    fs::path newest;
    std::error_code error;
    // With the error_code overload a missing folder gives an empty loop, which leads to the
    // message below. An empty path sorts before any other, so the first match is taken, and 16
    // then replaces 15.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        if (fs::exists(entry.path() / "bin" / "initdb") && entry.path() > newest) {
            newest = entry.path();
        }
    }
    if (newest.empty()) {
        throw std::runtime_error(
            "PostgreSQL is not installed (no initdb under /usr/lib/postgresql); scripts/setup "
            "installs the postgresql package");
    }
    return newest / "bin";
}

fs::path find_runuser() {
    for (const char* candidate : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"}) {
        if (fs::exists(candidate)) {
            return candidate;
        }
    }
    throw std::runtime_error("the tests run as root, and runuser is missing to drop that");
}

std::string current_user() {
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr) {
        throw std::runtime_error("the tests run as a user with no name");
    }
    return entry->pw_name;
}

}  // namespace

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::sqlite ? "Sqlite" : "Postgresql";
}

void PrintTo(Backend backend, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << (backend == Backend::sqlite ? "sqlite" : "postgresql");
}

PostgresqlCluster& PostgresqlCluster::shared() {
    // Built on the first call and destroyed at program exit. If the constructor throws, the static
    // stays unbuilt and the next call tries again.
    static PostgresqlCluster cluster;
    return cluster;
}

PostgresqlCluster::PostgresqlCluster() : m_binaries(find_binaries()) {
    try {
        start();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the folder has to
        // be removed here.
        stop();
        throw;
    }
}

void PostgresqlCluster::start() {
    // mkdtemp overwrites the six X characters in place. m_folder is set only after it succeeded,
    // so until then stop() has nothing to remove.
    std::string pattern = (fs::temp_directory_path() / "orvel-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for the PostgreSQL cluster");
    }
    m_folder = pattern;
    m_switch_user = ::geteuid() == 0;
    m_owner = m_switch_user ? unprivileged_user : current_user();
    // mkdtemp makes the folder accessible to its creator alone, here root, so the unprivileged
    // user could not write in it without the chown.
    if (m_switch_user) {
        const passwd* owner = ::getpwnam(m_owner.c_str());
        if (owner == nullptr || ::chown(m_folder.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
            throw std::runtime_error("cannot give the cluster's folder to " + m_owner);
        }
    }
    const auto data = m_folder / "data";
    create_data(data);
    // No TCP port at all: the socket in the cluster's own folder is the only
    // way in. Durability is of no use to a cluster thrown away at the end.
    std::ofstream settings(data / "postgresql.conf", std::ios::app);
    // Appended after what initdb wrote, because PostgreSQL takes the last value when a setting
    // occurs twice.
    settings << "listen_addresses = ''\n"
             << "unix_socket_directories = '" << m_folder.string() << "'\n"
             << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
             << "max_connections = 200\n";
    // Closing flushes the settings to the file before the server reads it.
    settings.close();
    run(as_owner({(m_binaries / "pg_ctl").string(), "--pgdata", data.string(), "--log",
                  (m_folder / "server.log").string(), "--wait", "--timeout", "60", "start"}),
        "pg_ctl start");
    // Set last, so stop() calls pg_ctl only for a server that came up.
    m_started = true;
}

PostgresqlCluster::~PostgresqlCluster() {
    stop();
}

void PostgresqlCluster::stop() {
    if (m_started) {
        // Must run before the folder goes, since pg_ctl finds the server through the data folder.
        // Immediate mode skips the orderly shutdown, whose work would be deleted anyway.
        run_program(
            as_owner({(m_binaries / "pg_ctl").string(), "--pgdata", (m_folder / "data").string(),
                      "--mode", "immediate", "--wait", "stop"}));
    }
    m_started = false;
    if (!m_folder.empty()) {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
}

// initdb takes seconds, and each test runs in a program of its own, so the
// first program to need a cluster keeps a copy of its fresh data folder
// beside the tests and the others copy that, taking turns through a lock.
void PostgresqlCluster::create_data(const fs::path& data) const {
    const fs::path kept = ORVEL_POSTGRESQL_TEMPLATE;
    const fs::path complete = kept / "complete";
    // The lock file lies beside the template, not inside it, because the template folder is
    // removed and rebuilt below. The lock lasts until the descriptor is closed, on the normal path
    // and on the throwing one.
    const int lock = ::open((kept.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        throw std::runtime_error("cannot lock " + kept.string() + ".lock");
    }
    try {
        if (fs::exists(complete)) {
            // cp -a keeps owner and mode, and PostgreSQL refuses a data folder that its own user
            // does not own.
            run({"cp", "-a", (kept / "data").string(), data.string()}, "copy of the kept cluster");
        } else {
            run(as_owner({(m_binaries / "initdb").string(), "--pgdata", data.string(),
                          "--auth=trust", "--encoding=UTF8", "--locale=C", "--no-sync",
                          "--username", m_owner}),
                "initdb");
            // Clears what an interrupted program may have left without its marker.
            fs::remove_all(kept);
            fs::create_directories(kept);
            run({"cp", "-a", data.string(), (kept / "data").string()}, "copy of the new cluster");
            // Written last, so a half-copied template is never taken for a whole one.
            std::ofstream(complete) << "initdb of " << m_binaries.string() << "\n";
        }
    } catch (...) {
        ::close(lock);
        throw;
    }
    ::close(lock);
}

std::string PostgresqlCluster::create_database() {
    const std::string name = "orvel_test_" + std::to_string(++m_databases);
    // Works as root too: trust authentication lets any local user connect as m_owner.
    run({(m_binaries / "createdb").string(), "--host", m_folder.string(), "--username", m_owner,
         name},
        "createdb");
    return uri(name);
}

std::string PostgresqlCluster::uri(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + m_folder.string() + "&user=" + m_owner;
}

std::vector<std::string> PostgresqlCluster::as_owner(std::vector<std::string> arguments) const {
    if (m_switch_user) {
        // The "--" ends runuser's own options, so that --pgdata and the like reach the program
        // behind it.
        arguments.insert(arguments.begin(), {find_runuser().string(), "-u", m_owner, "--"});
    }
    return arguments;
}

void PostgresqlCluster::run(const std::vector<std::string>& arguments,
                            const std::string& what) const {
    // The C locale keeps error messages untranslated. Before the server has started there is no
    // log, and read_file then adds nothing.
    const auto completed = run_program(arguments, {{"LC_ALL", "C"}});
    if (completed.exit_code != 0) {
        throw std::runtime_error("the test cluster's " + what + " failed: " + completed.error +
                                 completed.output + read_file(m_folder / "server.log"));
    }
}

}  // namespace orvel::testing
