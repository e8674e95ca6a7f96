#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "transport/call_dispatcher.h"
#include "window/window_registry.h"

namespace orvel::platform {

class ReplyOutbox;

// The host's end of the command bridge: calls arrive in batches from the
// app's web-process extension, which gives the entry point only to the main
// frame's document of the app's own origin, first as user messages and then
// on a channel of the page's own that the host hands over. The host learns
// who is calling from the web view the message or channel belongs to, and
// checks once more that the web view's document is the app's before it
// trusts the call. The answers that are ready together go back to the page in
// one message or frame, the way their calls came.
class PageMessageTransport {
  public:
    struct Options {
        CallDispatcher& dispatcher;
        const WindowRegistry& windows;
        std::string page_origin;
    };

    explicit PageMessageTransport(Options options);

    // Answers the calls of `web_view`'s pages from now on.
    void serve(WebKitWebView* web_view);

  private:
    struct ServedView;

    static gboolean on_message(WebKitWebView* web_view, WebKitUserMessage* message,
                               gpointer served);
    static void hand_over_channel(ServedView& view, WebKitUserMessage* request);
    void dispatch_calls(WebKitWebView* web_view, GVariant* parameters,
                        const std::shared_ptr<ReplyOutbox>& outbox);
    [[nodiscard]] Caller caller_of(WebKitWebView* web_view) const;

    Options m_options;
};

}  // namespace orvel::platform
