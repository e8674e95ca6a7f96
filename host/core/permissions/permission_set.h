#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/caller.h"
#include "result.h"

namespace orvel::permissions {

enum class HostPlatform { gnu_linux, mac_os };

// The platform this host was built for.
HostPlatform current_platform();

// One program the page may run, with exactly these arguments.
struct ProgramGrant {
    std::string program;
    std::vector<std::string> arguments;
    std::optional<HostPlatform> platform;  // Any platform when absent.
};

// One granted operation: its full name ("window.inner_size"), the window
// labels and web view labels (glob patterns) that may call it, and, for the
// program runner, the programs it may run. Every grant requires the caller's
// page to be local content; there are no deny entries.
struct Grant {
    std::string operation;
    std::vector<std::string> windows;
    std::vector<std::string> web_views;  // Empty: any web view of a granted window.
    std::vector<ProgramGrant> programs;
};

// "Command <name> not allowed by ACL"
std::string not_allowed_message(std::string_view operation);

// Decides which operations of the window shell and its facilities a page may
// call, and which pages may call the host at all.
class PermissionSet {
  public:
    PermissionSet(std::vector<Grant> grants, std::vector<std::string> trusted_windows);

    // Only the packaged documents in a trusted window may call anything, host
    // commands included: a remote page in the window (such as a hub page the
    // marketplace embeds) must never reach the host.
    [[nodiscard]] bool admits_caller(const Caller& caller) const;

    // Whether `operation` is granted to `caller`; refused with the not-allowed text.
    [[nodiscard]] Status check(std::string_view operation, const Caller& caller) const;

    // Whether the program runner may run `program` with exactly `arguments` on
    // `platform`; refused with the not-allowed text of `operation`.
    [[nodiscard]] Status check_program(std::string_view operation, std::string_view program,
                                       std::span<const std::string> arguments,
                                       HostPlatform platform) const;

    [[nodiscard]] std::span<const Grant> grants() const { return m_grants; }

  private:
    [[nodiscard]] const Grant* find(std::string_view operation) const;

    std::vector<Grant> m_grants;  // Sorted by operation name.
    std::vector<std::string> m_trusted_windows;
};

// The set the UI runs with, fixed at build time.
const PermissionSet& ui_permission_set();

// The full operation name of the program runner, whose grant is scoped.
inline constexpr std::string_view run_program_operation = "shell.execute";

}  // namespace orvel::permissions
