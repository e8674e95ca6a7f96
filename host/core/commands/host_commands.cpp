/*
 * Ties the plain names the page calls to the functions that answer them and to the structs their
 * JSON arguments are decoded into. The table is a compile-time constant, so worker threads can
 * look names up in it without a lock.
 */
#include "commands/host_commands.h"

#include <array>

#include "commands/desktop_notices.h"
#include "commands/placeholders/packs.h"
#include "commands/placeholders/pty.h"
#include "commands/placeholders/runtime.h"
#include "commands/placeholders/vault.h"
#include "commands/terminal_commands.h"
#include "commands/vault_commands.h"

#ifdef ORVEL_BRIDGE_BENCHMARK
#include "commands/benchmark.h"
#endif

namespace orvel::commands {
namespace {

using command_bridge::command;
using command_bridge::NoArguments;

// The array takes its size from its rows: 23 normally, 26 in the benchmark build. The string is
// the name the page sends, so renaming a function leaves callers alone while changing the string
// breaks them. Close names are separate commands with their own argument structs: kill_pty takes
// TerminalHandleArguments, pty_kill takes PtySessionArguments. vault_test is the one deferred row,
// so its answer may come after the function has returned.
constexpr std::array table = {
    command<NoArguments, load_packs>("load_packs"),
    command<InstallFromUrlArguments, install_pack_from_url>("install_pack_from_url"),
    command<InstallFromFileArguments, install_pack_from_file>("install_pack_from_file"),
    command<UninstallPackArguments, uninstall_pack>("uninstall_pack"),
    command<SpawnTerminalArguments, spawn_agent_terminal>("spawn_agent_terminal"),
    command<TerminalInputArguments, send_pty_input>("send_pty_input"),
    command<TerminalResizeArguments, resize_pty>("resize_pty"),
    command<TerminalHandleArguments, kill_pty>("kill_pty"),
    command<NoArguments, get_api_keys_metadata>("get_api_keys_metadata"),
    command<StoreKeyArguments, store_api_key>("store_api_key"),
    command<ProviderArguments, delete_api_key>("delete_api_key"),
    command<NoArguments, get_runtime_status>("get_runtime_status"),
    command<NoArguments, restart_runtime>("restart_runtime"),
    command<PtySpawnArguments, pty_spawn>("pty_spawn"),
    command<PtyWriteArguments, pty_write>("pty_write"),
    command<PtyResizeArguments, pty_resize>("pty_resize"),
    command<PtySessionArguments, pty_kill>("pty_kill"),
    command<PtyAcknowledgeArguments, pty_ack>("pty_ack"),
    command<NoArguments, vault_list>("vault_list"),
    command<CreateKeyArguments, vault_create>("vault_create"),
    command<KeyIdArguments, vault_delete>("vault_delete"),
    command_bridge::deferred_command<KeyIdArguments, vault_test>("vault_test"),
    command<DesktopNoticeArguments, show_desktop_notice>("show_desktop_notice"),
#ifdef ORVEL_BRIDGE_BENCHMARK
    command<NoArguments, benchmark_now>("benchmark_now"),
    command<EmitEventsArguments, benchmark_emit_events>("benchmark_emit_events"),
    command<SleepArguments, benchmark_sleep>("benchmark_sleep"),
#endif
};

}  // namespace

// The span points into static storage, so a router can keep it for the life of the program without
// copying the rows.
std::span<const command_bridge::CommandEntry> host_commands() {
    return table;
}

}  // namespace orvel::commands
