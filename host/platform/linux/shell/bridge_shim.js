// Page side of the host bridge. The host embeds this file and calls
// installViewerBridge(name, transport) once per page function it binds, before any script of the
// page runs.
//
// transport.kind "webkit" (desktop window): the function posts its text, behind transport.key, to
// the WebKit script message handler of the same name; replies and events arrive as scripts the
// host evaluates. The key tells the host the message comes from this frame: other frames can
// reach the handler too, but not the key.
//
// transport.kind "http" (browser mode): the function posts its text to the page's own loopback
// server, and the host's replies and events arrive as scripts on a server-sent event stream. Both
// directions carry the bridge token that only the printed URL gave out. Calls made before the
// stream is open wait for it, so no reply can be sent before the page listens. A large script
// comes as a notice naming it, and is fetched as a reply of its own; the scripts after it wait
// for it, so they still run in the order the host sent them.
function installViewerBridge(name, transport) {
  "use strict";

  const REPLY_HEAD =
    /^window\.__nativeCallback && window\.__nativeCallback\('((?:[^'\\]|\\.)*)', (true|false), \(/;
  const REPLY_HEAD_MAX = 512;
  const REPLY_TAIL = ").data);";
  const LARGE_MESSAGE_CHARS = 256 * 1024;
  const BODY_SLICE_CHARS = 256 * 1024;
  const HELD_NOTICE = /^\/\*held:(\d+)\*\/$/;

  if (transport.kind === "webkit") {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers[name];
    if (!handler) return;
    window[name] = function (text) {
      handler.postMessage(transport.key + String(text));
    };
    return;
  }

  const state = (window.__viewerHttpBridge = window.__viewerHttpBridge || openStream(transport));

  window[name] = function (text) {
    const call = { name: name, text: String(text) };
    if (state.open) post(transport, call);
    else state.waiting.push(call);
  };

  if (!window.__viewerBrowserDialogs) window.__viewerBrowserDialogs = browserDialogs();

  function openStream(t) {
    // running: while a held script is fetched, the promise after which the next script runs.
    // inFlight: requests posted whose answers have not arrived.
    const s = { open: false, waiting: [], sending: Promise.resolve(), inFlight: 0, running: null };
    const url = t.eventsPath + "?" + t.tokenParam + "=" + encodeURIComponent(t.token);
    const events = new EventSource(url);
    events.onopen = function () {
      s.open = true;
      const calls = s.waiting.splice(0);
      for (const call of calls) post(t, call);
    };
    events.onerror = function () {
      s.open = events.readyState === EventSource.OPEN;
    };
    events.onmessage = function (event) {
      const held = HELD_NOTICE.exec(event.data);
      if (!held && !s.running) return run(event.data);
      // The fetch starts at once; the script runs after those before it.
      const text = held ? fetchHeld(t, held[1]) : event.data;
      const after = (s.running || Promise.resolve()).then(function () {
        return text;
      });
      const done = after.then(run, function (err) {
        console.error(err);
      });
      s.running = done;
      done.then(function () {
        if (s.running === done) s.running = null;
      });
    };
    return s;
  }

  function run(text) {
    try {
      if (!deliverReply(text)) {
        // Indirect eval: the host's scripts run in the global scope, as in the desktop window.
        (0, eval)(text);
      }
    } catch (err) {
      console.error(err);
    }
  }

  function fetchHeld(t, id) {
    const headers = {};
    headers[t.tokenHeader] = t.token;
    return fetch(t.heldPath + "?id=" + id, { headers: headers, cache: "no-store" }).then(
      function (response) {
        if (!response.ok) throw new Error("held script " + id + ": " + response.status);
        return response.text();
      },
    );
  }

  // A reply to a request is a script of one fixed shape:
  //   window.__nativeCallback && window.__nativeCallback('<id>', <ok>, (<JSON>).data);
  // Its JSON is read with JSON.parse rather than run as script source: a file's text read as a
  // string literal costs the script parser several times what JSON.parse takes. Anything else,
  // or a reply that does not parse, runs as the script it is.
  function deliverReply(text) {
    const head = REPLY_HEAD.exec(text.slice(0, REPLY_HEAD_MAX));
    if (!head || !text.endsWith(REPLY_TAIL)) return false;
    let data;
    try {
      data = JSON.parse(text.slice(head[0].length, text.length - REPLY_TAIL.length)).data;
    } catch (err) {
      return false;
    }
    if (window.__nativeCallback) {
      window.__nativeCallback(head[1].replace(/\\(.)/g, "$1"), head[2] === "true", data);
    }
    return true;
  }

  // One request at a time: the host takes the page's messages in the order they reach it, and
  // parallel requests may reach it in any order (language-server traffic depends on it). With
  // none in flight, a small message goes out at once: ahead of the page's work queued meanwhile
  // (the render of the event that made the request), which the host's answer then overlaps.
  function post(t, call) {
    const headers = { "Content-Type": "text/plain;charset=UTF-8" };
    headers[t.tokenHeader] = t.token;
    const small = call.text.length < LARGE_MESSAGE_CHARS;
    function send(body) {
      return fetch(t.sendPath + "?name=" + encodeURIComponent(call.name), {
        method: "POST",
        headers: headers,
        body: body,
      });
    }
    const sent =
      state.inFlight === 0 && small
        ? send(call.text)
        : state.sending
            .then(function () {
              return small ? call.text : bodyInSlices(call.text);
            })
            .then(send);
    state.inFlight += 1;
    state.sending = sent
      .catch(function (err) {
        console.error(err);
      })
      .then(function () {
        state.inFlight -= 1;
      });
  }

  // A large message (a whole document) becomes the request body a slice per task: the browser
  // encodes a text body as it takes it, which for megabytes at once is one long task.
  function bodyInSlices(text) {
    const parts = [];
    let at = 0;
    return new Promise(function (resolve) {
      function next() {
        let end = Math.min(text.length, at + BODY_SLICE_CHARS);
        // Never between the halves of a surrogate pair: each would be encoded as U+FFFD.
        const last = text.charCodeAt(end - 1);
        if (end < text.length && last >= 0xd800 && last <= 0xdbff) end += 1;
        parts.push(new Blob([text.slice(at, end)]));
        at = end;
        if (at < text.length) setTimeout(next, 0);
        else resolve(new Blob(parts));
      }
      setTimeout(next, 0);
    });
  }

  // Dialogs that a desktop would draw natively, drawn in the page. Each answers through the
  // bound function __viewerDialogReply with {"id", "value"}.
  function browserDialogs() {
    function reply(id, value) {
      if (typeof window.__viewerDialogReply === "function") {
        window.__viewerDialogReply(JSON.stringify({ id: id, value: value }));
      }
    }

    function pickFolder(texts, id) {
      const path = window.prompt(texts.title, "");
      reply(id, path === null ? "" : path.trim());
    }

    function askSave(texts, id) {
      const overlay = document.createElement("div");
      overlay.setAttribute("role", "dialog");
      overlay.setAttribute("aria-modal", "true");
      overlay.style.cssText =
        "position:fixed;inset:0;z-index:2147483647;display:flex;align-items:center;" +
        "justify-content:center;background:rgba(0,0,0,0.35);font:14px system-ui,sans-serif";
      const box = document.createElement("div");
      box.style.cssText =
        "max-width:480px;padding:20px 22px;border-radius:8px;background:Canvas;color:CanvasText;" +
        "box-shadow:0 8px 32px rgba(0,0,0,0.35);white-space:pre-wrap";
      const title = document.createElement("div");
      title.style.cssText = "font-weight:600;margin-bottom:10px";
      title.textContent = texts.title;
      const message = document.createElement("div");
      message.textContent = texts.message;
      const buttons = document.createElement("div");
      buttons.style.cssText = "display:flex;gap:8px;justify-content:flex-end;margin-top:18px";
      box.append(title, message, buttons);
      overlay.append(box);

      let answered = false;
      function finish(value) {
        if (answered) return;
        answered = true;
        document.removeEventListener("keydown", onKey, true);
        overlay.remove();
        reply(id, value);
      }
      function onKey(event) {
        if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          finish("cancel");
        }
      }
      for (const [label, value] of [
        [texts.yes, "save"],
        [texts.no, "discard"],
        [texts.cancel, "cancel"],
      ]) {
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = label;
        button.addEventListener("click", function () {
          finish(value);
        });
        buttons.append(button);
      }
      document.addEventListener("keydown", onKey, true);
      document.body.append(overlay);
      buttons.firstChild.focus();
    }

    return { pickFolder: pickFolder, askSave: askSave };
  }
}
