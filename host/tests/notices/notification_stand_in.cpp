// A stand-in for the desktop's notification service on a private session
// bus, for the end-to-end tests: it owns org.freedesktop.Notifications,
// answers Notify with ids counted from 1 and prints each call as one JSON
// line on standard output. A line "click <id>" on standard input makes it
// send that notice's activation token and its default action, as a desktop
// does when the user clicks the notice. It prints "ready" once it owns the
// name, and exits when standard input closes.

#include <gio/gio.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface_name = "org.freedesktop.Notifications";

// GDBus checks calls against this description and refuses unlisted methods or other argument types
// before on_method_call runs. The format strings in the code must agree with it: Notify takes
// "(susssasa{sv}i)" and returns "(u)".
constexpr const char* introspection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// Reaches the callbacks through their data pointer. They run inside the main loop on one thread,
// so the counter needs no lock.
struct StandIn {
    GDBusConnection* connection = nullptr;
    GMainLoop* loop = nullptr;
    std::uint32_t last_id = 0;
};

void print_line(const nlohmann::json& line) {
    // dump escapes line breaks inside strings, so a body of two lines still prints as one. endl
    // flushes, without which a reader on a pipe could wait for the buffer to fill.
    std::cout << line.dump() << std::endl;
}

nlohmann::json notify_record(std::uint32_t id, GVariant* parameters) {
    const char* application = nullptr;
    std::uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    std::int32_t timeout = 0;
    // Ownership differs by format: "&s" lends a pointer into parameters, while "as" makes an
    // iterator and "@a{sv}" a new reference, both released below. The replaced id is read to keep
    // the places in step but is not recorded.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &application, &replaces, &icon, &summary,
                  &body, &actions, &hints, &timeout);
    nlohmann::json record = {{"id", id},         {"app_name", application},
                             {"app_icon", icon}, {"summary", summary},
                             {"body", body},     {"timeout", timeout}};
    // Starts as an array, so a notice without actions gives [] and not null. Keys and labels
    // follow one another in one flat list.
    auto action_list = nlohmann::json::array();
    const char* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) {
        action_list.push_back(action);
    }
    g_variant_iter_free(actions);
    record["actions"] = action_list;
    const char* entry = nullptr;
    // Fails when the hint is missing or is not a string, and the field is then left out. entry
    // points into hints, so it is copied before hints is released.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) {
        record["desktop_entry"] = entry;
    }
    g_variant_unref(hints);
    return record;
}

void on_method_call(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                    const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
    auto* stand_in = static_cast<StandIn*>(data);
    const std::string name(method);
    if (name == "Notify") {
        // Raised before use, so the first notice is 1. The id printed is also the id returned, so
        // a test can click what it read.
        const auto id = ++stand_in->last_id;
        print_line(notify_record(id, parameters));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (name == "GetCapabilities") {
        const char* capabilities[] = {"actions", "body", "body-markup", nullptr};
        // "^as" reads the array up to its null, which must stay last.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "stand-in", "orvel tests", "1.0", "1.2"));
    } else {
        // Of the described methods this leaves CloseNotification, which has no result: a null
        // value sends an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

void emit(StandIn& stand_in, const char* signal, GVariant* parameters) {
    // Without a destination the signal is broadcast. The call takes over the floating parameters,
    // so nothing is released here.
    g_dbus_connection_emit_signal(stand_in.connection, nullptr, object_path, interface_name, signal,
                                  parameters, nullptr);
    // Waits until the signal is written out, so the "clicked" line follows both signals.
    g_dbus_connection_flush_sync(stand_in.connection, nullptr, nullptr);
}

gboolean on_input(GIOChannel* channel, GIOCondition /*condition*/, gpointer data) {
    auto* stand_in = static_cast<StandIn*>(data);
    gchar* line = nullptr;
    gsize length = 0;
    const auto status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    // The end of input is the order to stop; removing the watch keeps the closed input from
    // calling this again.
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(stand_in->loop);
        return G_SOURCE_REMOVE;
    }
    const std::string command(line != nullptr ? line : "", length);
    g_free(line);
    unsigned long id = 0;
    // A line without a number after "click" is ignored.
    if (std::sscanf(command.c_str(), "click %lu", &id) == 1) {
        const auto notice = static_cast<std::uint32_t>(id);
        const auto token = "stand-in-token-" + std::to_string(notice);
        emit(*stand_in, "ActivationToken", g_variant_new("(us)", notice, token.c_str()));
        emit(*stand_in, "ActionInvoked", g_variant_new("(us)", notice, "default"));
        print_line({{"clicked", notice}});
    }
    return G_SOURCE_CONTINUE;
}

void on_name_acquired(GDBusConnection* /*connection*/, const gchar* /*name*/, gpointer /*data*/) {
    std::cout << "ready" << std::endl;
}

// Also called at the start when another process owns the name, because the request does not queue
// for it.
void on_name_lost(GDBusConnection* /*connection*/, const gchar* name, gpointer data) {
    std::cerr << "the stand-in could not own " << name << '\n';
    g_main_loop_quit(static_cast<StandIn*>(data)->loop);
}

}  // namespace

int main() {
    GError* error = nullptr;
    StandIn stand_in;
    stand_in.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (stand_in.connection == nullptr) {
        std::cerr << "no session bus: " << error->message << '\n';
        g_error_free(error);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    const GDBusInterfaceVTable vtable = {.method_call = &on_method_call,
                                         .get_property = nullptr,
                                         .set_property = nullptr,
                                         .padding = {}};
    // Registered before the name is requested, so a caller that finds the name also finds the
    // object.
    g_dbus_connection_register_object(stand_in.connection, object_path, node->interfaces[0],
                                      &vtable, &stand_in, nullptr, nullptr);
    // Must exist before the name is requested, since on_name_lost quits it.
    stand_in.loop = g_main_loop_new(nullptr, FALSE);
    const auto owner = g_bus_own_name_on_connection(
        stand_in.connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        &on_name_acquired, &on_name_lost, &stand_in, nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    // G_IO_HUP also wakes on_input when the writer closes the pipe without sending a line.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &on_input, &stand_in);
    g_main_loop_run(stand_in.loop);
    g_bus_unown_name(owner);
    g_io_channel_unref(input);
    g_main_loop_unref(stand_in.loop);
    g_dbus_node_info_unref(node);
    g_object_unref(stand_in.connection);
    return 0;
}
