// The program a WebDriver session started, found by its parent and waited for when it ends.
import { readFileSync, readdirSync, rmSync } from 'node:fs';

/** The parent process id of `pid`, or undefined once it is gone. */
function parentOf(pid: number): number | undefined {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return undefined;
  }
}

/** The children of `parent` whose command line starts with a program matching `accept`. */
export function childPrograms(parent: number, accept: (exe: string) => boolean = () => true): number[] {
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    if (parentOf(Number(entry)) !== parent) continue;
    try {
      const exe = readFileSync(`/proc/${entry}/cmdline`, 'latin1').split('\0')[0] ?? '';
      if (accept(exe)) found.push(Number(entry));
    } catch {
      // Processes come and go while we look.
    }
  }
  return found;
}

function running(pid: number): boolean {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1]?.[0] !== 'Z';
  } catch {
    return false;
  }
}

async function gone(pid: number, timeoutMs: number): Promise<boolean> {
  const end = Date.now() + timeoutMs;
  while (running(pid)) {
    if (Date.now() > end) return false;
    await new Promise((r) => setTimeout(r, 200));
  }
  return true;
}

/** Whether every one of `pids` ends (or is left a zombie) within `timeoutMs`. */
export async function programsEnded(pids: number[], timeoutMs = 30000): Promise<boolean> {
  const end = Date.now() + timeoutMs;
  for (const pid of pids) if (!(await gone(pid, Math.max(0, end - Date.now())))) return false;
  return true;
}

/**
 * Kills a program that outlived its session, so it cannot stay behind for the later tests: they
 * start editors of their own, and the connection server counts every running editor of this user.
 */
export async function killProgram(pid: number): Promise<void> {
  if (!running(pid)) return;
  console.warn(`pelmar ${pid} still ran after its session closed; killed.`);
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    return;
  }
  await gone(pid, 10000);
}

/** The processes whose HOME is `home`: everything a test's app session started. */
function programsOfHome(home: string): number[] {
  const found: number[] = [];
  const want = `HOME=${home}`;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').includes(want) && running(Number(entry)))
        found.push(Number(entry));
    } catch {
      // Processes come and go while we look.
    }
  }
  return found;
}

function commandOf(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0')[0] ?? '?';
  } catch {
    return '?';
  }
}

/**
 * Removes a test's home once nothing started in it still runs. A helper process that outlived
 * its app (a web process flushing its storage) would write into the folder while it is removed;
 * it is ended and named. A folder that still cannot be removed is left behind with a warning:
 * a stray temporary folder says nothing about the app.
 */
export async function removeHome(home: string): Promise<void> {
  // The app's web processes end shortly after it; only what outlives that is a leftover.
  const end = Date.now() + 10000;
  while (programsOfHome(home).length > 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 200));
  const left = programsOfHome(home);
  if (left.length > 0) {
    console.warn(`still running in ${home} after the tests: ${left.map((p) => `${p} ${commandOf(p)}`).join(', ')}`);
    for (const pid of left) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // Already gone.
      }
    }
    if (!(await programsEnded(left, 5000)))
      for (const pid of left) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // Already gone.
        }
        await gone(pid, 5000);
      }
  }
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (error) {
    console.warn(`${home} was left behind: ${(error as Error).message}`);
  }
}
