// The page's side of the page calls, the same in both windows (WebKitGTK and WKWebView), which
// put it into the main frame before the page's own script on every load. The program carries
// this file as it stands and puts in the text of this file followed by ("<secret>"); each bound
// name is then made a page function by window.__ilvex.bind("<name>").
//
// A call posts one JSON text {"secret","id","name","args"} to the message handler "ilvex",
// which answers every call exactly once: postMessage's promise resolves with the text
// [true,<result JSON>] or [false,"<error text>"]. The page gets the result, or a rejection with
// the error as a plain string (also when WebKit itself rejects the message).
//
// Calls carry the window's secret, which only this script knows. The built-ins it uses are
// taken when it is put in, before any script of the page runs: a page that later replaces
// JSON.stringify, Promise or the channel's postMessage never sees a call's secret. The message is
// put together as text, so no toJSON of the page is asked either.
(function (secret) {
  if (window.__ilvex) return;
  var stringify = JSON.stringify, parse = JSON.parse, Text = String, P = Promise;
  var bind = Function.prototype.bind, invoke = Function.prototype.call;
  var slice = bind.call(invoke, Array.prototype.slice);
  var then = bind.call(invoke, P.prototype.then);
  var rejected = bind.call(P.reject, P);
  var define = Object.defineProperty;
  var channel = window.webkit.messageHandlers.ilvex;
  var post = bind.call(channel.postMessage, channel);
  var last = 0;

  function call(name, args) {
    var message;
    try {
      message = '{"secret":"' + secret + '","id":' + (++last) + ',"name":' +
                stringify(Text(name)) + ',"args":' + stringify(stringify(slice(args))) + '}';
    } catch (e) { return rejected(Text(e)); }
    return then(post(message), function (text) {
      var answer;
      try { answer = parse(text); } catch (e) { throw Text(e); }
      if (answer[0] !== true) throw Text(answer[1]);
      return answer[1];
    }, function (e) {
      // WebKit rejects with an Error whose message is the native text.
      throw (e && typeof e.message === 'string') ? e.message : Text(e);
    });
  }

  define(window, '__ilvex', { value: Object.freeze({
    call: call,
    bind: function (name) {
      name = Text(name);
      define(window, name, { value: function () { return call(name, arguments); },
                             writable: true, configurable: true, enumerable: true });
    }
  }) });
})
