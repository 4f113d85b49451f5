// The launch parameters an LRS-backed launcher puts on the package address.
import {
  launchQuery,
  readJsonObject,
  readText,
  webAddress,
  windowLocation,
  withoutTrailingSlashes,
} from './launch-address';

export type Actor = Record<string, unknown>;

export interface LaunchInitialState {
  location?: string;
  suspendData?: string;
}

export interface XapiLaunch {
  endpoint: string;
  auth: string;
  actor: Actor;
  activity_id: string;
  registration?: string;
  initialState?: LaunchInitialState;
}

const LEGACY_LISTS = ['name', 'mbox', 'mbox_sha1sum', 'openid', 'account'] as const;

const first = (value: unknown): unknown => (Array.isArray(value) ? value[0] : value);
const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';

function isLegacy(actor: Actor): boolean {
  if (LEGACY_LISTS.some((key) => Array.isArray(actor[key]))) return true;
  const account = actor.account;
  return (
    account !== null &&
    typeof account === 'object' &&
    !Array.isArray(account) &&
    ('accountServiceHomePage' in account || 'accountName' in account)
  );
}

/** Older Tin Can launchers send identifiers as arrays; one identifier of the current shape is kept. */
export function normalizeActor(actor: Actor): Actor {
  if (!isLegacy(actor)) return { ...actor };
  const out: Actor = {};
  if (typeof actor.objectType === 'string') out.objectType = actor.objectType;
  const name = first(actor.name);
  if (nonEmpty(name)) out.name = name;
  const mbox = first(actor.mbox);
  const sha1 = first(actor.mbox_sha1sum);
  const openid = first(actor.openid);
  const account = first(actor.account) as Record<string, unknown> | undefined;
  if (nonEmpty(mbox)) out.mbox = /^mailto:/i.test(mbox) ? mbox : `mailto:${mbox}`;
  else if (nonEmpty(sha1)) out.mbox_sha1sum = sha1;
  else if (nonEmpty(openid)) out.openid = openid;
  else if (account && typeof account === 'object') {
    out.account = {
      homePage: account.homePage ?? account.accountServiceHomePage,
      name: account.name ?? account.accountName,
    };
  }
  return out;
}

export function parseXapiLaunch(input: unknown, packagedActivityId?: unknown): XapiLaunch | null {
  const query = launchQuery(input);
  if (query === null) return null;
  const params = new URLSearchParams(query);
  const endpointText = params.get('endpoint');
  const auth = params.get('auth')?.trim();
  const actorText = params.get('actor');
  if (endpointText === null || !auth || actorText === null) return null;
  const endpoint = webAddress(endpointText.trim());
  if (!endpoint) return null;
  const actor = readJsonObject(actorText);
  if (!actor) return null;
  const launched = params.get('activity_id')?.trim();
  const packaged = typeof packagedActivityId === 'string' ? packagedActivityId.trim() : '';
  const activityId = launched || packaged;
  if (!activityId) return null;
  const launch: XapiLaunch = {
    endpoint: withoutTrailingSlashes(endpoint.href),
    auth,
    actor: normalizeActor(actor),
    activity_id: activityId,
  };
  const registration = params.get('registration');
  if (registration !== null && registration.trim() !== '') launch.registration = registration.trim();
  return launch;
}

export function discoverXapiLaunch(win: unknown, packagedActivityId?: unknown): XapiLaunch | null {
  const loc = windowLocation(win);
  if (!loc) return null;
  const search = readText(() => loc.search);
  if (search.trim() !== '') return parseXapiLaunch(search, packagedActivityId);
  const href = readText(() => loc.href);
  return href.trim() !== '' ? parseXapiLaunch(href, packagedActivityId) : null;
}
