// The page's side of the web host (main.cpp): each call goes to the page's
// script, which sets Module.page before the first run (page/page.js).
mergeInto(LibraryManager.library, {
  // The PC waits: the browser has its turn until `ms` have passed (-1: until
  // woken), then the PC goes on where it stood.
  kelvra_page_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['page'].sleep(ms, wakeUp);
    });
  },
  kelvra_page_wake: function () {
    Module['page'].wake();
  },
  kelvra_page_console: function (text, length) {
    Module['page'].console(HEAPU8.slice(text, text + length));
  },
  kelvra_page_notice: function (text) {
    Module['page'].notice(UTF8ToString(text));
  },
  kelvra_page_event: function (what, n) {
    Module['page'].event(what, n);
  },
  kelvra_page_open_sound: function () {
    return Module['page'].openSound() ? 1 : 0;
  },
});
