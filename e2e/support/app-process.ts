// The program a WebDriver session started, found and waited for from the test.
import { childPrograms } from './program';
import type { Session } from './webdriver';

// The shipped program and the test build's one with the online services routed to local servers.
const PROGRAMS = ['/pelmar', '/pelmar_services_window'];

/** The pelmar process the driver started, by its parent's id. */
export function appPid(s: Session): number | undefined {
  if (s.driver.pid === undefined) return undefined;
  return childPrograms(s.driver.pid, (exe) => PROGRAMS.some((name) => exe.endsWith(name)))[0];
}

/**
 * Ends the session and waits for the program to be gone: a second start would hand over to it.
 * False when the program did not end by itself and was killed.
 */
export async function finish(s: Session): Promise<boolean> {
  return s.close();
}
