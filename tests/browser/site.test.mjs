// The sample pages in a real browser: scripts/demo serves them from this
// build on a free port with a fresh simulated device of its own, and
// Debian's chromium, driven by playwright-core, uses them as a person
// would. A screenshot of each page is kept in OMCGI_ARTIFACT_DIR. With
// OMCGI_BOARD=1 the same cases run against an emulated board
// (scripts/demo --board): what they read or change in the host demo's
// device folder and processes, they read or change on the board through
// its serial console.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { accessSync, constants, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { boardConsole, freePort, printfBytes, shellQuote, startBoard } from './board-console.mjs';

const SRC = process.env.OMCGI_SOURCE_DIR;
const BUILD = process.env.OMCGI_BUILD_DIR;
const ARTIFACTS = process.env.OMCGI_ARTIFACT_DIR;
const SID = /^[0-9A-Za-z]{16}$/;
const BOARD = process.env.OMCGI_BOARD === '1';

let root; // the simulated device of this run
let demo; // the scripts/demo process
let demoOut = '';
let base; // http://127.0.0.1:PORT
let second; // { from, base }: a request from another computer
let passwords; // { admin, trainer }: the factory login the demo prints, then as changed
let pids; // { presentd, httpd }; on the board { qemu }
let board; // on the board: its serial console
let browser;
let admin; // { context, page, sid }

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const file = path.join(dir || '.', name);
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch { /* not here */ }
  }
  throw new Error(`${name} is not on PATH`);
}

// Waits until the demo has printed its address and login, or fails.
function demoReady(child) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the demo did not start:\n${demoOut}`)), 30000);
    const look = () => {
      const url = demoOut.match(/open (http:\/\/127\.0\.0\.1:\d+)\/\S*/);
      const login = demoOut.match(/factory login: admin \/ (\S+) \(trainer \/ (\S+)\)/);
      const procs = demoOut.match(/presentd pid (\d+), httpd pid (\d+)/);
      if (url && login && procs) {
        clearTimeout(timer);
        resolve({ base: url[1], admin: login[1], trainer: login[2], presentd: +procs[1], httpd: +procs[2] });
      }
    };
    child.stdout.on('data', (d) => { demoOut += d; look(); });
    child.stderr.on('data', (d) => { demoOut += d; });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`the demo ended (${code}):\n${demoOut}`)); });
  });
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').split(' ')[2].startsWith('Z');
  } catch {
    return false;
  }
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(ARTIFACTS, `${name}.png`), fullPage: true });
}

async function text(page, selector) {
  return (await page.locator(selector).textContent()).trim();
}

async function logIn(page, user, password, lang = 'en', site = base) {
  await page.goto(`${site}/cgi-bin/login.cgi?lang=${lang}`);
  await page.fill('#user', user);
  await page.fill('#password', password);
  await page.click('button[type=submit]');
  await page.waitForLoadState();
}

function sidOf(page) {
  const sid = new URL(page.url()).search.split('&').pop();
  assert.match(sid, SID, `the session id is the last item of ${page.url()}`);
  return sid;
}

// A form POST from another local address, as from a second computer.
function postFrom(localAddress, url, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, {
      method: 'POST', localAddress,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { data += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// A POST of a body made by hand, for requests no browser sends.
function rawPost(url, headers, body) {
  return new Promise((resolve, reject) => {
    // A connection of its own each time: the server closes after one answer.
    const req = http.request(url, { method: 'POST', agent: false, headers: { 'Content-Length': body.length, ...headers } }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { data += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// GET of a page as bytes, on a connection of its own.
function getBytes(url) {
  return new Promise((resolve, reject) => {
    http.get(url, { agent: false }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
}

// The calls of a playwright request context that the header checks use,
// each request on a connection of its own; redirects are not followed.
const ownConnections = {
  async get(url) { return answerOf(await getBytes(url)); },
  async post(url, { form }) {
    return answerOf(await rawPost(url, { 'Content-Type': 'application/x-www-form-urlencoded' }, Buffer.from(new URLSearchParams(form).toString())));
  },
};

function answerOf(answer) {
  return { status: () => answer.status, headers: () => answer.headers };
}

// A multipart/form-data body of [name, filename or null, bytes] parts.
function multipartBody(boundary, parts) {
  const pieces = [];
  for (const [name, filename, bytes] of parts) {
    const file = filename === null ? '' : `; filename="${filename}"`;
    pieces.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"${file}\r\n\r\n`), Buffer.from(bytes), Buffer.from('\r\n'));
  }
  pieces.push(Buffer.from(`--${boundary}--\r\n`));
  return Buffer.concat(pieces);
}

const md5 = (bytes) => createHash('md5').update(bytes).digest('hex');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs a command on the board's console; fails the test unless it succeeds.
async function onBoard(command, ms) {
  const { out, status } = await board.run(command, ms);
  assert.equal(status, 0, `${command}: ${out}`);
  return out;
}

// The device's own files (/tmp, /var/log) for the cases that look at them
// or change them: on the host in the demo's device folder, on the board
// through its console.
const device = {
  async list(dir) {
    if (!BOARD) return readdirSync(path.join(root, dir));
    return (await onBoard(`ls -A1 ${dir}`)).split('\n').filter(Boolean);
  },
  async read(file) {
    if (!BOARD) return readFileSync(path.join(root, file));
    return Buffer.from((await onBoard(`base64 ${file}`)).replace(/\s/g, ''), 'base64');
  },
  async write(file, bytes) {
    if (!BOARD) return writeFileSync(path.join(root, file), bytes);
    await onBoard(`printf '${printfBytes(bytes)}' >${file}`);
  },
  async remove(files) {
    if (!BOARD) return files.forEach((f) => rmSync(path.join(root, f)));
    await onBoard(`rm ${files.join(' ')}`);
  },
};

// The session slot files, each a name of /var/log.
async function sessionSlots() {
  return (await device.list('/var/log')).filter((f) => /^session\d\d$/.test(f));
}

async function removeSessions() {
  const slots = await sessionSlots();
  if (slots.length) await device.remove(slots.map((f) => `/var/log/${f}`));
}

// The partitions as stored: on the host the demo's partition files, on the
// board as nanddump reads its mtd devices, bad blocks skipped.
const PARTITIONS = { config: ['mtd/mtd4.img', '/dev/mtd2'], mirror: ['mtd/mtd6.img', '/dev/mtd3'], osd: ['mtd/mtd10.img', '/dev/mtd5'] };

// The first `length` bytes of a partition (all of it without a length).
async function partitionBytes(part, length) {
  const [file, mtd] = PARTITIONS[part];
  if (!BOARD) return readFileSync(path.join(root, file)).subarray(0, length);
  const out = await onBoard(`nanddump -q --bb=skipbad ${mtd} | head -c ${length} | base64`);
  return Buffer.from(out.replace(/\s/g, ''), 'base64');
}

// The MD5 of the first `length` bytes of a partition (all of it without a
// length): the OSD image is compared so, not sent over the board's console.
async function partitionMd5(part, length) {
  const [file, mtd] = PARTITIONS[part];
  if (!BOARD) return md5(readFileSync(path.join(root, file)).subarray(0, length));
  const out = await onBoard(`nanddump -q --bb=skipbad ${mtd}${length === undefined ? '' : ` | head -c ${length}`} | md5sum`);
  return out.trim().split(/\s+/)[0];
}

// The address that the pages saw the tests come from.
const CLIENT = BOARD ? '10.0.2.2' : '127.0.0.1';

// Runs a page as the server would: a request from CLIENT with `env`
// beside it and `body` on its standard input. With closedOutput its
// standard output is a pipe whose reading end is already closed. Gives
// what it wrote and the signal that ended it, if one did.
async function runPage(cgi, env, body = '', closedOutput = false) {
  const request = { REMOTE_ADDR: CLIENT, HTTP_HOST: '127.0.0.1', ...env };
  if (!BOARD) {
    const file = path.join(BUILD, 'examples/www/cgi-bin', cgi);
    const hostEnv = { PATH: process.env.PATH, OMCGI_HOST_ROOT: root, ...request };
    const perl = 'pipe(R, W) or die; close R; open(STDOUT, ">&W") or die; close W; exec @ARGV or die';
    const result = closedOutput ? spawnSync('perl', ['-e', perl, file], { env: hostEnv })
      : spawnSync(file, [], { input: body, encoding: 'latin1', env: hostEnv });
    return { stdout: closedOutput ? '' : result.stdout, signal: result.signal };
  }
  const page = `env -i ${Object.entries(request).map(([k, v]) => `${k}=${shellQuote(v)}`).join(' ')} /www/cgi-bin/${cgi}`;
  // The reading end of the page's output closes before the page starts:
  // the page waits on /var/go until then.
  const out = closedOutput
    ? await onBoard(`rm -f /var/go && mkfifo /var/go && ( read _ </var/go; ${page} </dev/null 2>/dev/null; echo "rc $?" >&2 ) | ( exec 0<&-; echo >/var/go ); rm /var/go`)
    : await onBoard(`${body.length ? `printf '${printfBytes(body)}' |` : ''} ${page} ${body.length ? '' : '</dev/null'} >/var/page.out 2>/dev/null; ` +
      'echo "rc $?"; base64 /var/page.out; rm /var/page.out');
  const [, rc, rest] = out.match(/^rc (\d+)\n([\s\S]*)$/);
  return { stdout: closedOutput ? '' : Buffer.from(rest.replace(/\s/g, ''), 'base64').toString('latin1'), signal: signalOf(+rc) };
}

// The signal that an exit status of the board's shell stands for.
function signalOf(status) {
  return status > 128 ? Object.keys(os.constants.signals).find((k) => os.constants.signals[k] === status - 128) : null;
}

async function useBoard() {
  let ready;
  ({ root, demo, ready } = await startBoard(SRC, 'omcgi-board-site-', (d) => { demoOut += d; }, () => demoOut));
  board = boardConsole(root);
  ({ base } = ready);
  // The board sees each forwarded port as a computer of its own.
  second = { from: '127.0.0.1', base: ready.base2 };
  passwords = { admin: ready.admin, trainer: ready.trainer };
  pids = { qemu: ready.qemu };
}

before(async () => {
  if (BOARD) {
    assert.ok(SRC && ARTIFACTS, 'OMCGI_SOURCE_DIR and OMCGI_ARTIFACT_DIR are set');
    mkdirSync(ARTIFACTS, { recursive: true });
    await useBoard();
    browser = await chromium.launch({ executablePath: findOnPath('chromium') });
    return;
  }
  assert.ok(SRC && BUILD && ARTIFACTS, 'OMCGI_SOURCE_DIR, OMCGI_BUILD_DIR and OMCGI_ARTIFACT_DIR are set');
  mkdirSync(ARTIFACTS, { recursive: true });
  root = mkdtempSync(path.join(os.tmpdir(), 'omcgi-browser-'));
  const port = await freePort();
  demo = spawn(path.join(SRC, 'scripts/demo'),
    ['--no-build', '--build-dir', BUILD, '--root', root, '--port', String(port)],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const ready = await demoReady(demo);
  ({ base } = ready);
  second = { from: '127.0.0.2', base };
  passwords = { admin: ready.admin, trainer: ready.trainer };
  pids = { presentd: ready.presentd, httpd: ready.httpd };
  browser = await chromium.launch({ executablePath: findOnPath('chromium') });
});

after(async () => {
  if (browser) await browser.close();
  if (BOARD) {
    // SIGTERM powers the board off; it saves its flash on the way down.
    if (demo && demo.exitCode === null) {
      demo.kill('SIGTERM');
      await Promise.race([new Promise((r) => demo.once('exit', r)), new Promise((r) => setTimeout(r, 40000))]);
      if (demo.exitCode === null) demo.kill('SIGKILL');
    }
    if (pids && alive(pids.qemu)) process.kill(pids.qemu, 'SIGKILL');
    if (root) {
      try { copyFileSync(path.join(root, 'serial.log'), path.join(ARTIFACTS, 'serial.log')); } catch { /* none */ }
      rmSync(root, { recursive: true, force: true });
    }
    return;
  }
  if (demo && demo.exitCode === null) demo.kill('SIGKILL');
  // httpd and its pages run in a session of their own, which a killed
  // demo no longer stops.
  if (pids) try { process.kill(-pids.httpd, 'SIGKILL'); } catch { /* already gone */ }
  if (root) {
    try { copyFileSync(path.join(root, 'httpd.log'), path.join(ARTIFACTS, 'httpd.log')); } catch { /* none */ }
    rmSync(root, { recursive: true, force: true });
  }
});

test('every text that the pages use is there, and not empty, in each language', () => {
  const site = path.join(SRC, 'examples/site/web');
  const table = (lang) => new Map(readFileSync(path.join(site, 'lang', `${lang}.txt`), 'utf8').split('\n')
    .filter((l) => l.trim() !== '' && !l.trimStart().startsWith('#')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  const used = new Set();
  for (const f of readdirSync(path.join(site, 'templates')))
    for (const m of readFileSync(path.join(site, 'templates', f), 'utf8').matchAll(/%%([TM]_[A-Z0-9_]+)%%/g)) used.add(m[1]);
  const cgi = path.join(SRC, 'examples/cgi');
  for (const f of readdirSync(cgi).filter((n) => n.endsWith('.c')))
    for (const m of readFileSync(path.join(cgi, f), 'utf8').matchAll(/"([TM]_[A-Z0-9_]+)"/g)) used.add(m[1]);
  const en = table('en');
  for (const lang of ['en', 'fr', 'de']) {
    const t = table(lang);
    assert.deepEqual([...t.keys()].sort(), [...en.keys()].sort(), `${lang} has the keys of en`);
    assert.deepEqual([...t].filter(([, v]) => v.trim() === '').map(([k]) => k), [], `${lang}: no empty text`);
    assert.deepEqual([...used].filter((k) => !t.has(k)), [], `${lang}: every key a page uses`);
  }
});

test('a wrong password is refused and the page says why', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${base}/`);
  await page.waitForURL(/\/cgi-bin\/login\.cgi/);
  await shot(page, 'login');
  await logIn(page, 'admin', 'wrong');
  assert.match(page.url(), /\/cgi-bin\/login\.cgi\?lang=en$/);
  assert.equal(await text(page, '.msg.error'), 'Wrong user name or password.');
  assert.equal(await page.inputValue('#user'), 'admin');
  await shot(page, 'login-refused');
  await context.close();
});

test('the administrator logs in, must first change the factory password, then sees the live presentation state', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await logIn(page, 'admin', passwords.admin);
  assert.match(page.url(), /\/cgi-bin\/password\.cgi\?lang=en&msg=factory&account=admin&[0-9A-Za-z]{16}$/);
  admin = { context, page, sid: sidOf(page) };
  assert.equal(await text(page, '.msg.error'), 'The administrator still has the factory password. Choose a new one before any other page opens.');
  await shot(page, 'password-factory');
  await page.click('.menu >> text=Welcome');
  assert.match(page.url(), /password\.cgi\?lang=en&msg=factory&/, 'every other page sends back here');
  await page.selectOption('#account', 'admin');
  await page.fill('#current', passwords.admin);
  await page.fill('#password', passwords.admin);
  await page.fill('#confirm', passwords.admin);
  await page.click('button[type=submit]');
  await page.waitForLoadState();
  assert.equal(await text(page, '#password-error'), 'This is a factory password; choose another.');
  await page.fill('#current', passwords.admin);
  await page.fill('#password', 'Ad-Min-1');
  await page.fill('#confirm', 'Ad-Min-1');
  await page.click('button[type=submit]');
  await page.waitForURL(/password\.cgi\?lang=en&msg=saved&account=admin&/);
  passwords.admin = 'Ad-Min-1';
  await page.click('.menu >> text=Welcome');
  assert.match(page.url(), /\/cgi-bin\/welcome\.cgi\?lang=en&[0-9A-Za-z]{16}$/);
  assert.match(await text(page, '#login-code'), /^\d{4}$/);
  assert.equal(await text(page, '#user-count'), '4');
  assert.equal(await text(page, '#presenting'), 'yes');
  assert.equal(await text(page, '#supervisor'), 'none');
  const clients = await text(page, '#clients');
  assert.match(clients, /Anna's laptop\s*192\.0\.2\.10\s*presenting/);
  assert.match(clients, /ptg\s*this device/);
  assert.match(await text(page, '.menu .role'), /Administrator/);
  await shot(page, 'welcome');
});

test('the status page shows model, firmware and network identity', async () => {
  const { page } = admin;
  await page.click('.menu >> text=System status');
  await page.waitForURL(/system\.cgi/);
  assert.equal(sidOf(page), admin.sid);
  assert.equal(await text(page, '#model'), 'ZNT500', 'the model name without its feature bits');
  // The flags 110011111011100 of the support file, as the features they stand for.
  assert.deepEqual(await page.locator('#features li').allTextContents(),
    ['PNS', 'Video', 'CE', 'Mac clients', 'Split screen', 'Linux clients', 'Built-in player (PTG)',
      'Windows clients', 'iOS clients', 'Android clients']);
  assert.equal(await text(page, '#cmodel'), 'ZNT');
  assert.equal(await text(page, '#fw-version'), '1.4.2.7');
  assert.equal(await text(page, '#fw-date'), '2024-03-15');
  assert.equal(await text(page, '#wifi-mac'), 'not present', 'no wireless interface on this machine');
  assert.match(await text(page, '#uptime'), /^\d+ days, \d\d:\d\d$/);
  assert.match(await text(page, '#fw-checksum'), /^[0-9A-F]{32}$/);
  assert.equal(await text(page, '#mac'), '02:00:5E:10:0A:01');
  assert.equal(await text(page, '#ip'), '192.168.1.1');
  assert.equal(await text(page, '#mask'), '255.255.255.0');
  assert.equal(await text(page, '#essid'), 'ZNT-Demo');
  assert.equal(await text(page, '#device-name'), 'ZNT_Dongle');
  await shot(page, 'system');
});

test('a bad IP address is refused with a clear message and nothing is stored', async () => {
  const { page } = admin;
  await page.click('.menu >> text=Settings');
  await page.waitForURL(/device\.cgi/);
  await shot(page, 'settings');
  await page.fill('#name', 'Lab 7');
  await page.fill('#ip', '192.168.1.300');
  assert.equal(await page.$eval('#ip', (e) => e.validity.patternMismatch), true, 'the browser knows the rule too');
  // The server checks again: the browser's own check is turned off.
  await page.$eval('form.form', (f) => { f.noValidate = true; });
  await page.click('button[type=submit]');
  await page.waitForLoadState();
  assert.equal(await text(page, '.msg.error'), 'Some fields are not valid; they are marked below. Nothing was stored.');
  assert.match(await text(page, '#ip-error'), /^The IP address is not valid: /);
  assert.equal(await page.getAttribute('#ip', 'aria-invalid'), 'true');
  assert.equal(await page.getAttribute('#name', 'aria-invalid'), 'false');
  assert.equal(await page.inputValue('#ip'), '192.168.1.300', 'the form keeps what was typed');
  await shot(page, 'settings-refused');

  const fresh = await admin.context.newPage();
  await fresh.goto(`${base}/cgi-bin/system.cgi?lang=en&${admin.sid}`);
  assert.equal(await text(fresh, '#device-name'), 'ZNT_Dongle');
  assert.equal(await text(fresh, '#ip'), '192.168.1.1');
  await fresh.close();
});

test('a changed setting is stored and shows on a fresh page, escaped', async () => {
  const { page } = admin;
  await page.goto(`${base}/cgi-bin/device.cgi?lang=en&${admin.sid}`);
  await page.fill('#name', 'Lab <b>7</b>');
  await page.fill('#essid', 'Room-7');
  await page.fill('#ip', '10.1.2.3');
  await page.fill('#mask', '255.255.0.0');
  await page.fill('#dns', '10.1.0.53');
  await page.fill('#dhcp-start', '10.1.5.10');
  await page.fill('#dhcp-end', '10.1.5.99');
  await page.click('button[type=submit]');
  // The gateway 192.168.1.1 is not in 10.1.0.0/16: stored, with a warning.
  await page.waitForURL(/device\.cgi\?lang=en&msg=saved_gw&[0-9A-Za-z]{16}$/);
  assert.match(await text(page, '.msg.warn'), /^The settings have been stored; they take effect when the device restarts\. Note: the gateway is not in the subnet .* Gateway: 192\.168\.1\.1$/);
  assert.equal(await page.inputValue('#name'), 'Lab <b>7</b>');
  for (const [id, value] of [['gateway', '192.168.1.1'], ['dns', '10.1.0.53'], ['dhcp-start', '10.1.5.10'], ['dhcp-end', '10.1.5.99']])
    assert.equal(await page.inputValue(`#${id}`), value, `${id} is stored`);
  await shot(page, 'settings-saved');

  const fresh = await admin.context.newPage();
  await fresh.goto(`${base}/cgi-bin/system.cgi?lang=en&${admin.sid}`);
  assert.equal(await text(fresh, '#device-name'), 'Lab <b>7</b>');
  assert.equal(await fresh.locator('#device-name b').count(), 0, 'the name is text, not markup');
  assert.equal(await text(fresh, '#essid'), 'Room-7');
  assert.equal(await text(fresh, '#ip'), '10.1.2.3');
  assert.equal(await text(fresh, '#mask'), '255.255.0.0');
  await shot(fresh, 'system-changed');
  await fresh.close();
});

test('the page language can be switched, and only enabled languages are taken', async () => {
  const { page } = admin;
  await page.goto(`${base}/cgi-bin/system.cgi?lang=en&${admin.sid}`);
  await page.click('.langs >> text=Français');
  await page.waitForURL(/system\.cgi\?lang=fr&/);
  assert.equal(await page.getAttribute('html', 'lang'), 'fr');
  assert.equal(await text(page, 'h1'), 'État du système');
  assert.equal(sidOf(page), admin.sid);
  await shot(page, 'system-fr');
  await page.click('.menu >> text=Accueil');
  assert.equal(await text(page, 'h1'), 'Accueil', 'the language stays on the next page');
  await page.click('.langs >> text=Deutsch');
  await page.waitForURL(/welcome\.cgi\?lang=de&/);
  assert.equal(await text(page, 'h1'), 'Willkommen');
  await shot(page, 'welcome-de');
  await page.goto(`${base}/cgi-bin/welcome.cgi?lang=es&${admin.sid}`); // Spanish is not enabled
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.equal(await text(page, 'h1'), 'Welcome');
});

test('the trainer cannot log in with the factory password; the administrator changes it; the old one stops working', async () => {
  const context = await browser.newContext();
  const trainer = await context.newPage();
  await logIn(trainer, 'trainer', passwords.trainer);
  assert.equal(await text(trainer, '.msg.error'), 'The trainer account still has its factory password. The administrator must choose a new one first.');

  const { page } = admin;
  await page.goto(`${base}/cgi-bin/password.cgi?lang=en&${admin.sid}`);
  assert.match(await text(page, '#account-hint'), /no password\. Its user name: \S+\.$/, 'the download account is named');
  await page.selectOption('#account', 'trainer');
  await page.fill('#current', 'wrong');
  await page.fill('#password', 'Coach-9');
  await page.fill('#confirm', 'Coach-8');
  await page.click('button[type=submit]');
  await page.waitForLoadState();
  // Both problems at once, each beside its field; the account stays chosen.
  assert.equal(await text(page, '.msg.error'), 'Some fields are not valid; they are marked below. Nothing was stored.');
  assert.equal(await text(page, '#current-error'), 'Your current password is wrong.');
  assert.equal(await text(page, '#confirm-error'), 'The two new passwords differ.');
  assert.equal(await text(page, '#password-error'), '');
  assert.equal(await page.getAttribute('#current', 'aria-invalid'), 'true');
  assert.equal(await page.getAttribute('#confirm', 'aria-invalid'), 'true');
  assert.equal(await page.inputValue('#account'), 'trainer');
  await shot(page, 'password-refused');
  await page.fill('#current', passwords.admin);
  await page.fill('#password', 'Coach-9');
  await page.fill('#confirm', 'Coach-9');
  await page.click('button[type=submit]');
  await page.waitForURL(/password\.cgi\?lang=en&msg=saved&account=trainer&/);
  assert.equal(await text(page, '.msg.ok'), 'The password has been changed for the account: Trainer');
  assert.equal(await page.inputValue('#account'), 'trainer', 'the list stays on the changed account');
  await shot(page, 'password-saved');

  await logIn(trainer, 'trainer', passwords.trainer);
  assert.equal(await text(trainer, '.msg.error'), 'Wrong user name or password.');
  await logIn(trainer, 'trainer', 'Coach-9');
  assert.match(trainer.url(), /welcome\.cgi\?lang=en&[0-9A-Za-z]{16}$/);
  passwords.trainer = 'Coach-9';
  await context.close();
});

test('a trainer may look but not change settings', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await logIn(page, 'trainer', passwords.trainer);
  const sid = sidOf(page);
  assert.notEqual(sid, admin.sid);
  assert.match(await text(page, '.menu .role'), /Trainer/);
  assert.deepEqual(await page.locator('.menu a').allTextContents(), ['Welcome', 'System status', 'Log out'],
    'the menu shows a trainer only the pages a trainer may use');
  assert.equal(await text(page, '.menu a[aria-current=page]'), 'Welcome');
  const answer = await page.goto(`${base}/cgi-bin/device.cgi?lang=en&${sid}`);
  assert.equal(answer.status(), 403);
  assert.equal(await text(page, '.msg.error'), 'Only the administrator may change settings or restore factory settings.');
  await shot(page, 'denied');
  const reset = await page.goto(`${base}/cgi-bin/factory.cgi?lang=en&${sid}`);
  assert.equal(reset.status(), 403);
  await context.close();
});

test('a second administrator on another computer is refused by the single-user rule', async () => {
  const answer = await postFrom(second.from, `${second.base}/cgi-bin/login.cgi?lang=en`,
    `user=admin&password=${encodeURIComponent(passwords.admin)}`);
  assert.equal(answer.status, 409);
  assert.match(answer.body, /An administrator is already logged in from another computer/);
  assert.equal(answer.headers.location, undefined);
});

test('a factory reset of one group restores its defaults and leaves the others', async () => {
  const { page } = admin;
  await page.goto(`${base}/cgi-bin/factory.cgi?lang=en&${admin.sid}`);
  assert.match(await text(page, '#group-network'), /^IP address, subnet mask, gateway/, 'each group says what it resets');
  for (const group of ['display', 'network', 'web', 'all']) {
    assert.ok((await text(page, `#group-${group}`)).length > 20, `the ${group} group is explained`);
    assert.equal(await page.getAttribute(`input[value=${group}]`, 'aria-describedby'), `group-${group}`);
  }
  await shot(page, 'factory');
  await page.check('input[name=group][value=network]');
  await page.$eval('form.form', (f) => { f.noValidate = true; });
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  assert.equal(await text(page, '.msg.error'), 'Tick the confirmation box to restore factory settings.');
  assert.ok(await page.isChecked('input[name=group][value=network]'), 'a refusal keeps the choice');
  await page.check('input[name=group][value=display]');
  await page.check('input[name=confirm]');
  await page.click('button[type=submit]');
  await page.waitForURL(/factory\.cgi\?lang=en&msg=done&group=display&/);
  assert.equal(await text(page, '.msg.ok'), 'The factory settings have been restored for: Display, device name and login code. ' +
    'Web accounts take effect at the next login, the other settings when the device restarts.');
  assert.ok(await page.isChecked('input[name=group][value=display]'), 'the reset group stays chosen');
  await shot(page, 'factory-done');

  await page.goto(`${base}/cgi-bin/system.cgi?lang=en&${admin.sid}`);
  assert.equal(await text(page, '#device-name'), 'ZNT_Dongle', 'display group: back to the default name');
  assert.equal(await text(page, '#ip'), '10.1.2.3', 'network group: untouched');
});

test('every answer of the pages keeps its address to the site and forbids caching, framing and sniffing', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const login = await page.goto(`${base}/cgi-bin/login.cgi?lang=en`);
  assert.equal(login.headers()['referrer-policy'], 'same-origin');
  const settings = await page.goto(`${base}/cgi-bin/device.cgi?lang=en&${admin.sid}`);
  const h = settings.headers();
  assert.equal(h['referrer-policy'], 'same-origin');
  assert.equal(h['cache-control'], 'no-store');
  assert.equal(h['x-frame-options'], 'DENY');
  assert.match(h['content-security-policy'], /frame-ancestors 'none'/);
  // Every answer of every page: redirects, refusals and the backup file too.
  // Through the board's user network a kept connection that httpd closed
  // after its answer is seen late and the next request meets it: there,
  // each request gets a connection of its own.
  const req = BOARD ? ownConnections : context.request;
  const answers = [
    ['start page', await req.get(`${base}/`, { maxRedirects: 0 }), false],
    ['login page', await req.get(`${base}/cgi-bin/login.cgi?lang=en`), false],
    ['a refused login', await req.post(`${base}/cgi-bin/login.cgi?lang=en`, { form: { user: 'admin', password: 'wrong' } }), false],
    ['no session', await req.get(`${base}/cgi-bin/welcome.cgi?lang=en`, { maxRedirects: 0 }), false],
    ['backup download', await req.get(`${base}/cgi-bin/backup.cgi?lang=en&get=config&${admin.sid}`), true],
    ['a refused form', await req.post(`${base}/cgi-bin/device.cgi?lang=en&${admin.sid}`, { form: { name: '' } }), true],
    ['a refused mirror save', await req.post(`${base}/cgi-bin/backup.cgi?lang=en&${admin.sid}`, { form: { action: 'mirror-save' } }), true],
    ...await Promise.all(['welcome', 'system', 'device', 'password', 'osdtool', 'backup', 'factory'].map(async (p) =>
      [p, await req.get(`${base}/cgi-bin/${p}.cgi?lang=en&${admin.sid}`), true])),
  ];
  for (const [what, answer] of answers) {
    const headers = answer.headers();
    assert.equal(headers['referrer-policy'], 'same-origin', what);
    assert.equal(headers['cache-control'], 'no-store', what);
    assert.equal(headers['x-frame-options'], 'DENY', what);
    assert.match(headers['content-security-policy'], /frame-ancestors 'none'/, what);
    assert.equal(headers['x-content-type-options'], 'nosniff', what);
  }
  assert.equal(answers[0][1].status(), 303);
  assert.equal(answers[0][1].headers().location, '/cgi-bin/login.cgi?lang=en');
  assert.equal(answers[3][1].status(), 303);
  await page.goto(`${base}/`);
  await page.waitForURL(/login\.cgi/);
  await context.close();
});

test('every page finds its favicon and nothing else is missing', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const missing = [];
  page.on('response', (r) => { if (r.status() >= 400) missing.push(`${r.status()} ${r.url()}`); });
  for (const url of ['welcome.cgi', 'system.cgi', 'device.cgi', 'osdtool.cgi', 'backup.cgi']) {
    await page.goto(`${base}/cgi-bin/${url}?lang=en&${admin.sid}`);
  }
  const icon = await context.request.get(`${base}/favicon.ico`);
  assert.equal(icon.status(), 200);
  assert.deepEqual([...(await icon.body()).subarray(0, 4)], [0, 0, 1, 0], 'an icon file');
  assert.deepEqual(missing, []);
  await context.close();
});

test('the menu marks the current page', async () => {
  const { page } = admin;
  for (const [url, title] of [['system.cgi', 'System status'], ['osdtool.cgi', 'OSD image'], ['backup.cgi', 'Backup and restore']]) {
    await page.goto(`${base}/cgi-bin/${url}?lang=en&${admin.sid}`);
    assert.deepEqual(await page.locator('.menu a[aria-current=page]').allTextContents(), [title]);
  }
  assert.deepEqual(await page.locator('.menu a').allTextContents(),
    ['Welcome', 'System status', 'Settings', 'Passwords', 'OSD image', 'Backup and restore', 'Factory reset', 'Log out']);
});

test('settings report every invalid field at once and mark each', async () => {
  const { page } = admin;
  await page.goto(`${base}/cgi-bin/device.cgi?lang=en&${admin.sid}`);
  await page.fill('#name', '');
  await page.fill('#ip', '300.1.1.1');
  await page.fill('#mask', '255.0.255.0');
  await page.fill('#gateway', '224.1.1.1');
  await page.fill('#dns', '1.2.3');
  await page.fill('#dhcp-start', '192.168.1.200');
  await page.fill('#dhcp-end', '192.168.1.100');
  assert.equal(await page.$eval('form.form', (f) => f.checkValidity()), false, 'the browser stops it first');
  assert.deepEqual(await page.$$eval('form.form :invalid', (l) => l.map((e) => e.id)), ['name', 'ip', 'mask', 'gateway', 'dns']);
  await page.$eval('form.form', (f) => { f.noValidate = true; });
  await page.click('button[type=submit]');
  await page.waitForLoadState();
  const cases = [
    ['name', /^The device name must be 1 to 32 ASCII characters/],
    ['essid', /^$/],
    ['ip', /^The IP address is not valid: /],
    ['mask', /^The subnet mask is not valid: /],
    ['gateway', /^This cannot be the address of one host /],
    ['dns', /^This address is not valid: /],
    ['dhcp-start', /^$/],
    ['dhcp-end', /^The last address of the DHCP range comes before the first\.$/],
  ];
  for (const [id, message] of cases) {
    assert.match(await text(page, `#${id}-error`), message, id);
    assert.equal(await page.getAttribute(`#${id}`, 'aria-invalid'), String(!message.test('')), id);
  }
  assert.equal(await page.inputValue('#mask'), '255.0.255.0');
  for (const [id, attr] of [['name', 'maxlength'], ['ip', 'pattern'], ['mask', 'required']])
    assert.notEqual(await page.getAttribute(`#${id}`, attr), null, `#${id} has ${attr}`);
  await shot(page, 'settings-all-errors');
});

test('the browser hints of the settings take and refuse what the server takes and refuses', async () => {
  const { page } = admin;
  // [field, value, the server takes it]; the one rule the browser cannot
  // know is marked: the address's host part depends on the mask beside it.
  const cases = [
    ['name', 'A', true], ['name', 'Lab 7 (east) ~#', true], ['name', 'x'.repeat(32), true],
    ['name', ' Lab', false], ['name', 'Lab ', false], ['name', 'Labé', false], ['name', '', false],
    ['essid', 'ZNT-Demo', true], ['essid', 'a b', true], ['essid', ' a', false], ['essid', 'Straße', false],
    ['ip', '192.168.1.1', true], ['ip', '1.2.3.4', true], ['ip', '001.002.003.004', true], ['ip', '223.255.255.1', true],
    ['ip', '126.0.0.1', true], ['ip', '128.0.0.1', true], ['ip', '10.0.0.0', false, 'host part'],
    ['ip', '10.0.0.255', false, 'host part'], ['ip', '0.1.2.3', false], ['ip', '127.0.0.1', false],
    ['ip', '224.0.0.1', false], ['ip', '255.1.1.1', false], ['ip', '192.168.1.300', false], ['ip', '300.1.1.1', false],
    ['ip', '1.2.3', false], ['ip', '1.2.3.4.5', false], ['ip', '0001.2.3.4', false], ['ip', '1.2.3.4 ', false],
    ['ip', '1.2.3.-4', false],
    ['mask', '255.255.255.0', true], ['mask', '255.255.255.252', true], ['mask', '255.255.254.0', true],
    ['mask', '255.255.0.000', true], ['mask', '255.128.0.0', true], ['mask', '254.0.0.0', true],
    ['mask', '128.0.0.0', true], ['mask', '255.0.0.0', true], ['mask', '255.255.255.254', false],
    ['mask', '255.255.255.255', false], ['mask', '0.0.0.0', false], ['mask', '255.0.255.0', false],
    ['mask', '255.255.255.1', false], ['mask', '127.0.0.0', false], ['mask', '255.255.255', false],
  ];
  for (const [field, value, takes, serverOnly] of cases) {
    // Another field is left empty, so that nothing is ever stored.
    const values = { name: 'Lab', essid: 'Net', ip: '10.0.0.1', mask: '255.255.255.0', [field]: value };
    values[field === 'name' ? 'essid' : 'name'] = '';
    await page.goto(`${base}/cgi-bin/device.cgi?lang=en&${admin.sid}`);
    for (const [id, v] of Object.entries(values)) await page.fill(`#${id}`, v);
    const browserTakes = await page.$eval(`#${field}`, (e) => e.validity.valid);
    await page.$eval('form.form', (f) => { f.noValidate = true; });
    const answer = page.waitForResponse((r) => r.request().method() === 'POST');
    await page.click('button[type=submit]');
    assert.equal((await answer).status(), 400, `${field} ${JSON.stringify(value)}: refused as a whole`);
    await page.waitForLoadState();
    const serverTakes = (await page.getAttribute(`#${field}`, 'aria-invalid')) === 'false';
    assert.equal(serverTakes, takes, `${field} ${JSON.stringify(value)}: the server`);
    assert.equal(browserTakes, serverOnly ? true : takes, `${field} ${JSON.stringify(value)}: the browser`);
  }
  for (const id of ['name', 'essid']) assert.equal(await page.getAttribute(`#${id}`, 'maxlength'), '32');
});

// The OSD image as stored, as an MD5: its first `length` bytes, or all.
const osdStored = (length) => partitionMd5('osd', length);

// The largest OSD image: the partition's 1 MiB, on the board less its bad
// block.
const OSD_BLOCK = 16384;
const OSD_CAPACITY = BOARD ? 1048576 - OSD_BLOCK : 1048576;

function pseudoRandom(size, seed) {
  const b = Buffer.alloc(size);
  let x = seed >>> 0;
  for (let i = 0; i < size; ++i) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    b[i] = x >>> 24;
  }
  return b;
}

test('an OSD image of many flash pages is uploaded with progress, then read back', async () => {
  const { page } = admin;
  await page.goto(`${base}/cgi-bin/osdtool.cgi?lang=en&${admin.sid}`);
  assert.equal(await text(page, '#osd-max'), String(OSD_CAPACITY));
  await shot(page, 'osd');
  const image = pseudoRandom(300001, 7); // not a whole number of pages
  await page.evaluate(() => { sessionStorage.removeItem('uploadProgressEvents'); sessionStorage.removeItem('uploadWritingShown'); });
  await page.setInputFiles('#image', { name: 'logo.bin', mimeType: 'application/octet-stream', buffer: image });
  await page.click('button[type=submit]');
  await page.waitForURL(/osdtool\.cgi\?lang=en&msg=stored&size=300001&[0-9A-Za-z]{16}$/);
  assert.match(await text(page, '.msg.ok'), /^The image was written and read back unchanged\. Size in bytes: 300001$/);
  const events = Number(await page.evaluate(() => sessionStorage.getItem('uploadProgressEvents')));
  assert.ok(events >= 1, `the progress bar followed the upload (${events} events)`);
  assert.equal(await page.evaluate(() => sessionStorage.getItem('uploadWritingShown')),
    'Writing to flash, then reading it back. Do not leave this page.', 'once sent, the bar says the flash is written');
  assert.equal(await osdStored(image.length), md5(image), 'the partition holds the image');
  assert.equal(await osdStored(image.length + 511), md5(Buffer.concat([image, Buffer.alloc(511, 0xff)])), 'the last page is padded erased');
  await shot(page, 'osd-stored');
});

test('an OSD image is uploaded without scripts too', async () => {
  const context = await browser.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  await page.goto(`${base}/cgi-bin/osdtool.cgi?lang=en&${admin.sid}`);
  const image = pseudoRandom(40000, 11);
  await page.setInputFiles('#image', { name: 'small.img', mimeType: 'application/octet-stream', buffer: image });
  await page.click('button[type=submit]');
  await page.waitForURL(/msg=stored&size=40000&/);
  assert.equal(await osdStored(image.length), md5(image));
  await context.close();
});

test('OSD uploads that cannot be stored are refused before anything is erased', async () => {
  const { page } = admin;
  const before = await osdStored();
  const cases = [
    ['too large', { name: 'huge.bin', buffer: Buffer.alloc(OSD_CAPACITY + 1, 1) }, 413, /^The file is larger than the OSD partition\. Nothing was erased\.$/],
    ['empty', { name: 'empty.bin', buffer: Buffer.alloc(0) }, 400, /^No file was chosen, or the file is empty\. Nothing was erased\.$/],
    ['wrong kind', { name: 'notes.txt', buffer: Buffer.from('hello') }, 415, /^This is not an OSD image: choose a \.bin or \.img file\. Nothing was erased\.$/],
    ['another upload running', { name: 'b.bin', buffer: Buffer.alloc(5000, 2) }, 409, /^Another upload is running\./, 'busy'],
  ];
  for (const [what, file, status, message, busy] of cases) {
    await page.goto(`${base}/cgi-bin/osdtool.cgi?lang=en&${admin.sid}`);
    await page.setInputFiles('#image', { mimeType: 'application/octet-stream', ...file });
    // The upload node of a running upload.
    if (busy) await device.write('/tmp/romfsdnd', '');
    const answer = page.waitForResponse((r) => r.request().method() === 'POST');
    await page.click('button[type=submit]');
    assert.equal((await answer).status(), status, what);
    await page.waitForSelector('.msg.error');
    if (busy) await device.remove(['/tmp/romfsdnd']);
    assert.match(await text(page, '.msg.error'), message, what);
    assert.equal(await osdStored(), before, `${what}: the partition is untouched`);
    await shot(page, `osd-refused-${what.replace(/ /g, '-')}`);
  }
});

// 1 when the process is an OSD page receiving a file: its spool, an
// unlinked file in the device's /tmp, is open.
function receiving(pid) {
  try {
    return readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try { return /\/tmp\/omosd\w+ \(deleted\)$/.test(readlinkSync(`/proc/${pid}/fd/${fd}`)); } catch { return false; }
    });
  } catch {
    return false;
  }
}

// The pids of the OSD pages of the simulated device at deviceRoot.
function osdPages(deviceRoot) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('osdtool.cgi')) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`OMCGI_HOST_ROOT=${deviceRoot}`)) found.push(Number(pid));
    } catch { /* gone */ }
  }
  return found;
}

// The OSD pages of this device that run now, each as { pid, receiving }.
async function osdPageList() {
  if (!BOARD) return osdPages(root).map((pid) => ({ pid, receiving: receiving(pid) }));
  const out = await onBoard('for p in $(pidof osdtool.cgi); do r=0; ' +
    'ls -l /proc/$p/fd 2>/dev/null | grep -q "/tmp/omosd[^ ]* (deleted)$" && r=1; echo "page $p $r"; done; true');
  return [...out.matchAll(/^page (\d+) ([01])$/gm)].map((m) => ({ pid: +m[1], receiving: m[2] === '1' }));
}

// Waits until cond() holds, polling; fails the test after the bound (a
// look at the board takes a console command).
async function until(cond, what, ms = BOARD ? 60000 : 10000) {
  const end = Date.now() + ms;
  while (!(await cond())) {
    assert.ok(Date.now() < end, `${what} (waited ${ms} ms)`);
    await sleep(10);
  }
}

// An upload whose body is announced in full and sent in part, on a socket
// of its own: the page waits for the rest.
async function stalledUpload(url, sent = 20000, total = 600000) {
  const head = '--x\r\nContent-Disposition: form-data; name="image"; filename="cut.bin"\r\n\r\n';
  const { hostname, port, pathname, search } = new URL(url);
  const socket = net.connect(Number(port), hostname);
  await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });
  socket.on('error', () => { /* the server may close first */ });
  socket.write(`POST ${pathname}${search} HTTP/1.0\r\nHost: ${hostname}:${port}\r\n` +
    `Content-Type: multipart/form-data; boundary=x\r\nContent-Length: ${total}\r\n\r\n`);
  socket.write(Buffer.concat([Buffer.from(head), pseudoRandom(sent, 31)]));
  return socket;
}

test('an upload cut off by the client leaves the stored image byte for byte and nothing running', async () => {
  const before = await osdStored();
  assert.deepEqual(await osdPageList(), []);
  const socket = await stalledUpload(`${base}/cgi-bin/osdtool.cgi?lang=en&${admin.sid}`);
  await until(async () => (await osdPageList()).some((p) => p.receiving), 'the page receives the file');
  socket.destroy(); // the client goes away after 20 KB
  await until(async () => (await osdPageList()).length === 0, 'the page ends once the client is gone');
  assert.equal(await osdStored(), before, 'the stored image is as it was, byte for byte');
  assert.deepEqual((await device.list('/tmp')).filter((f) => /^(omosd|omvar|romfsdnd)/.test(f)), []);
});

test('uploads that no browser sends: a field after a full image, no final line end, two files, a long name', async () => {
  const url = `${base}/cgi-bin/osdtool.cgi?lang=en&${admin.sid}`;
  const capacity = OSD_CAPACITY;
  const full = pseudoRandom(capacity, 41);
  const small = pseudoRandom(5000, 43);
  const longName = `${'\u56fe'.repeat(84)}.bin`;
  const type = { 'Content-Type': 'multipart/form-data; boundary=Zq' };
  const noFinalLine = (body) => body.subarray(0, body.length - 2); // ends at "--Zq--"
  const cases = [
    // [what, body, status, message or null, stored image or null (old kept)]
    ['one byte over the capacity, no line end after the close', noFinalLine(multipartBody('Zq', [['image', 'o.bin', pseudoRandom(capacity + 1, 47)]])),
      413, 'The file is larger than the OSD partition. Nothing was erased.', null],
    ['two image files', multipartBody('Zq', [['image', 'a.bin', small], ['image', 'b.bin', small]]),
      400, 'Send one image file only. Nothing was erased.', null],
    ['an image of the whole capacity with a field after it', multipartBody('Zq', [['image', 'f.bin', full], ['note', null, 'x']]),
      303, null, full],
    ['a file name of 84 CJK characters', multipartBody('Zq', [['image', longName, small]]), 303, null, small],
    ['an image of the capacity, no line end after the close', noFinalLine(multipartBody('Zq', [['image', 'e.bin', full]])),
      303, null, full],
  ];
  for (const [what, body, status, message, image] of cases) {
    const before = await osdStored();
    const r = await rawPost(url, type, body);
    assert.equal(r.status, status, `${what}: ${r.body.match(/id="message">[^<]*/)}`);
    if (message) assert.match(r.body, new RegExp(`id="message">${message.replace(/[.()]/g, '\\$&')}<`), what);
    if (image) {
      assert.match(r.headers.location, new RegExp(`msg=stored&size=${image.length}&`), what);
      assert.equal(await osdStored(image.length), md5(image), `${what}: stored`);
    } else {
      assert.equal(await osdStored(), before, `${what}: the stored image is as it was`);
    }
  }
});

// The simulated OSD partition made anew: 1 MiB of 16 KiB NAND blocks, with
// the listed blocks bad.
function newOsdPartition(...bad) {
  const omflash = path.join(BUILD, 'tools/omflash/omflash');
  const made = spawnSync(omflash, ['--root', root, '--force', 'sim', 'create', '10', '1M', '16k', 'nand', ...bad.map(String)],
    { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
}

test('an OSD image fills exactly the good blocks of a partition with a bad block; one byte more is refused first', async () => {
  const { page } = admin;
  const block = OSD_BLOCK;
  // The board's OSD partition has a bad block of its own (its eighth); the
  // host demo's gets one.
  const bad = 5;
  if (!BOARD) newOsdPartition(bad);
  try {
    await page.goto(`${base}/cgi-bin/osdtool.cgi?lang=en&${admin.sid}`);
    const capacity = 1048576 - block;
    assert.equal(await text(page, '#osd-max'), String(capacity), 'the largest image leaves the bad block out');
    const erased = await osdStored();
    await page.setInputFiles('#image', { name: 'over.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(capacity + 1, 3) });
    const answer = page.waitForResponse((r) => r.request().method() === 'POST');
    await page.click('button[type=submit]');
    assert.equal((await answer).status(), 413);
    await page.waitForSelector('.msg.error');
    assert.match(await text(page, '.msg.error'), /^The file is larger than the OSD partition\. Nothing was erased\.$/);
    assert.equal(await osdStored(), erased, 'nothing erased or written');

    const image = pseudoRandom(capacity, 23);
    await page.goto(`${base}/cgi-bin/osdtool.cgi?lang=en&${admin.sid}`);
    await page.setInputFiles('#image', { name: 'full.img', mimeType: 'application/octet-stream', buffer: image });
    await page.click('button[type=submit]');
    await page.waitForURL(new RegExp(`msg=stored&size=${capacity}&`));
    if (BOARD) {
      // nanddump leaves the bad block out: the good blocks in order.
      assert.equal(await osdStored(), md5(image), 'the good blocks before and after the bad one, read back whole');
    } else {
      const stored = readFileSync(path.join(root, PARTITIONS.osd[0]));
      assert.ok(stored.subarray(0, bad * block).equals(image.subarray(0, bad * block)), 'the blocks before the bad one');
      assert.ok(stored.subarray((bad + 1) * block).equals(image.subarray(bad * block)), 'the rest after it, read back whole');
    }
  } finally {
    if (!BOARD) newOsdPartition();
  }
});

// The stored configuration image, as the flash holds it (on the board
// past the partition's bad first block).
async function configPartition() {
  const image = await partitionBytes('config', 8192);
  assert.equal(image.length, 8192, 'the whole image');
  return image;
}

test('a backup downloads; a restore of a wrong file is refused and of the backup accepted', async () => {
  const { page } = admin;
  await page.goto(`${base}/cgi-bin/backup.cgi?lang=en&${admin.sid}`);
  await shot(page, 'backup');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.match(download.suggestedFilename(), /^ZNT_Dongle-config-\d{4}-\d\d-\d\d\.bin$/);
  const backup = readFileSync(await download.path());
  assert.equal(backup.length, 8192);
  assert.ok(backup.equals(await configPartition()), 'the backup is the stored image');

  // A change after the backup, which the restore takes back.
  await page.goto(`${base}/cgi-bin/device.cgi?lang=en&${admin.sid}`);
  await page.fill('#name', 'After-backup');
  await page.click('button[type=submit]');
  await page.waitForURL(/msg=saved/);

  const before = await configPartition();
  const upload = async (bytes) => {
    await page.goto(`${base}/cgi-bin/backup.cgi?lang=en&${admin.sid}`);
    await page.setInputFiles('#config', { name: 'backup.bin', mimeType: 'application/octet-stream', buffer: bytes });
    await page.$eval('#restore-form', (f) => { f.noValidate = true; });
    await Promise.all([page.waitForNavigation(), page.click('#restore-form button')]);
  };
  const refusals = [
    ['one byte short', backup.subarray(0, 8191), /exactly 8192 bytes long\. Nothing was stored\. Size of the file in bytes: 8191$/],
    ['one byte long', Buffer.concat([backup, Buffer.from([0])]), /Size of the file in bytes: 8193$/],
    ['empty', Buffer.alloc(0), /^No file was chosen, or the file is empty\. Nothing was stored\.$/],
    ['erased flash', Buffer.alloc(8192, 0xff), /^The file holds only erased flash \(every byte 0xFF\), not settings\. Nothing was stored\.$/],
  ];
  for (const [what, bytes, message] of refusals) {
    await upload(bytes);
    assert.match(await text(page, '.msg.error'), message, what);
    assert.ok((await configPartition()).equals(before), `${what}: nothing stored`);
  }
  await shot(page, 'restore-refused');

  // Files that are no settings: refused with the list of what breaks a rule.
  const noLogin = /^This file cannot be restored: it would leave no administrator login, and the marked items break the rules of their values\. Nothing was stored\.$/;
  for (const [what, bytes] of [['random bytes', randomBytes(8192)], ['0x9f bytes', Buffer.alloc(8192, 0x9f)]]) {
    await upload(bytes);
    assert.match(await text(page, '.msg.error'), noLogin, what);
    const marked = await page.locator('#restore-preview tr.bad th').allTextContents();
    assert.ok(marked.length > 10, `${what}: ${marked.length} items marked`);
    for (const item of ['CFG_WEB_ADMIN_ID', 'CFG_WEB_ADMIN_PASSWORD', 'CFG_MODEL'])
      assert.ok(marked.includes(item), `${what}: ${item} is marked`);
    assert.equal(await text(page, '#item-CFG_WEB_ADMIN_PASSWORD td:last-child'), 'No administrator login would be left');
    assert.equal(await page.locator('#restore-confirm-form').count(), 0, `${what}: nothing to confirm`);
    assert.equal(await text(page, '#restore-problems'), String(marked.length));
    assert.ok((await configPartition()).equals(before), `${what}: nothing stored`);
    await shot(page, `restore-refused-${what.replace(/ /g, '-')}`);
  }

  // The backup is previewed against the stored settings, then stored
  // only once the preview is confirmed.
  await upload(backup);
  assert.equal(await text(page, '.msg.warn'), 'Nothing has been stored yet. Check the changes below, then confirm to store them.');
  assert.deepEqual(await page.locator('#restore-preview tbody tr').evaluateAll((rows) =>
    rows.map((r) => [...r.children].map((c) => c.textContent))), [['CFG_DEVICE_NAME', 'After-backup', 'ZNT_Dongle', '']]);
  await shot(page, 'restore-preview');
  await page.$eval('#restore-confirm-form', (f) => { f.noValidate = true; });
  await Promise.all([page.waitForNavigation(), page.click('#restore-confirm-form button')]);
  assert.equal(await text(page, '.msg.error'), 'Tick the confirmation box to restore the settings. Nothing was stored.');
  assert.ok((await configPartition()).equals(before), 'not confirmed: nothing stored');
  await page.check('#restore-confirm-form input[name=confirm]');
  await page.click('#restore-confirm-form button');
  await page.waitForURL(/backup\.cgi\?lang=en&msg=restored&/);
  assert.match(await text(page, '.msg.ok'), /^The settings of the file have been stored\. .*when the device restarts\.$/);
  assert.ok((await configPartition()).equals(backup), 'the stored image is the backup again');
  await page.goto(`${base}/cgi-bin/system.cgi?lang=en&${admin.sid}`);
  assert.equal(await text(page, '#device-name'), 'ZNT_Dongle');
});

test('restores that no browser sends: two files, the media type in capitals', async () => {
  const backup = await configPartition();
  const url = `${base}/cgi-bin/backup.cgi?lang=en&${admin.sid}`;
  const cases = [
    ['two file parts of half an image', 'multipart/form-data; boundary=Zq',
      [['config', 'a.bin', backup.subarray(0, 4096)], ['config', 'b.bin', backup.subarray(4096)]], 400, 'Send one backup file only. Nothing was stored.'],
    ['a file and an image field', 'multipart/form-data; boundary=Zq',
      [['config', 'a.bin', backup], ['image', null, 'ab'], ['confirm', null, 'yes']], 400, 'Send one backup file only. Nothing was stored.'],
    ['the media type in capitals', 'Multipart/Form-Data; boundary=Zq', [['config', 'a.bin', backup]], 200,
      'The file holds the settings stored now: nothing would change. Nothing was stored.'],
    ['a preview image that is not hex', 'multipart/form-data; boundary=Zq',
      [['image', null, 'x'.repeat(16384)], ['confirm', null, 'yes']], 400, 'The upload was not sent correctly or broke off. Nothing was stored.'],
  ];
  for (const [what, type, parts, status, message] of cases) {
    const r = await rawPost(url, { 'Content-Type': type }, multipartBody('Zq', parts));
    assert.equal(r.status, status, `${what}: ${r.body.match(/id="message">[^<]*/)}`);
    assert.match(r.body, new RegExp(`id="message">${message.replace(/[.()]/g, '\\$&')}<`), what);
    assert.ok((await configPartition()).equals(backup), `${what}: nothing stored`);
  }
});

// Sets an item of an image as the configuration lays it out.
function putItem(image, offset, length, bytes) {
  image.fill(0, offset, offset + length);
  Buffer.from(bytes).copy(image, offset);
}

test('a random but valid image is previewed item by item and stored as it is', async () => {
  const { page } = admin;
  const stored = await configPartition();
  const image = Buffer.from(stored);
  const word = () => randomBytes(6).toString('hex');
  let host = 2 + (randomBytes(1)[0] % 200);
  const name = `Room-${word()}`, essid = `Net ${word()}`;
  putItem(image, 192, 32, name); // CFG_DEVICE_NAME
  putItem(image, 776, 32, essid); // CFG_ESSID
  const ip = [...image.subarray(576, 580)].reverse(); // CFG_IP_ADDRESS, packed
  if (host === ip[3]) host += 1;
  putItem(image, 576, 4, [host, ip[2], ip[1], ip[0]]);
  const dotted = `${ip[0]}.${ip[1]}.${ip[2]}.${host}`;
  await page.goto(`${base}/cgi-bin/backup.cgi?lang=en&${admin.sid}`);
  await page.setInputFiles('#config', { name: 'valid.bin', mimeType: 'application/octet-stream', buffer: image });
  await Promise.all([page.waitForNavigation(), page.click('#restore-form button')]);
  assert.equal(await text(page, '#message'), 'Nothing has been stored yet. Check the changes below, then confirm to store them.');
  const rows = await page.locator('#restore-preview tbody tr').evaluateAll((trs) =>
    trs.map((r) => [...r.children].map((c) => c.textContent)));
  const want = [['CFG_IP_ADDRESS', `${ip[0]}.${ip[1]}.${ip[2]}.${ip[3]}`, dotted, ''],
    ['CFG_ESSID', null, essid, ''], ['CFG_DEVICE_NAME', null, name, '']];
  const byItem = Object.fromEntries(rows.map((r) => [r[0], r]));
  for (const w of want) {
    assert.ok(byItem[w[0]], `${w[0]} is listed`);
    assert.equal(byItem[w[0]][2], w[2], `${w[0]}: the new value`);
    if (w[1] !== null) assert.equal(byItem[w[0]][1], w[1], `${w[0]}: the stored value`);
  }
  assert.ok(rows.length <= 3 && rows.every((r) => r[3] === ''), 'only the changed items, none marked');
  assert.ok((await configPartition()).equals(stored), 'the preview stores nothing');
  await page.check('#restore-confirm-form input[name=confirm]');
  await page.click('#restore-confirm-form button');
  await page.waitForURL(/msg=restored&/);
  assert.ok((await configPartition()).equals(image), 'the image is stored byte for byte');
  // Back to the settings the other tests expect.
  await page.goto(`${base}/cgi-bin/backup.cgi?lang=en&${admin.sid}`);
  await page.setInputFiles('#config', { name: 'back.bin', mimeType: 'application/octet-stream', buffer: stored });
  await Promise.all([page.waitForNavigation(), page.click('#restore-form button')]);
  await page.check('#restore-confirm-form input[name=confirm]');
  await page.click('#restore-confirm-form button');
  await page.waitForURL(/msg=restored&/);
  assert.ok((await configPartition()).equals(stored));
});

test('the settings are saved to and restored from the mirror partition, each confirmed', async () => {
  const { page } = admin;
  const mirror = () => partitionBytes('mirror', 8192);
  await page.goto(`${base}/cgi-bin/backup.cgi?lang=en&${admin.sid}`);
  await page.check('#mirror-restore-form input[name=confirm]');
  await page.click('#mirror-restore-form button');
  await page.waitForSelector('.msg.error');
  assert.equal(await text(page, '.msg.error'), 'The mirror partition holds no saved settings yet. Nothing was stored.');

  await page.$eval('#mirror-save-form', (f) => { f.noValidate = true; });
  await page.click('#mirror-save-form button');
  await page.waitForSelector('.msg.error');
  assert.equal(await text(page, '.msg.error'), 'Tick the confirmation box first. Nothing was changed.');
  assert.ok((await mirror()).every((b) => b === 0xff), 'the mirror is still empty');

  await page.check('#mirror-save-form input[name=confirm]');
  await page.click('#mirror-save-form button');
  await page.waitForURL(/msg=mirrored&/);
  assert.equal(await text(page, '.msg.ok'), 'The settings have been saved to the mirror partition.');
  const saved = await configPartition();
  assert.ok((await mirror()).equals(saved));

  await page.goto(`${base}/cgi-bin/device.cgi?lang=en&${admin.sid}`);
  await page.fill('#name', 'After-mirror');
  await page.click('button[type=submit]');
  await page.waitForURL(/msg=saved/);
  await page.goto(`${base}/cgi-bin/backup.cgi?lang=en&${admin.sid}`);
  const unsaved = await configPartition();
  await page.$eval('#mirror-restore-form', (f) => { f.noValidate = true; });
  await page.click('#mirror-restore-form button');
  await page.waitForSelector('.msg.error');
  assert.equal(await text(page, '.msg.error'), 'Tick the confirmation box first. Nothing was changed.');
  assert.ok((await configPartition()).equals(unsaved), 'an unconfirmed restore from the mirror stores nothing');
  await page.check('#mirror-restore-form input[name=confirm]');
  await page.click('#mirror-restore-form button');
  await page.waitForURL(/msg=unmirrored&/);
  assert.ok((await configPartition()).equals(saved), 'the mirror copy is the stored image again');
  await shot(page, 'mirror-restored');
});

test('from 360 px to wide screens no page with the menu scrolls sideways', async () => {
  const pages = ['welcome.cgi', 'system.cgi', 'device.cgi', 'password.cgi', 'osdtool.cgi', 'backup.cgi', 'factory.cgi'];
  for (const width of [360, 390, 768, 1280]) {
    const context = await browser.newContext({ viewport: { width, height: 800 } });
    const page = await context.newPage();
    await page.goto(`${base}/cgi-bin/login.cgi?lang=de`);
    const login = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(login <= 0, `the login page at ${width} px is ${login} px too wide`);
    for (const url of pages) {
      await page.goto(`${base}/cgi-bin/${url}?lang=de&${admin.sid}`);
      const { scroll, client } = await page.evaluate(() => ({
        scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth }));
      assert.ok(scroll <= client, `${url} at ${width} px: the document is ${scroll} px wide`);
      if (width === 390) await shot(page, `narrow-${url.replace('.cgi', '')}`);
    }
    if (width === 360) {
      const menu = await page.locator('.menu').boundingBox();
      const main = await page.locator('main').boundingBox();
      assert.ok(main.y >= menu.y + menu.height - 1, 'a single column: the page below the menu');
    }
    await context.close();
  }
});

// Every page and state, for axe and the screenshots at both widths.
const AXE = path.join(SRC || '', 'tests/browser/node_modules/axe-core/axe.min.js');

async function pageStates(page) {
  const at = (url) => async () => { await page.goto(`${base}/cgi-bin/${url}`); };
  const submit = async (sel) => { await Promise.all([page.waitForNavigation(), page.click(sel)]); };
  const stored = await configPartition();
  const renamed = Buffer.from(stored);
  renamed.fill(0, 192, 224);
  Buffer.from('Renamed-for-axe').copy(renamed, 192);
  return [
    ['login', at('login.cgi?lang=en')],
    ['login-refused', async () => {
      await page.goto(`${base}/cgi-bin/login.cgi?lang=en`);
      await page.fill('#user', 'nobody');
      await page.fill('#password', 'wrong');
      await submit('button[type=submit]');
    }],
    ['welcome', at(`welcome.cgi?lang=en&${admin.sid}`)],
    ['system', at(`system.cgi?lang=en&${admin.sid}`)],
    ['settings', at(`device.cgi?lang=en&${admin.sid}`)],
    ['settings-errors', async () => {
      await page.goto(`${base}/cgi-bin/device.cgi?lang=en&${admin.sid}`);
      await page.$eval('form', (f) => { f.noValidate = true; });
      await page.fill('#ip', '300.1.1.1');
      await submit('form button[type=submit]');
    }],
    ['password', at(`password.cgi?lang=en&${admin.sid}`)],
    ['osd', at(`osdtool.cgi?lang=en&${admin.sid}`)],
    ['osd-refused', async () => {
      await page.goto(`${base}/cgi-bin/osdtool.cgi?lang=en&${admin.sid}`);
      await page.setInputFiles('#image', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
      const answer = page.waitForResponse((r) => r.request().method() === 'POST');
      await page.click('button[type=submit]');
      await answer;
      await page.waitForSelector('.msg.error');
    }],
    ['backup', at(`backup.cgi?lang=en&${admin.sid}`)],
    ['restore-preview', async () => {
      await page.goto(`${base}/cgi-bin/backup.cgi?lang=en&${admin.sid}`);
      await page.setInputFiles('#config', { name: 'b.bin', mimeType: 'application/octet-stream', buffer: renamed });
      await submit('#restore-form button');
    }],
    ['restore-refused', async () => {
      await page.goto(`${base}/cgi-bin/backup.cgi?lang=en&${admin.sid}`);
      await page.setInputFiles('#config', { name: 'r.bin', mimeType: 'application/octet-stream', buffer: randomBytes(8192) });
      await submit('#restore-form button');
    }],
    ['factory', at(`factory.cgi?lang=en&${admin.sid}`)],
  ];
}

test('axe finds nothing serious on any page or state at 1280 and 360 px; screenshots of each', async () => {
  const findings = [];
  for (const width of [1280, 360]) {
    const context = await browser.newContext({ viewport: { width, height: 800 } });
    const page = await context.newPage();
    for (const [name, go] of await pageStates(page)) {
      await go();
      await page.addScriptTag({ path: AXE });
      const violations = await page.evaluate(async () => {
        const r = await window.axe.run(document, { runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] });
        return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5) }));
      });
      for (const v of violations)
        if (v.impact === 'serious' || v.impact === 'critical') findings.push(`${name} at ${width} px: ${v.id} (${v.impact}) ${v.nodes.join(', ')}`);
      await shot(page, `${name}-${width}`);
    }
    await context.close();
  }
  assert.deepEqual(findings, []);
});

test('at 360 px the menu is one row, values stay whole and the footer is at the bottom; the skip link leads to the page', async () => {
  const context = await browser.newContext({ viewport: { width: 360, height: 740 } });
  const page = await context.newPage();
  await page.goto(`${base}/cgi-bin/system.cgi?lang=en&${admin.sid}`);
  const menu = await page.locator('.menu').boundingBox();
  const link = await page.locator('.menu a').first().boundingBox();
  assert.ok(menu.height < 2 * link.height, `the menu is one row (${menu.height} px, links ${link.height} px)`);
  for (const id of ['#mac', '#wifi-mac', '#fw-checksum']) {
    const lines = await page.$eval(id, (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    });
    assert.equal(lines, 1, `${id} is on one line`);
  }
  await page.goto(`${base}/cgi-bin/login.cgi?lang=en`);
  const foot = await page.locator('.foot').boundingBox();
  assert.ok(Math.abs(foot.y + foot.height - 740) <= 1, `the footer ends at the bottom (${foot.y + foot.height} px of 740)`);
  await page.goto(`${base}/cgi-bin/system.cgi?lang=en&${admin.sid}`);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'skip', 'the first Tab reaches the skip link');
  assert.ok((await page.locator('.skip').boundingBox()).x >= 0, 'and shows it');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'main', 'the skip link leads to the page');
  await context.close();
});

// The boots of the board so far: its serial log says "board: serving"
// at the end of each.
function boots(log = board.serial()) {
  return (log.match(/^board: serving/gm) || []).length;
}

test('the restart is confirmed first; the host demo restarts its daemon, the board reboots and keeps its settings', async () => {
  const { page } = admin;
  const booted = BOARD ? boots() : 0;
  await page.goto(`${base}/cgi-bin/system.cgi?lang=en&${admin.sid}`);
  await page.$eval('#restart-form', (f) => { f.noValidate = true; });
  await Promise.all([page.waitForNavigation(), page.click('#restart-form button')]);
  assert.equal(await text(page, '.msg.error'), 'Tick the confirmation box to restart the device. Nothing was restarted.');
  assert.ok(BOARD ? boots() === booted : alive(pids.presentd), 'nothing restarted');
  await page.check('#restart-form input[name=confirm]');
  if (BOARD) {
    // The reboot empties /tmp: what the pages so far left is looked at
    // before it.
    assert.deepEqual(await tmpLeftovers(), [], 'nothing left in /tmp before the reboot');
    const settings = [await text(page, '#device-name'), await text(page, '#ip')];
    await Promise.all([page.waitForNavigation(), page.click('#restart-form button')]);
    assert.match(await text(page, '.msg.ok'), /^The device restarts now\. /);
    await board.untilSerial((log) => boots(log) === booted + 1, 240000, 'the reboot');
    const log = board.serial();
    const boot = log.lastIndexOf('board: serving');
    assert.match(log.slice(log.lastIndexOf('board: serving', boot - 1), boot), /board: flash saved$/m, 'the flash was saved on the way down');
    assert.match(log.slice(boot), /flash restored/);
    // The sessions went with the reboot: the administrator logs in again,
    // and the settings are read back from the flash.
    await logIn(page, 'admin', passwords.admin);
    admin.sid = sidOf(page);
    await page.goto(`${base}/cgi-bin/system.cgi?lang=en&${admin.sid}`);
    assert.deepEqual([await text(page, '#device-name'), await text(page, '#ip')], settings);
  } else {
    const said = demoOut.length;
    await Promise.all([page.waitForNavigation(), page.click('#restart-form button')]);
    assert.match(await text(page, '.msg.ok'), /^This is the host demo, which has no device to restart: it restarts its presentation daemon/);
    await until(() => /presentd restarted \(pid \d+\)/.test(demoOut.slice(said)), 'the demo says it restarted presentd');
    const pid = Number(demoOut.slice(said).match(/presentd restarted \(pid (\d+)\)/)[1]);
    await until(() => !alive(pids.presentd), 'the old daemon has ended');
    assert.ok(alive(pid), 'the new daemon runs');
    pids.presentd = pid;
  }
  await shot(page, 'system-restart');
  // A trainer sees no restart, and the page refuses one.
  const trainer = await browser.newContext();
  const tpage = await trainer.newPage();
  await logIn(tpage, 'trainer', passwords.trainer);
  assert.equal(await tpage.locator('#restart-form:visible').count(), 0);
  const answer = await postFrom('127.0.0.1', `${base}/cgi-bin/system.cgi?lang=en&${sidOf(tpage)}`, 'confirm=yes');
  assert.equal(answer.status, 403);
  await trainer.close();
});

test('a page whose reader went away (SIGPIPE) leaves no keyword file behind', async () => {
  const leftovers = async () => (await device.list('/tmp')).filter((f) => f.startsWith('omvar'));
  assert.deepEqual(await leftovers(), []);
  // The page's standard output is a pipe whose reading end is already closed.
  for (const cgi of ['login.cgi', 'welcome.cgi', 'system.cgi', 'backup.cgi']) {
    const result = await runPage(cgi, { REQUEST_METHOD: 'GET', QUERY_STRING: `lang=en&${admin.sid}` }, '', true);
    assert.equal(result.signal, null, `${cgi} is not killed by ${result.signal}`);
    assert.deepEqual(await leftovers(), [], `${cgi} removed its keyword file`);
  }
});

test('a form that the pages do not take is refused with its status and headers before the library sees it', async () => {
  const leftovers = async () => (await device.list('/tmp')).filter((f) => f.startsWith('omvar'));
  // Lengths that BusyBox httpd refuses itself reach a page through other
  // servers; the pages answer every one before getcgivars could.
  const requests = [
    ['another content type', 'text/plain', '2', 'x\n', 415],
    ['a body shorter than its length', 'application/x-www-form-urlencoded', '50', 'name=a', 400],
    ['a length that is not a number', 'application/x-www-form-urlencoded', '6x', 'name=a', 400],
    ['a negative length', 'application/x-www-form-urlencoded', '-6', 'name=a', 400],
    ['an empty length', 'application/x-www-form-urlencoded', '', 'name=a', 411],
  ];
  for (const cgi of ['device.cgi', 'password.cgi', 'factory.cgi', 'backup.cgi', 'login.cgi']) {
    for (const [what, type, length, body, status] of requests) {
      const result = await runPage(cgi, { REQUEST_METHOD: 'POST', QUERY_STRING: `lang=en&${admin.sid}`,
        CONTENT_TYPE: type, CONTENT_LENGTH: length }, body);
      assert.match(result.stdout, new RegExp(`^Status: ${status} `), `${cgi}, ${what}: the page's refusal`);
      assert.match(result.stdout, /\r\nX-Frame-Options: DENY\r\n/, `${cgi}, ${what}: with the site's headers`);
      assert.doesNotMatch(result.stdout, /getcgivars\(\)/, `${cgi}, ${what}: not the library's`);
      assert.deepEqual(await leftovers(), [], `${cgi}, ${what}: the keyword file is gone`);
    }
  }
});

// An OSD page that waits for the rest of an upload announced in full and
// sent in part (none of it, or during the upload 40 KB of the image) and
// is ended by `signal` once it is under way: once its keyword file is
// there, or once it receives the file. Gives whether it was under way and
// the signal that ended it.
async function endedUpload(signal, during) {
  const head = '--x\r\nContent-Disposition: form-data; name="image"; filename="a.bin"\r\n\r\n';
  const env = { REQUEST_METHOD: 'POST', REMOTE_ADDR: CLIENT, HTTP_HOST: '127.0.0.1',
    QUERY_STRING: `lang=en&${admin.sid}`, CONTENT_TYPE: 'multipart/form-data; boundary=x', CONTENT_LENGTH: '200000' };
  if (BOARD) {
    // Its standard input a FIFO that this shell holds open; the wait is
    // bounded, and what it found is printed.
    const ready = during ? 'ls -l /proc/$p/fd 2>/dev/null | grep -q "/tmp/omosd[^ ]* (deleted)$"' : 'ls /tmp | grep -q "^omvar"';
    const out = await onBoard('rm -f /var/page.in && mkfifo /var/page.in && ' +
      `{ env -i ${Object.entries(env).map(([k, v]) => `${k}=${shellQuote(v)}`).join(' ')} /www/cgi-bin/osdtool.cgi </var/page.in >/dev/null 2>&1 & p=$!; }; ` +
      `exec 7>/var/page.in; ${during ? `printf '${printfBytes(head)}' >&7; head -c 40000 /dev/zero | tr '\\0' '\\7' >&7; ` : ''}` +
      `n=0; until ${ready} || [ $n -ge 1000 ]; do n=$((n + 1)); usleep 10000; done; ${ready} && echo under way; ` +
      'kill -' + signal.slice(3) + ' $p; wait $p; echo "rc $?"; exec 7>&-; rm /var/page.in');
    return { ready: /^under way$/m.test(out), sig: signalOf(+out.match(/^rc (\d+)$/m)[1]) };
  }
  const child = spawn(path.join(BUILD, 'examples/www/cgi-bin/osdtool.cgi'), [], {
    stdio: ['pipe', 'ignore', 'ignore'], env: { PATH: process.env.PATH, OMCGI_HOST_ROOT: root, ...env },
  });
  const ended = new Promise((resolve) => child.once('exit', (code, sig) => resolve({ code, sig })));
  if (during) child.stdin.write(Buffer.concat([Buffer.from(head), Buffer.alloc(40000, 7)]));
  const tmp = path.join(root, 'tmp');
  const ready = () => (during ? receiving(child.pid) : readdirSync(tmp).some((f) => f.startsWith('omvar')));
  for (let i = 0; i < 500 && !ready(); ++i) await sleep(10);
  const under = ready();
  child.kill(signal);
  const { sig } = await ended;
  child.stdin.destroy();
  return { ready: under, sig };
}

test('an upload page that the server ends removes its keyword file and its received file, and leaves the stored image', async () => {
  const leftovers = async () => (await device.list('/tmp')).filter((f) => f.startsWith('omvar') || f.startsWith('omosd') || f === 'romfsdnd');
  // Ended while it waits for the body, and in the middle of the image
  // (erased, partly written, the upload's node taken).
  const cases = [['SIGTERM', null], ['SIGHUP', null], ['SIGINT', null], ['SIGALRM', null],
    ['SIGTERM', 'during'], ['SIGALRM', 'during']];
  const before = await osdStored();
  for (const [signal, during] of cases) {
    const what = `${signal}${during ? ' during the upload' : ''}`;
    const { ready, sig } = await endedUpload(signal, during);
    assert.ok(ready, `${what}: the page is under way`);
    assert.equal(sig, signal, `${what}: the page ends by the signal`);
    assert.deepEqual(await leftovers(), [], `${what}: nothing left in /tmp`);
    assert.equal(await osdStored(), before, `${what}: the stored image is as it was`);
  }
});

// The device's clock, in seconds: the session stamps are of its time.
async function deviceNow() {
  return BOARD ? Number(await onBoard('date +%s')) : Math.floor(Date.now() / 1000);
}

// Ages a session: its stamp (item 3 of the slot file) an hour back. Gives
// the slot file's name.
async function ageSession(sid) {
  let slot;
  for (const f of await sessionSlots()) if ((await device.read(`/var/log/${f}`)).includes(sid)) slot = f;
  assert.ok(slot, 'the session has a slot file');
  const items = (await device.read(`/var/log/${slot}`)).toString('latin1').split('\0\n');
  items[3] = String(await deviceNow() - 3600).padStart(10, ' ');
  await device.write(`/var/log/${slot}`, Buffer.from(items.join('\0\n'), 'latin1'));
  return slot;
}

test('a form that meets an expired session keeps the typed values through the login and back', async () => {
  const { page } = admin;
  const stored = await configPartition();
  await page.goto(`${base}/cgi-bin/device.cgi?lang=en&${admin.sid}`);
  await page.fill('#name', 'Typed-before-expiry');
  await page.fill('#essid', 'Typed ESSID');
  await ageSession(admin.sid);
  await Promise.all([page.waitForNavigation(), page.click('#settings-form button[type=submit]')]);
  assert.match(page.url(), /login\.cgi\?lang=en&msg=expired$/);
  assert.ok((await configPartition()).equals(stored), 'nothing stored');
  await page.fill('#user', 'admin');
  await page.fill('#password', passwords.admin);
  await page.click('button[type=submit]');
  await page.waitForURL(/device\.cgi\?lang=en&[0-9A-Za-z]{16}$/);
  admin.sid = sidOf(page);
  assert.equal(await page.inputValue('#name'), 'Typed-before-expiry');
  assert.equal(await page.inputValue('#essid'), 'Typed ESSID');
  assert.equal(await text(page, '.msg.warn'), 'Your session had expired: these are the values you typed, not stored yet. Check them and store them again.');
  await shot(page, 'settings-kept');
  // Once the form's page answered, nothing is kept any more.
  await page.goto(`${base}/cgi-bin/device.cgi?lang=en&${admin.sid}`);
  const name = stored.subarray(192, 224);
  assert.equal(await page.inputValue('#name'), name.subarray(0, name.indexOf(0)).toString('latin1'));
  await page.goto(`${base}/cgi-bin/welcome.cgi?lang=en&${admin.sid}`);
  assert.match(page.url(), /welcome\.cgi/);
});

test('an expired session goes back to the login page', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await logIn(page, 'trainer', passwords.trainer);
  const sid = sidOf(page);
  const slot = await ageSession(sid);

  await page.goto(`${base}/cgi-bin/welcome.cgi?lang=en&${sid}`);
  assert.match(page.url(), /login\.cgi\?lang=en&msg=expired$/);
  assert.equal(await text(page, '.msg.error'), 'Your session has expired. Please log in again.');
  await shot(page, 'login-expired');
  assert.ok(!(await sessionSlots()).includes(slot), 'the expired session file is removed');
  await context.close();
});

test('in a browser: a rebound name is refused, the login page is not framed, a form of another site changes nothing', async () => {
  // A name of the attacker's that resolves to the device.
  const rebound = await chromium.launch({ executablePath: findOnPath('chromium'),
    args: ['--host-resolver-rules=MAP rebind.attacker.example 127.0.0.1'] });
  try {
    const page = await rebound.newPage();
    const answer = await page.goto(`http://rebind.attacker.example:${new URL(base).port}/cgi-bin/login.cgi?lang=en`);
    assert.equal(answer.status(), 421);
    assert.equal(await page.locator('#user').count(), 0, 'no login form under that name');
  } finally {
    await rebound.close();
  }
  // Another site on this machine: a port of its own is an origin of its own.
  const attacker = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    if (req.url === '/frame') {
      res.end(`<!DOCTYPE html><iframe src="${base}/cgi-bin/login.cgi?lang=en"></iframe>`);
    } else {
      res.end(`<!DOCTYPE html><form id="f" method="post" action="${base}/cgi-bin/password.cgi?lang=en&${admin.sid}">
        <input name="account" value="trainer"><input name="current" value="${passwords.admin}">
        <input name="password" value="Evil-1"><input name="confirm" value="Evil-1"></form>
        <script>document.getElementById('f').submit()</script>`);
    }
  });
  await new Promise((resolve) => attacker.listen(0, '127.0.0.1', resolve));
  const evil = `http://127.0.0.1:${attacker.address().port}`;
  try {
    const page = await admin.context.newPage();
    const framed = page.waitForResponse((r) => r.url().includes('/cgi-bin/login.cgi'));
    await page.goto(`${evil}/frame`);
    assert.equal((await framed).headers()['x-frame-options'], 'DENY');
    const frame = page.frames().find((f) => f !== page.mainFrame());
    await frame.waitForLoadState();
    assert.equal(await frame.locator('#user').count(), 0, 'the framed login page is not shown');
    const posted = page.waitForResponse((r) => r.url().includes('/cgi-bin/password.cgi'));
    await page.goto(`${evil}/form`);
    assert.equal((await posted).status(), 403);
    await page.close();
  } finally {
    attacker.close();
  }
  const context = await browser.newContext();
  const trainer = await context.newPage();
  await logIn(trainer, 'trainer', 'Evil-1');
  assert.equal(await text(trainer, '.msg.error'), 'Wrong user name or password.', 'the foreign form stored nothing');
  // The board sees all the clients of a port as one computer, whose
  // earlier trainer sessions already take its share of the slots.
  await logIn(trainer, 'trainer', passwords.trainer, 'en', second.base);
  assert.match(trainer.url(), /welcome\.cgi/, await trainer.locator('.msg').allTextContents().then((t) => t.join(' ')));
  await context.close();
});

test('the download account sees its page only, without a session or the presentation', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const slots = async () => (await sessionSlots()).length;
  const before = await slots();
  await logIn(page, 'user', '');
  assert.match(page.url(), /login\.cgi\?lang=en$/, 'no session id in any address');
  assert.equal(await text(page, 'h1'), 'Downloads');
  assert.equal(await page.locator('#login-code, #clients, .menu').count(), 0);
  assert.doesNotMatch(await page.content(), /192\.0\.2\.|Anna/);
  assert.equal(await slots(), before, 'no slot is held');
  await shot(page, 'download');
  await context.close();
});

test('logging out ends the session and the old id no longer works', async () => {
  const { page, sid } = admin;
  await page.goto(`${base}/cgi-bin/welcome.cgi?lang=en&${sid}`);
  await page.click('.menu >> text=Log out');
  await page.waitForURL(/login\.cgi\?lang=en&msg=bye$/);
  assert.equal(await text(page, '.msg.ok'), 'You have been logged out.');
  await shot(page, 'logout');
  for (const url of ['welcome.cgi', 'device.cgi', 'factory.cgi']) {
    await page.goto(`${base}/cgi-bin/${url}?lang=en&${sid}`);
    assert.match(page.url(), /login\.cgi\?lang=en&msg=login$/, `${url} with the old id`);
    assert.equal(await text(page, '.msg.error'), 'Please log in.');
  }
  await admin.context.close();
});

test('with all 16 login slots taken a login is refused and the page says why', async () => {
  await removeSessions();
  const now = String(await deviceNow()).padStart(10, ' ');
  for (let n = 1; n <= 16; ++n) {
    const record = ['trainer', `t${n}`, '192.0.2.99', now, `slot${String(n).padStart(2, '0')}xxxxxxxxxx`];
    await device.write(`/var/log/session${String(n).padStart(2, '0')}`, Buffer.from(record.map((i) => `${i}\0\n`).join(''), 'latin1'));
  }
  assert.equal((await sessionSlots()).length, 16);
  const answer = await postFrom('127.0.0.1', `${base}/cgi-bin/login.cgi?lang=en`,
    `user=admin&password=${encodeURIComponent(passwords.admin)}`);
  assert.equal(answer.status, 503);
  assert.match(answer.headers['content-type'], /^text\/html/);
  assert.match(answer.body, /^<!DOCTYPE html>/, 'nothing of the library comes before the page');
  assert.match(answer.body, /all 16 login slots are taken/);
});

// The device's own files in /tmp: the configuration's cache file and the
// firmware checksum; on the board also what its start leaves there (the
// logs of the factory reset, presentd and httpd, presentd's pid).
const TMP_OWN = ['scfgdndf', 'sum', ...(BOARD ? ['setup.log', 'presentd.log', 'presentd.pid', 'httpd.log'] : [])];

async function tmpLeftovers() {
  return (await device.list('/tmp')).filter((f) => !TMP_OWN.includes(f));
}

test('no page left a keyword file or a device node behind', async () => {
  // After every page above (on the board since its reboot, the restart
  // case looked before it), refusals and uploads included: only the
  // device's own files belong in /tmp.
  assert.deepEqual(await tmpLeftovers(), []);
});

// The processes whose command line names `dir`: on the board QEMU and the
// demo's reader of its console.
function processesOf(dir) {
  return readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((pid) => {
    try { return alive(+pid) && readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes(dir); } catch { return false; }
  });
}

// The MD5 of the OSD image in the flash that the board saved when it
// powered off: the partitions as nanddump read them, in a tar on its disk.
function savedOsd() {
  const tar = spawnSync('tar', ['-xOf', path.join(root, 'flash.img'), './mtd5'], { maxBuffer: 16 << 20 });
  assert.equal(tar.status, 0, String(tar.stderr));
  return md5(tar.stdout);
}

test('SIGTERM stops the demo and leaves nothing running, an upload in flight included', async () => {
  assert.ok(BOARD ? alive(pids.qemu) : alive(pids.presentd) && alive(pids.httpd));
  const before = await osdStored();
  // The tests above left every login slot taken: a login of its own.
  await removeSessions();
  const context = await browser.newContext();
  const login = await context.newPage();
  await logIn(login, 'admin', passwords.admin);
  const sid = sidOf(login);
  await context.close();
  const socket = await stalledUpload(`${base}/cgi-bin/osdtool.cgi?lang=en&${sid}`);
  await until(async () => (await osdPageList()).some((p) => p.receiving), 'the page receives the file');
  const [page] = await osdPageList();
  const exited = new Promise((resolve) => demo.once('exit', (code, signal) => resolve({ code, signal })));
  demo.kill('SIGTERM');
  // The board powers off in order, saving its flash; the demo gives it
  // 30 s before it stops QEMU itself.
  const { code } = await Promise.race([exited, new Promise((r) => setTimeout(() => r({ code: 'timeout' }), BOARD ? 60000 : 10000))]);
  assert.equal(code, 0, demoOut);
  assert.match(demoOut, /demo: stopped/);
  if (BOARD) {
    assert.ok(!alive(pids.qemu), 'qemu has ended, and the page in flight with the board');
    assert.deepEqual(processesOf(root), [], 'nothing of the demo runs');
  } else {
    assert.ok(!alive(pids.presentd), 'presentd has ended');
    assert.ok(!alive(pids.httpd), 'httpd has ended');
    assert.ok(!alive(page.pid), 'the page in flight has ended');
    assert.deepEqual(osdPages(root), []);
  }
  socket.destroy();
  assert.equal(BOARD ? savedOsd() : await osdStored(), before, 'the stored image is as it was');
  for (const site of new Set([base, second.base])) {
    const port = Number(new URL(site).port);
    const refused = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.on('connect', () => { socket.destroy(); resolve(false); });
      socket.on('error', () => resolve(true));
    });
    assert.ok(refused, `nothing listens on ${port} any more`);
  }
});
