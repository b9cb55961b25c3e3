// A board that scripts/demo --board runs in `root`, and its serial
// console: what is typed goes to root/console.in, what the board prints
// comes out in root/serial.log. Shared by board.test.mjs and the board
// forms of site.test.mjs.
import { spawn } from 'node:child_process';
import { appendFileSync, mkdtempSync, readFileSync, statSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function boardConsole(root) {
  let seq = 0;

  const log = path.join(root, 'serial.log');

  // What the console printed from byte `from` on, without carriage returns.
  function serial(from = 0) {
    return readFileSync(log).subarray(from).toString('latin1').replace(/\r/g, '');
  }

  // Types a line as it stands, e.g. reboot, which never answers.
  function type(line) {
    appendFileSync(path.join(root, 'console.in'), `${line}\n`);
  }

  // Waits until the serial log (from byte `from` on) satisfies `ready`;
  // fails after `ms`.
  async function untilSerial(ready, ms, what, from = 0) {
    const end = Date.now() + ms;
    for (;;) {
      const text = serial(from);
      const found = ready(text);
      if (found) return found;
      if (Date.now() > end) throw new Error(`${what} did not happen in ${ms / 1000} s:\n${text.slice(-3000)}`);
      await sleep(50);
    }
  }

  // Runs one shell command on the console and returns what it printed and
  // its exit status. The markers are typed split, so that the console's
  // echo of the command line never matches them.
  async function run(command, ms = 60000) {
    const n = ++seq;
    // Only what comes after the command is searched: the log grows long.
    const from = statSync(log).size;
    type(`echo "@@""B${n}@@"; ${command}; echo "@@""E${n}@@ $?"`);
    const re = new RegExp(`@@B${n}@@\\n([\\s\\S]*?)@@E${n}@@ (\\d+)`);
    const m = await untilSerial((text) => text.match(re), ms, `the console command ${command}`, from);
    // Drop the shell's prompt and terminal queries around the output.
    return { out: m[1].replace(/\x1b\[[0-9;]*[a-zA-Z]/g, ''), status: +m[2] };
  }

  return { serial, type, untilSerial, run };
}

// A byte string as a printf(1) format that writes exactly those bytes.
// A port of 127.0.0.1 that nothing listens on now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts scripts/demo --board (of the sources in `src`) in a new folder
// named from `prefix`, on two free ports, and waits until it serves:
// { root, demo, ready } with ready as boardReady gives it.
export async function startBoard(src, prefix, append, output) {
  const root = mkdtempSync(path.join(os.tmpdir(), prefix));
  const port = await freePort();
  let port2 = await freePort();
  while (port2 === port) port2 = await freePort();
  const demo = spawn(path.join(src, 'scripts/demo'),
    ['--board', '--no-build', '--root', root, '--port', String(port), '--port2', String(port2)],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  return { root, demo, ready: await boardReady(demo, append, output) };
}

// Waits until `scripts/demo --board` (the process `child`) has printed its
// addresses, login and QEMU pid; the board comes up in minutes under TCG.
// Everything it prints goes to `append` as well; `output()` is the text so
// far, for the failure message.
export function boardReady(child, append, output) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the board did not come up:\n${output()}`)), 240000);
    const look = () => {
      const text = output();
      const url = text.match(/open (http:\/\/127\.0\.0\.1:\d+)\/\S*/);
      const url2 = text.match(/second address: (http:\/\/127\.0\.0\.1:\d+)\//);
      const login = text.match(/factory login: admin \/ (\S+) \(trainer \/ (\S+)\)/);
      const qemu = text.match(/emulated board: .* pid (\d+);/);
      if (url && url2 && login && qemu) {
        clearTimeout(timer);
        resolve({ base: url[1], base2: url2[1], admin: login[1], trainer: login[2], qemu: +qemu[1] });
      }
    };
    child.stdout.on('data', (d) => { append(d); look(); });
    child.stderr.on('data', (d) => { append(d); });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`the demo ended (${code}):\n${output()}`)); });
  });
}

export function printfBytes(bytes) {
  return [...Buffer.from(bytes)].map((b) => `\\${b.toString(8).padStart(3, '0')}`).join('');
}

// A value quoted for the board's shell.
export function shellQuote(value) {
  return `'${String(value).replace(/'/g, `'\\''`)}'`;
}
