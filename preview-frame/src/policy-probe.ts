// Runs inside each hidden policy-check page: fetches the canary once and tells the editor
// whether the fetch was allowed or blocked. Marker: dunmarrow-preview-policy
import { isPreviewSessionId } from './protocol';

export const POLICY_CHANNEL = 'dunmarrow-preview-policy';
export const POLICY_CANARY = 'dunmarrow-preview-policy-canary-v1';
export const PROBE_TIMEOUT_MS = 2_500;

export type PolicyMode = 'open' | 'protected';
export type PolicyOutcome = 'allowed' | 'blocked' | 'unavailable';

export function runPolicyProbe(win: Window & typeof globalThis = window): Promise<PolicyOutcome | null> {
  const session = win.location.hash.replace(/^#/, '');
  const path = win.location.pathname;
  const mode: PolicyMode | null = path.endsWith('/policy-open.html')
    ? 'open'
    : path.endsWith('/policy-protected.html')
      ? 'protected'
      : null;
  if (!mode || !isPreviewSessionId(session) || win.parent === win || win.origin !== 'null')
    return Promise.resolve(null);
  const abort = new AbortController();
  const timer = win.setTimeout(() => abort.abort(), PROBE_TIMEOUT_MS);
  win.addEventListener('pagehide', () => abort.abort(), { once: true });
  const finish = (outcome: PolicyOutcome) => {
    win.clearTimeout(timer);
    win.parent.postMessage(JSON.stringify({ channel: POLICY_CHANNEL, version: 1, session, mode, outcome }), '*');
    return outcome;
  };
  return win
    .fetch('./policy-canary', { credentials: 'omit', cache: 'no-store', redirect: 'error', signal: abort.signal })
    .then(async (res) => {
      const text = await res.text();
      return finish(res.status === 200 && text === POLICY_CANARY ? 'allowed' : 'unavailable');
    })
    .catch(() => finish(abort.signal.aborted ? 'unavailable' : 'blocked'));
}
