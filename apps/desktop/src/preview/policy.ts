// The check, before each isolated frame starts, that this webview really enforces the frame's
// connection allow-list: the open probe must reach the canary and the protected one must not.
import { isPlainObject, isPreviewSessionId } from '@dunmarrow/preview-frame';

export const VERIFY_TIMEOUT_MS = 4_000;
const REPLY_KEYS = 'channel,mode,outcome,session,version';
type Mode = 'open' | 'protected';

export interface PolicyFrame {
  source: unknown;
  remove: () => void;
  /** Gives the probe frame its page; the protected frame starts without one. */
  load: (mode: Mode) => void;
}

export interface VerifyOptions {
  session: string;
  subscribe: (handler: (event: { origin: string; data: unknown; source: unknown }) => void) => () => void;
  createFrame: (mode: Mode, session: string) => PolicyFrame | null;
}

export function verifyPreviewPolicy(options: VerifyOptions): { result: Promise<boolean>; cancel: () => void } {
  let settle!: (ok: boolean) => void;
  const result = new Promise<boolean>((ok) => (settle = ok));
  let ended = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let unsubscribe: (() => void) | null = null;
  const frames: Partial<Record<Mode, PolicyFrame>> = {};
  const outcomes: Partial<Record<Mode, string>> = {};
  let protectedLoaded = false;

  const end = (ok: boolean) => {
    if (ended) return;
    ended = true;
    if (timer !== null) clearTimeout(timer);
    try {
      unsubscribe?.();
    } catch {
      ok = false;
    }
    for (const f of Object.values(frames)) {
      try {
        f?.remove();
      } catch {
        ok = false;
      }
    }
    settle(ok);
  };

  if (!isPreviewSessionId(options.session)) {
    settle(false);
    return { result, cancel: () => {} };
  }

  const parse = (event: { origin: string; data: unknown; source: unknown }): { mode: Mode; outcome: string } | null => {
    if (ended || event.origin !== 'null' || typeof event.data !== 'string' || event.data.length > 512) return null;
    let reply: unknown;
    try {
      reply = JSON.parse(event.data);
    } catch {
      return null;
    }
    if (!isPlainObject(reply) || Object.keys(reply).sort().join(',') !== REPLY_KEYS) return null;
    if (reply.channel !== 'dunmarrow-preview-policy' || reply.version !== 1 || reply.session !== options.session)
      return null;
    const mode = reply.mode;
    if (mode !== 'open' && mode !== 'protected') return null;
    if (!frames[mode] || event.source !== frames[mode]!.source || outcomes[mode] !== undefined) return null;
    return { mode, outcome: String(reply.outcome) };
  };

  const onMessage = (event: { origin: string; data: unknown; source: unknown }) => {
    const reply = parse(event);
    if (!reply) return;
    if (reply.mode === 'open' && reply.outcome === 'allowed' && !protectedLoaded) {
      protectedLoaded = true;
      frames.protected!.load('protected');
    }
    if (reply.outcome !== 'allowed' && reply.outcome !== 'blocked') return end(false);
    outcomes[reply.mode] = reply.outcome;
    if (reply.mode === 'open' && reply.outcome !== 'allowed') return end(false);
    if (reply.mode === 'protected' && reply.outcome !== 'blocked') return end(false);
    if (outcomes.open === 'allowed' && outcomes.protected === 'blocked') end(true);
  };

  try {
    unsubscribe = options.subscribe(onMessage);
    for (const mode of ['open', 'protected'] as const) {
      const frame = options.createFrame(mode, options.session);
      if (!frame) {
        end(false);
        return { result, cancel: () => end(false) };
      }
      frames[mode] = frame;
    }
    if (frames.open!.source === frames.protected!.source) {
      end(false);
    } else {
      frames.open!.load('open');
      timer = setTimeout(() => end(false), VERIFY_TIMEOUT_MS);
    }
  } catch {
    end(false);
  }
  return { result, cancel: () => end(false) };
}
