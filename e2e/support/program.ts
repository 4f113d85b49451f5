// The program a WebDriver session started, found by its parent and waited for when it ends.
import { readFileSync, readdirSync } from 'node:fs';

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
