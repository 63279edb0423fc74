// The page's side of the gate to the application. Each event reaches the application as a
// navigation to "tetravue:" + text + "#" + key, which the application takes and stops, so the
// page stays.
//
//   gate.send('PlayerStateChanged(' + state + ')');
//   gate.send('ZoomChanged(' + zoom + ')', 'ZoomChanged');
//
// An event sent with a key reports a state of which only the latest matters: it replaces one
// with the same key still waiting, and is dropped when it equals the text just sent, which
// the application already shows.
//
// - The key is the query item "gate" of the address the application loaded the page from. The
//   application refuses a navigation without it, such as one that a frame of another origin
//   (the video site's player, an advertisement in it) makes of the whole page after a click
//   inside it: such a frame cannot read this page's address. The key leaves the address, the
//   rest of which stays as it was, before any other script of the page can read it, so that
//   none passes it on to a frame.
// - Nothing goes before the page's load has ended, in the task after its load event: a
//   navigation during loading would cancel the load, and the view would report it failed.
//   Then the load report "ScriptLoaded" goes first.
// - One navigation at a time, from a queue, at least INTERVAL_MS apart: Chromium ignores a
//   page's navigations beyond 200 in 10 seconds.
// - The application drops a text equal to the one before it (ignoring case) that comes within
//   two seconds of it, so such a text waits until REPEAT_MS after the first.
var gate = (function () {
    'use strict';

    var SCHEME = 'tetravue:';
    var INTERVAL_MS = 60;
    var REPEAT_MS = 2500;

    var KEY = '';
    var items = location.search ? location.search.slice(1).split('&') : [];
    var others = items.filter(function (item) {
        var name = item.split('=', 1)[0];
        if (name !== 'gate')
            return true;
        KEY = item.slice(name.length + 1);
        return false;
    });
    if (others.length !== items.length) {
        history.replaceState(history.state, '',
            location.pathname + (others.length ? '?' + others.join('&') : '') + location.hash);
    }

    var queue = [];
    var loaded = false;
    var timer = null;
    var last = { text: '', time: -Infinity };

    function pump() {
        timer = null;
        if (!loaded || queue.length === 0)
            return;
        var next = queue[0];
        var repeat = next.text.toLowerCase() === last.text.toLowerCase();
        if (repeat && next.key && performance.now() - last.time < REPEAT_MS) {
            queue.shift();
            pump();
            return;
        }
        var wait = last.time + (repeat ? REPEAT_MS : INTERVAL_MS) - performance.now();
        if (wait > 0) {
            timer = setTimeout(pump, wait);
            return;
        }
        queue.shift();
        last = { text: next.text, time: performance.now() };
        location.href = SCHEME + encodeURIComponent(next.text) + '#' + KEY;
        if (queue.length > 0)
            timer = setTimeout(pump, INTERVAL_MS);
    }

    function send(text, key) {
        if (key) {
            queue = queue.filter(function (event) {
                return event.key !== key;
            });
        }
        queue.push({ text: String(text), key: key });
        if (timer === null)
            pump();
    }

    // The load ends once the load event has been dispatched to every handler. The report goes
    // in a task of its own after that: a message, since a hidden page's timers may wait a
    // second.
    window.addEventListener('load', function () {
        var channel = new MessageChannel();
        channel.port1.onmessage = function () {
            loaded = true;
            queue.unshift({ text: 'ScriptLoaded' });
            pump();
        };
        channel.port2.postMessage(null);
    });

    return { send: send, answered: false };
})();

// The application's answer to the load report. This page only ever reports by navigation, so
// there is nothing to switch; the answer is noted as the sign that the application hears it.
function dontuseScriptGate() {
    gate.answered = true;
}
