// The serial console of a board that scripts/demo --board runs in `root`:
// what is typed goes to root/console.in, what the board prints comes out
// in root/serial.log. Shared by board.test.mjs and the board forms of
// site.test.mjs.
import { appendFileSync, readFileSync, statSync } from 'node:fs';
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
export function printfBytes(bytes) {
  return [...Buffer.from(bytes)].map((b) => `\\${b.toString(8).padStart(3, '0')}`).join('');
}

// A value quoted for the board's shell.
export function shellQuote(value) {
  return `'${String(value).replace(/'/g, `'\\''`)}'`;
}
