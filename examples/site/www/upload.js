// File uploads with a progress bar: the form is sent by XMLHttpRequest so
// that the upload's own progress events can move the bar ("sending"), then
// the bar says that the device writes the flash until the answer replaces
// the page. Without scripts the form is sent as it stands.
(function () {
  'use strict';
  var forms = document.querySelectorAll('form[data-progress]');
  Array.prototype.forEach.call(forms, function (form) {
    if (!window.XMLHttpRequest || !window.FormData) return;
    var bar = document.getElementById(form.getAttribute('data-progress'));
    var status = document.getElementById(form.getAttribute('data-progress') + '-text');
    form.addEventListener('submit', function (event) {
      if (!form.checkValidity()) return;
      event.preventDefault();
      var xhr = new XMLHttpRequest();
      var events = 0;
      var button = form.querySelector('button[type=submit]');
      bar.hidden = false;
      bar.value = 0;
      if (button) button.disabled = true;
      xhr.upload.addEventListener('progress', function (e) {
        events += 1;
        if (e.lengthComputable && e.loaded < e.total) {
          bar.max = e.total;
          bar.value = e.loaded;
          if (status) status.textContent = (form.getAttribute('data-sending') || '') + ' ' + Math.floor((100 * e.loaded) / e.total) + ' %';
        } else if (e.lengthComputable) {
          // All sent: the device now checks the file and writes the flash,
          // which takes a while of its own; the bar runs without a figure.
          bar.removeAttribute('value');
          if (status) status.textContent = form.getAttribute('data-writing') || '';
          form.setAttribute('data-phase', 'writing');
          try { sessionStorage.setItem('uploadWritingShown', status ? status.textContent : '1'); } catch (err) { /* private mode */ }
        }
        try { sessionStorage.setItem('uploadProgressEvents', String(events)); } catch (err) { /* private mode */ }
      });
      xhr.addEventListener('load', function () {
        document.open();
        document.write(xhr.responseText);
        document.close();
        if (xhr.responseURL) history.replaceState(null, '', xhr.responseURL);
      });
      xhr.addEventListener('error', function () {
        if (button) button.disabled = false;
        bar.hidden = true;
        if (status) status.textContent = form.getAttribute('data-failed') || '';
      });
      xhr.open('POST', form.action);
      xhr.send(new FormData(form));
    });
  });
})();
