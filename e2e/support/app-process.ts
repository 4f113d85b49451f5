// The program a WebDriver session started, found and waited for from the test.
import { readFileSync, readdirSync } from 'node:fs';

import type { Session } from './webdriver';

/** The pelmar process the driver started, by its parent's id. */
export function appPid(s: Session): number | undefined {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const exe = readFileSync(`/proc/${entry}/cmdline`, 'latin1').split('\0')[0] ?? '';
      if (ppid === s.driver.pid && exe.endsWith('/pelmar')) return Number(entry);
    } catch {
      // Processes come and go while we look.
    }
  }
  return undefined;
}

/** Ends the session and waits for the program to be gone: a second start would hand over to it. */
export async function finish(s: Session): Promise<void> {
  const pid = appPid(s);
  await s.close();
  if (pid === undefined) return;
  const end = Date.now() + 30000;
  for (;;) {
    let state: string | undefined;
    try {
      state = readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1]?.[0];
    } catch {
      return;
    }
    if (state === 'Z' || Date.now() > end) return;
    await new Promise((r) => setTimeout(r, 200));
  }
}
