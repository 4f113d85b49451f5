// The one-time cmi5 token and the LMS's launch data, read before anything is sent.
import { webAddress } from './launch-address';
import { readJsonBody, stateAddress } from './lrs-adapter';
import { isOk, isRedirectOrCrossOrigin, isResponse } from './lrs-transport';
import type { Json } from './statements';

export interface InitializationError {
  code: string;
  message: string;
}

export type TokenOutcome = { token: string } | { error: InitializationError | null; message: string };

const AUTH_SCHEME = /^(basic|bearer)\s/i;

/** The header value of a token: as given when it names its scheme, else the basic scheme. */
export function formatAuthHeaderValue(token: string): string {
  const trimmed = token.trim();
  return AUTH_SCHEME.test(trimmed) ? trimmed : 'Basic ' + trimmed;
}

/** Replaces the header value and the bare token in a report. */
export function scrubToken(text: string, authValue: string | null, token: string | null): string {
  let out = text;
  const redact = (secret: string | null, min: number) => {
    if (!secret || secret.length < min) return;
    out = out.split(secret).join('[REDACTED]');
    const encoded = encodeURIComponent(secret);
    if (encoded !== secret) out = out.split(encoded).join('[REDACTED]');
  };
  redact(authValue, 1);
  redact(token, 4);
  return out;
}

const fail = (message: string, error: InitializationError | null = null): TokenOutcome => ({ error, message });

/** Reads the token reply; every way it can fail has its own sentence. */
export async function readTokenResponse(response: unknown, fetchUrl: string): Promise<TokenOutcome> {
  if (!isResponse(response)) return fail('cmi5 token fetch returned an invalid response');
  if (isRedirectOrCrossOrigin(response, fetchUrl))
    return fail('Refused redirect or cross-origin response during cmi5 token fetch');
  if (!isOk(response)) return fail('cmi5 token fetch returned non-2xx status');
  if (typeof response.json !== 'function' && typeof response.text !== 'function')
    return fail('cmi5 token response had no readable body');
  const body = await readJsonBody(response as Json, 'cmi5 token');
  if ('error' in body)
    return fail(body.error.endsWith('was not valid JSON') ? 'Invalid cmi5 token payload' : body.error);
  const payload = body.value;
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload))
    return fail('Invalid cmi5 token payload');
  const fields = payload as Json;
  const code = typeof fields['error-code'] === 'string' ? fields['error-code'].trim() : '';
  if (code !== '') {
    const text = typeof fields['error-text'] === 'string' ? fields['error-text'].trim() : '';
    const message = text !== '' ? text.slice(0, 256) : 'cmi5 token fetch returned error-code';
    return fail(message, { code: 'CMI5_TOKEN_' + code.slice(0, 32), message });
  }
  const token = typeof fields['auth-token'] === 'string' ? fields['auth-token'].trim() : '';
  if (token === '') {
    const message = 'cmi5 fetch response did not include a non-empty auth-token.';
    return fail(message, { code: 'CMI5_TOKEN_MISSING', message });
  }
  return { token };
}

export const LAUNCH_DATA_STATE_ID = 'LMS.LaunchData';
export const LAUNCH_DATA_ERROR: InitializationError = {
  code: 'CMI5_LAUNCH_DATA_UNAVAILABLE',
  message: 'The cmi5 launch data (LMS.LaunchData) could not be read from the LMS.',
};
const LAUNCH_MODES = new Set(['Normal', 'Browse', 'Review']);

export interface LaunchData {
  contextTemplate: Json | null;
  launchMode: 'Normal' | 'Browse' | 'Review';
  masteryScore: number | null;
  returnURL: string | null;
}

/** Reads "LMS.LaunchData" (never written); null when the LMS did not hand it over usably. */
function returnAddress(text: string, base: string): string | null {
  const target = webAddress(text.trim(), base);
  return target ? target.href : null;
}

export async function readLaunchData(
  send: (url: string, init: Record<string, unknown>) => Promise<unknown>,
  headers: Record<string, string>,
  where: { endpoint: string; activityId: string; actor: Json; registration: string },
): Promise<{ data: LaunchData } | { message: string }> {
  const url = stateAddress(where.endpoint, where.activityId, where.actor, where.registration, LAUNCH_DATA_STATE_ID);
  let response: unknown;
  try {
    response = await send(url, { method: 'GET', headers });
  } catch {
    return { message: 'cmi5 launch data request rejected' };
  }
  if (!isResponse(response)) return { message: 'cmi5 launch data request returned an invalid response' };
  if (isRedirectOrCrossOrigin(response, url))
    return { message: 'Refused redirect or cross-origin response from State API' };
  if (!isOk(response)) return { message: 'cmi5 launch data request returned non-2xx status' };
  const body = await readJsonBody(response as Json, 'cmi5 launch data');
  if ('error' in body) return { message: body.error };
  const value = body.value;
  if (value === null || typeof value !== 'object' || Array.isArray(value))
    return { message: 'cmi5 launch data was not a JSON object' };
  const doc = value as Json;
  const template = doc.contextTemplate;
  const mode = typeof doc.launchMode === 'string' && LAUNCH_MODES.has(doc.launchMode) ? doc.launchMode : 'Normal';
  const mastery = doc.masteryScore;
  return {
    data: {
      contextTemplate:
        template !== null && typeof template === 'object' && !Array.isArray(template) ? (template as Json) : null,
      launchMode: mode as LaunchData['launchMode'],
      masteryScore: typeof mastery === 'number' && mastery >= 0 && mastery <= 1 ? mastery : null,
      // Only a web address is followed: the value comes over the network and becomes a navigation.
      returnURL: typeof doc.returnURL === 'string' ? returnAddress(doc.returnURL, url) : null,
    },
  };
}
