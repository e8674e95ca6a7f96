// Made once per document, as the first script the page's world runs, so the
// intrinsics it keeps (`queueMicrotask`, passed in as `defer`) are still the
// engine's own. Calls made in one turn of the page's event loop leave together
// in one message when the turn ends; each waits, by its number, for the host's
// answer. It returns the entry point and the function that settles a call.
// Both texts are made before anything is queued: a value whose conversion
// throws rejects its own call and must not leave the queue's names and texts
// out of step.
(function (send, defer) {
  var waiting = Object.create(null);
  var outgoing = [];
  var settlers = [];
  function flush() {
    var texts = outgoing,
      waiters = settlers;
    outgoing = [];
    settlers = [];
    var first = send(texts);
    for (var i = 0; i < waiters.length; i++) waiting[first + i] = waiters[i];
  }
  function settle(number, succeeded, text) {
    var settler = waiting[number];
    if (settler === undefined) return;
    delete waiting[number];
    settler([succeeded, text]);
  }
  function enter(command, argumentsText) {
    return new Promise(function (resolve) {
      var name = String(command),
        text = String(argumentsText);
      if (settlers.length === 0) defer(flush);
      outgoing[outgoing.length] = name;
      outgoing[outgoing.length] = text;
      settlers[settlers.length] = resolve;
    });
  }
  return [enter, settle];
});
