// The few host commands the online services call, as one loosely typed function so that tests
// can stand in for the host.
import { invoke } from '../native';

export type HostCall = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export const hostCall: HostCall = (command, args) => (invoke as unknown as HostCall)(command, args);

/** The host's sentence when it is short text, else the fallback. */
export function hostSentence(error: unknown, fallback: string): string {
  return typeof error === 'string' && error.length <= 200 && error !== '' ? error : fallback;
}
