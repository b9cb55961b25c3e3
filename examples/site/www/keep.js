// Typed values that meet an expired session are not lost: a form marked
// data-keep saves its fields (never a password or a file) in the tab's
// sessionStorage when it is sent. If the answer is the login page, the
// first page after the login goes back to the form, which gets the values
// again and says that they are not stored yet. Any answer of the form's
// own page (stored, or refused with the values shown) drops them.
(function () {
  'use strict';
  var KEY = 'omKeptForm';
  var kept = null;
  try { kept = JSON.parse(sessionStorage.getItem(KEY) || 'null'); } catch (err) { return; }
  var forms = document.querySelectorAll('form[data-keep]');
  Array.prototype.forEach.call(forms, function (form) {
    form.addEventListener('submit', function () {
      var fields = {};
      Array.prototype.forEach.call(form.elements, function (el) {
        if (!el.name || el.type === 'password' || el.type === 'file' || el.type === 'hidden') return;
        if ((el.type === 'checkbox' || el.type === 'radio') && !el.checked) return;
        fields[el.name] = el.value;
      });
      try {
        sessionStorage.setItem(KEY, JSON.stringify({ path: location.pathname, form: form.id, fields: fields }));
      } catch (err) { /* private mode: nothing kept */ }
    });
  });
  if (!kept) return;
  var query = location.search.split('&');
  var sid = query[query.length - 1];
  var lang = (location.search.match(/[?&]lang=([a-z]{2})/) || [])[1] || 'en';
  if (location.pathname === kept.path) {
    var form = document.getElementById(kept.form);
    var message = document.getElementById('message');
    sessionStorage.removeItem(KEY);
    // The page's own answer to that submission says what happened.
    if (!form || document.querySelector('.msg.ok, .msg.warn, .msg.error')) return;
    Object.keys(kept.fields).forEach(function (name) {
      var el = form.elements[name];
      if (el && el.type !== 'password' && el.type !== 'file') el.value = kept.fields[name];
    });
    if (message) {
      message.textContent = form.getAttribute('data-keep');
      message.className = 'msg warn';
    }
  } else if (/^[0-9A-Za-z]{16}$/.test(sid) && !document.querySelector('form[action*="login.cgi"]')) {
    // Logged in again: back to the form.
    location.replace(kept.path + '?lang=' + lang + '&' + sid);
  }
})();
