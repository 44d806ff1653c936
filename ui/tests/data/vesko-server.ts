// Starts the project's own server program for the browser tests: on
// loopback, on a free port, with a throw-away SQLite database and the given
// pages folder.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { repoRoot } from '../core/support';

export const veskoServerBin = process.env.VESKO_SERVER_BIN || join(repoRoot, 'build/server/vesko-server');

export interface RunningServer {
  /** "http://127.0.0.1:PORT" */
  origin: string;
  pid: number;
  /** What the server wrote to standard error so far: its log. */
  stderr(): string;
  /** SIGTERM to its pid; resolves with its exit code once it has ended. */
  stop(): Promise<number | null>;
}

const STARTUP_MS = 20_000;
const STOP_MS = 10_000;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function ended(child: ChildProcess): boolean {
  return child.exitCode !== null || child.signalCode !== null;
}

function exited(child: ChildProcess): Promise<void> {
  return ended(child) ? Promise.resolve() : new Promise((resolve) => child.once('exit', () => resolve()));
}

async function portOf(file: string): Promise<number> {
  try {
    return Number.parseInt(await readFile(file, 'utf8'), 10) || 0;
  } catch {
    return 0;
  }
}

async function healthy(origin: string): Promise<boolean> {
  try {
    const response = await fetch(`${origin}/api/health`);
    return response.ok && ((await response.json()) as { status?: string }).status === 'ok';
  } catch {
    return false;
  }
}

/** `dir` is an empty folder of the caller's for the database, port file and outbox. */
export async function startVeskoServer(options: { dir: string; pages: string }): Promise<RunningServer> {
  if (!existsSync(veskoServerBin)) {
    throw new Error(
      `vesko-server not found at ${veskoServerBin}; build it (cmake --build build --target vesko-server) or set VESKO_SERVER_BIN`,
    );
  }
  const portFile = join(options.dir, 'port');
  const args = [
    '--listen', '127.0.0.1:0',
    '--port-file', portFile,
    '--database', join(options.dir, 'server.sqlite3'),
    '--pages', options.pages,
    '--outbox', join(options.dir, 'outbox'),
    '--access-log', '-',
  ];
  const child = spawn(veskoServerBin, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  let spawnError = '';
  child.stderr?.setEncoding('utf8');
  child.stderr?.on('data', (text: string) => (stderr += text));
  child.on('error', (error) => (spawnError = String(error)));

  const running: RunningServer = {
    origin: '',
    pid: child.pid ?? 0,
    stderr: () => stderr,
    async stop() {
      if (!ended(child) && child.pid) process.kill(child.pid, 'SIGTERM');
      const done = await Promise.race([exited(child).then(() => true), sleep(STOP_MS).then(() => false)]);
      if (!done) {
        child.kill('SIGKILL');
        throw new Error(`vesko-server did not stop within ${STOP_MS} ms of SIGTERM:\n${stderr}`);
      }
      return child.exitCode;
    },
  };

  const deadline = Date.now() + STARTUP_MS;
  let port = 0;
  while (Date.now() < deadline && !ended(child) && !spawnError) {
    port ||= await portOf(portFile);
    if (port && (await healthy(`http://127.0.0.1:${port}`))) {
      running.origin = `http://127.0.0.1:${port}`;
      return running;
    }
    await sleep(50);
  }
  if (!ended(child)) await running.stop().catch(() => undefined);
  const why = spawnError || (ended(child) ? `it exited (${child.exitCode ?? child.signalCode})` : 'no healthy answer in time');
  throw new Error(`vesko-server did not start: ${why}\n${stderr}`);
}
