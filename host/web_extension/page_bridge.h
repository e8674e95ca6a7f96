#pragma once

#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <string_view>

#include "system/glib_handle.h"
#include "transport/framed_channel.h"

namespace orvel::web_extension {

// The bridge's end in one page of the web process. It gives the command
// bridge's entry point to each new document of the main frame whose origin
// is the app's, and hands the host's event batches to that document's
// runtime. It lives as long as its page.
class PageBridge {
  public:
    PageBridge(WebKitWebPage* page, std::string allowed_origin, WebKitScriptWorld* isolated_world);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;
    PageBridge(PageBridge&&) = delete;
    PageBridge& operator=(PageBridge&&) = delete;

    // The window object of `frame` in the page's main world was just cleared
    // for a new document.
    void on_window_object_cleared(WebKitFrame* frame);

    // Takes the host's replies and event batches; false for a message that
    // is neither.
    bool on_message(WebKitUserMessage* message);

    // Sends one turn's calls, given as command name and arguments text in
    // turn, and returns the number of the first.
    double send_calls(const char* const* texts);

  private:
    static void on_channel_reply(GObject* page, GAsyncResult* result, gpointer self);
    void open_channel(WebKitUserMessage* reply);
    void on_channel_frame(std::string_view frame);
    [[nodiscard]] bool document_is_the_apps(WebKitFrame* frame) const;
    void install_entry_point(JSCContext* context);
    void settle(GVariant* replies);
    void deliver(const char* batch_text, GVariant* byte_payloads);

    WebKitWebPage* m_page;
    std::string m_allowed_origin;
    WebKitScriptWorld* m_isolated_world;
    // The page world of the main frame's current document when that document
    // has the entry point; only it receives events.
    platform::GlibHandle<JSCContext> m_served_context;
    // That document's function that settles a call by its number.
    platform::GlibHandle<JSCValue> m_settle;
    // Numbers every call of the page, whichever document made it.
    guint64 m_next_call = 1;
    // The page's own channel to the host, once the host has handed it over.
    std::unique_ptr<platform::FramedChannel> m_channel;
    // Cancels the request for the channel when the page goes first.
    platform::GlibHandle<GCancellable> m_cancellable;
};

}  // namespace orvel::web_extension
