// The review client's host calls in the desktop shell: raw bytes go as a raw body (the
// upload), everything else as JSON arguments.
import { invoke, invokeRaw } from '../../native';
import type { ReviewInvoke } from './review-client';

type LooseInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export const desktopReviewInvoke: ReviewInvoke = (command, args) =>
  args instanceof Uint8Array ? invokeRaw('kvw_upload', args) : (invoke as unknown as LooseInvoke)(command, args);
