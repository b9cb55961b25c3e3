// The shipped combination on an emulated board: scripts/demo --board boots
// the armhf image (device build of the library and pages, BusyBox httpd,
// presentd, nandsim partitions with bad blocks, the real kernel) in
// qemu-system-arm, and chromium uses the pages through the forwarded
// ports, so REMOTE_ADDR is the address slirp gives a client (10.0.2.2 on
// the first port, 10.0.3.2 on the second) and not 127.0.0.1. The board's
// serial console is driven through the demo's console FIFO. One reboot:
// a setting and the OSD image are read back from the flash, not /tmp.
// The request figures go to OMCGI_ARTIFACT_DIR/figures.txt.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { accessSync, constants, copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { boardConsole, startBoard } from './board-console.mjs';

const SRC = process.env.OMCGI_SOURCE_DIR;
const ARTIFACTS = process.env.OMCGI_ARTIFACT_DIR;
const SID = /^[0-9A-Za-z]{16}$/;
const OSD_PAGE = '/cgi-bin/osdtool.cgi';

let root; // the board's folder: flash, console FIFO, serial log
let demo;
let demoOut = '';
let base; // first address: the board sees 10.0.2.2
let base2; // second address: the board sees 10.0.3.2
let passwords;
let qemuPid;
let browser;
let admin; // { context, page, sid }
let osd; // { url, bytes } once an image was uploaded
let board; // its serial console
const figures = [];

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

function alive(pid) {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').split(' ')[2].startsWith('Z');
  } catch {
    return false;
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));


async function shot(page, name) {
  await page.screenshot({ path: path.join(ARTIFACTS, `board-${name}.png`), fullPage: true });
}

async function text(page, selector) {
  return (await page.locator(selector).textContent()).trim();
}

async function logIn(page, user, password) {
  await page.goto(`${base}/cgi-bin/login.cgi?lang=en`);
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

function post(url, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, {
      method: 'POST',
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

// The session file that holds `sid`, as the board stores it.
async function sessionRecord(sid) {
  const { out } = await board.run(`grep -l ${sid} /var/log/session* | head -n 1 | xargs cat | tr '\\0' ' '`);
  return out.split('\n').map((l) => l.trim()).filter(Boolean);
}

// CRC-32 (IEEE), the check the OSD page makes of what it read back; here
// rather than node:zlib's, which Debian's older Node lacks.
function crc32(bytes) {
  let crc = 0xFFFFFFFF;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; ++k) crc = (crc >>> 1) ^ (0xEDB88320 & -(crc & 1));
  }
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

// The first `bytes` of the OSD partition as nanddump reads it with bad
// blocks skipped: their MD5.
async function osdOnFlash(bytes) {
  const { out, status } = await board.run(
    `nanddump -q --bb=skipbad -f /tmp/osd.dump /dev/mtd5 && head -c ${bytes} /tmp/osd.dump | md5sum; rm -f /tmp/osd.dump`);
  assert.equal(status, 0, out);
  return out.trim().split(/\s+/)[0];
}

before(async () => {
  assert.ok(SRC && ARTIFACTS, 'OMCGI_SOURCE_DIR and OMCGI_ARTIFACT_DIR are set');
  mkdirSync(ARTIFACTS, { recursive: true });
  let ready;
  ({ root, demo, ready } = await startBoard(SRC, 'omcgi-board-', (d) => { demoOut += d; }, () => demoOut));
  board = boardConsole(root);
  ({ base, base2 } = ready);
  passwords = { admin: ready.admin, trainer: ready.trainer };
  qemuPid = ready.qemu;
  browser = await chromium.launch({ executablePath: findOnPath('chromium') });
});

after(async () => {
  if (browser) await browser.close();
  if (demo && demo.exitCode === null) {
    demo.kill('SIGTERM');
    await Promise.race([new Promise((r) => demo.once('exit', r)), sleep(40000)]);
    if (demo.exitCode === null) demo.kill('SIGKILL');
  }
  if (qemuPid && alive(qemuPid)) process.kill(qemuPid, 'SIGKILL');
  if (root) {
    try { copyFileSync(path.join(root, 'serial.log'), path.join(ARTIFACTS, 'board-serial.log')); } catch { /* none */ }
    rmSync(root, { recursive: true, force: true });
  }
  if (figures.length) writeFileSync(path.join(ARTIFACTS, 'figures.txt'), `${figures.join('\n')}\n`);
});

test('the board is the armhf device build on the real MTD driver', async () => {
  const { out } = await board.run('uname -m; cat /proc/mtd; ls /lib/libOmCgi.so.1 /www/cgi-bin/system-shared.cgi');
  assert.match(out, /^armv7l$/m);
  assert.match(out, /mtd5: 00100000 00004000 "NAND simulator partition 5"/);
  assert.match(out, /\/lib\/libOmCgi\.so\.1/);
  const bad = await board.run('cat /sys/class/mtd/mtd2/bad_blocks /sys/class/mtd/mtd5/bad_blocks');
  assert.deepEqual(bad.out.trim().split(/\s+/), ['1', '1'], 'a bad block in the configuration and one in the OSD image');
});

test('the administrator logs in from the first address and sees the status', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${base}/`);
  await page.waitForURL(/\/cgi-bin\/login\.cgi/);
  await logIn(page, 'admin', 'wrong');
  assert.equal(await text(page, '.msg.error'), 'Wrong user name or password.');
  await logIn(page, 'admin', passwords.admin);
  // The factory password opens only the password page: the administrator
  // chooses new passwords for both accounts first.
  assert.match(page.url(), /\/cgi-bin\/password\.cgi\?lang=en&msg=factory&account=admin&[0-9A-Za-z]{16}$/);
  admin = { context, page, sid: sidOf(page) };
  for (const [account, next] of [['admin', 'Ad-Min-1'], ['trainer', 'Coach-9']]) {
    await page.selectOption('#account', account);
    await page.fill('#current', passwords.admin);
    await page.fill('#password', next);
    await page.fill('#confirm', next);
    await page.click('button[type=submit]');
    await page.waitForURL(new RegExp(`password\\.cgi\\?lang=en&msg=saved&account=${account}&`));
    passwords[account] = next;
  }
  await page.goto(`${base}/cgi-bin/welcome.cgi?lang=en&${admin.sid}`);
  assert.match(await text(page, '#login-code'), /^\d{4}$/, 'presentd publishes through the shared segment');
  assert.equal(await text(page, '#user-count'), '4');
  await shot(page, 'welcome');

  // The session is bound to the client's address as the board's httpd
  // reports it: slirp's host address, not a loopback address.
  const record = await sessionRecord(admin.sid);
  assert.equal(record[0], 'admin');
  assert.equal(record[2], '10.0.2.2');

  await page.click('.menu >> text=System status');
  await page.waitForURL(/system\.cgi/);
  assert.match(await text(page, '#model'), /^ZNT500\b/);
  assert.equal(await text(page, '#fw-version'), '1.4.2.7');
  assert.match(await text(page, '#fw-build'), /^board-armhf-[0-9a-f]+$|^board-armhf-unknown$/, 'the board tells its own build');
  assert.match(await text(page, '#fw-checksum'), /^[0-9A-F]{32}$/);
  assert.equal(await text(page, '#device-name'), 'ZNT_Dongle');
  assert.equal(await text(page, '#ip'), '192.168.1.1');
  await shot(page, 'system');
});

test('a changed setting is stored and shows on a fresh page', async () => {
  const { page } = admin;
  await page.goto(`${base}/cgi-bin/device.cgi?lang=en&${admin.sid}`);
  await page.fill('#name', 'Board 7');
  await page.fill('#ip', '192.168.1.77'); // the gateway's network still
  await page.click('button[type=submit]');
  await page.waitForURL(/device\.cgi\?lang=en&msg=saved\w*&[0-9A-Za-z]{16}$/);
  assert.match(await text(page, '.msg.ok'), /^The settings have been stored\./);
  await page.goto(`${base}/cgi-bin/system.cgi?lang=en&${admin.sid}`);
  assert.equal(await text(page, '#device-name'), 'Board 7');
  assert.equal(await text(page, '#ip'), '192.168.1.77');
  await shot(page, 'system-changed');
});

test('an OSD image uploaded in the browser is on the flash as nanddump reads it', async () => {
  const url = OSD_PAGE;
  // Several blocks and pages, across the bad block at 112 KiB, not a
  // whole number of pages; a CRC-32 with its top bit set, which does not
  // fit a signed 32-bit long (the board's long is 32 bits, the host's 64).
  let bytes;
  do bytes = randomBytes(150000 + 123); while (crc32(bytes) < 0x80000000);
  const file = path.join(root, 'osd-upload.bin');
  writeFileSync(file, bytes);
  const { page } = admin;
  await page.goto(`${base}${url}?lang=en&${admin.sid}`);
  await shot(page, 'osd');
  await page.setInputFiles('input[type=file]', file);
  await page.click('form:has(input[type=file]) [type=submit]');
  // The page's verdict, however it got there (a plain form post, or a
  // script that shows progress and then loads the result).
  await page.waitForSelector('.msg.ok, .msg.error', { timeout: 180000 });
  await page.waitForLoadState();
  await shot(page, 'osd-done');
  assert.equal(await page.locator('.msg.error').count(), 0, await page.content());
  const want = createHash('md5').update(bytes).digest('hex');
  assert.equal(await osdOnFlash(bytes.length), want, 'the image read back from /dev/mtd5');
  osd = { bytes: bytes.length, md5: want };
});

test('a second administrator from the second address is refused by the single-user rule', async () => {
  const answer = await post(`${base2}/cgi-bin/login.cgi?lang=en`,
    `user=admin&password=${encodeURIComponent(passwords.admin)}`);
  assert.equal(answer.status, 409);
  assert.match(answer.body, /An administrator is already logged in from another computer/);
  assert.equal(answer.headers.location, undefined);
  // The same login from the first address is the same computer: its slot again.
  const same = await post(`${base}/cgi-bin/login.cgi?lang=en`,
    `user=admin&password=${encodeURIComponent(passwords.admin)}`);
  assert.equal(same.status, 303);
  assert.ok(same.headers.location.endsWith(`&${admin.sid}`), same.headers.location);
  // The second address is another computer to the board: a trainer, who
  // may be logged in more than once, gets a session bound to it.
  const trainer = await post(`${base2}/cgi-bin/login.cgi?lang=en`,
    `user=trainer&password=${encodeURIComponent(passwords.trainer)}`);
  assert.equal(trainer.status, 303);
  const record = await sessionRecord(trainer.headers.location.split('&').pop());
  assert.equal(record[0], 'trainer');
  assert.equal(record[2], '10.0.3.2');
});

test('after a reboot of the board the setting is read from the flash', async () => {
  await admin.context.close();
  admin = undefined;
  const boots = (log) => (log.match(/^board: serving/gm) || []).length;
  assert.equal(boots(board.serial()), 1);
  board.type('reboot');
  await board.untilSerial((log) => boots(log) === 2, 180000, 'the reboot');
  const log = board.serial();
  assert.match(log, /board: flash saved$/m);
  assert.match(log.slice(log.lastIndexOf('board: serving')), /flash restored/);
  // Nothing of the first boot is left in /tmp or /var/log: no cache file,
  // no session.
  const left = await board.run('ls /tmp/scfgdndf /var/log/session* 2>&1 | grep -v "No such file"');
  assert.equal(left.out.trim(), '');

  const context = await browser.newContext();
  const page = await context.newPage();
  await logIn(page, 'admin', passwords.admin);
  admin = { context, page, sid: sidOf(page) };
  await page.goto(`${base}/cgi-bin/system.cgi?lang=en&${admin.sid}`);
  assert.equal(await text(page, '#device-name'), 'Board 7');
  assert.equal(await text(page, '#ip'), '192.168.1.77');
  await shot(page, 'system-after-reboot');
  if (osd) assert.equal(await osdOnFlash(osd.bytes), osd.md5, 'the OSD image after the reboot');
});

test('figures: wall time of page requests inside the board against a static C hello', async () => {
  // A trainer session of the board's own loopback client, for the pages
  // that check a session.
  const login = await board.run('wget -S -O /dev/null --post-data "user=trainer&password=' +
    `${passwords.trainer}" "http://127.0.0.1/cgi-bin/login.cgi?lang=en" 2>&1 | sed -n "s/.*Location: .*&\\([0-9A-Za-z]\\{16\\}\\).*/\\1/p" | head -n 1`);
  const sid = login.out.trim();
  assert.match(sid, SID, login.out);
  const paths = ['/cgi-bin/hello.cgi', '/cgi-bin/hello-dynamic.cgi', '/cgi-bin/login.cgi?lang=en',
    `/cgi-bin/system.cgi?lang=en&${sid}`, `/cgi-bin/system-shared.cgi?lang=en&${sid}`];
  const { out, status } = await board.run(`reqtime 40 ${paths.map((p) => `'${p}'`).join(' ')}`, 240000);
  assert.equal(status, 0, out);
  const rows = out.split('\n').filter((l) => l.startsWith('reqtime: '));
  assert.equal(rows.length, paths.length, out);
  const median = (p) => +rows.find((r) => r.includes(` ${p} `)).match(/median=([\d.]+)/)[1];
  const hello = median(paths[0]);
  figures.push('Page requests on the emulated board (qemu-system-arm -M virt, TCG, one cortex-a15),',
    'BusyBox httpd on 127.0.0.1 inside the board, 40 interleaved rounds, wall time in ms:');
  for (const [i, p] of paths.entries()) {
    const r = rows.find((x) => x.includes(` ${p} `)).replace(/^reqtime: /, '').replace(sid, 'SID');
    figures.push(`  ${r}${i ? `  (${(median(p) / hello).toFixed(2)} x hello)` : ''}`);
  }
});

test('logging out ends the session and the old id no longer works', async () => {
  const { page, sid } = admin;
  await page.goto(`${base}/cgi-bin/welcome.cgi?lang=en&${sid}`);
  await page.click('.menu >> text=Log out');
  await page.waitForURL(/login\.cgi\?lang=en&msg=bye$/);
  assert.equal(await text(page, '.msg.ok'), 'You have been logged out.');
  await page.goto(`${base}/cgi-bin/welcome.cgi?lang=en&${sid}`);
  assert.match(page.url(), /login\.cgi\?lang=en&msg=login$/);
  await admin.context.close();
  admin = undefined;
});

test('figures: the largest OSD image through the page against nandwrite -p of the same file, in one run', async () => {
  // An administrator session of the board's own loopback client (the
  // browser's logged out above).
  const login = await board.run('wget -S -O /dev/null --post-data "user=admin&password=' +
    `${passwords.admin}" "http://127.0.0.1/cgi-bin/login.cgi?lang=en" 2>&1 | sed -n "s/.*Location: .*&\\([0-9A-Za-z]\\{16\\}\\).*/\\1/p" | head -n 1`);
  const sid = login.out.trim();
  assert.match(sid, SID, login.out);
  const max = await board.run(`wget -q -O - "http://127.0.0.1${OSD_PAGE}?lang=en&${sid}" | sed -n 's/.*id="osd-max">\\([0-9]*\\)<.*/\\1/p'`);
  const capacity = Number(max.out.trim());
  assert.ok(capacity > 0, max.out);
  const run = await board.run(`head -c ${capacity} /dev/urandom >/tmp/largest.bin && ` +
    `uploadtime 3 /tmp/largest.bin '${OSD_PAGE}?lang=en&${sid}' /dev/mtd5`, 900000);
  await board.run('rm -f /tmp/largest.bin');
  assert.equal(run.status, 0, run.out);
  const rows = run.out.split('\n').filter((l) => l.startsWith('uploadtime: '));
  assert.equal(rows.length, 5, run.out);
  figures.push('', `The largest OSD image (${capacity} bytes, the good blocks of the partition) on the emulated board,`,
    'through the page (whole request from the board\'s own client) against flash_erase + nandwrite -p of the',
    'same file on the same partition, interleaved in one run, wall time:',
    ...rows.map((r) => `  ${r.replace(/^uploadtime: /, '')}`));
});

test('SIGTERM powers the board off, saving its flash, and leaves nothing running', async () => {
  assert.ok(alive(qemuPid));
  const exited = new Promise((resolve) => demo.once('exit', (code) => resolve(code)));
  demo.kill('SIGTERM');
  const code = await Promise.race([exited, sleep(40000).then(() => 'timeout')]);
  assert.equal(code, 0, demoOut);
  assert.match(demoOut, /demo: stopped/);
  assert.ok(!alive(qemuPid), 'qemu has ended');
  const log = board.serial();
  assert.match(log.slice(log.lastIndexOf('board: serving')), /board: flash saved/);
  for (const b of [base, base2]) {
    const port = Number(new URL(b).port);
    const refused = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.on('connect', () => { socket.destroy(); resolve(false); });
      socket.on('error', () => resolve(true));
    });
    assert.ok(refused, `nothing listens on ${port} any more`);
  }
});
