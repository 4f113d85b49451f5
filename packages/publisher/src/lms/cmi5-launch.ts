// cmi5 launch parameters: everything the LMS hands over must stay on one origin.
import {
  isValidAbsoluteIri,
  launchQuery,
  readJsonObject,
  readText,
  webAddress,
  windowLocation,
  withoutTrailingSlashes,
} from './launch-address';
import type { Actor, LaunchInitialState } from './xapi-launch';

export interface Cmi5Launch {
  endpoint: string;
  fetch: string;
  actor: Actor;
  activityId: string;
  registration: string;
  initialState?: LaunchInitialState;
}

function originOf(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  const url = webAddress(text.trim());
  return url ? url.origin : null;
}

function sameOriginAddress(text: string, origin: string | null): URL | null {
  const url = webAddress(text.trim(), origin ?? undefined);
  if (!url) return null;
  if (origin !== null && url.origin !== origin) return null;
  return url;
}

export function parseCmi5Launch(input: unknown, page?: unknown): Cmi5Launch | null {
  let origin = page === undefined || page === null ? null : originOf(page);
  if ((page === undefined || page === null) && typeof input === 'string') origin = originOf(input);
  const query = launchQuery(input);
  if (query === null) return null;
  const params = new URLSearchParams(query);
  const values = ['endpoint', 'fetch', 'actor', 'activityId', 'registration'].map((key) => params.get(key));
  if (values.some((v) => v === null)) return null;
  const [endpointText, fetchText, actorText, activityId, registration] = values as string[];
  const endpoint = sameOriginAddress(endpointText!, origin);
  const fetchUrl = sameOriginAddress(fetchText!, origin);
  if (!endpoint || !fetchUrl || endpoint.origin !== fetchUrl.origin) return null;
  const actor = readJsonObject(actorText!);
  if (!actor || !isValidAbsoluteIri(activityId) || registration!.trim() === '') return null;
  return {
    endpoint: withoutTrailingSlashes(endpoint.href),
    fetch: fetchUrl.href,
    actor: { ...actor },
    activityId: activityId!,
    registration: registration!,
  };
}

export function discoverCmi5Launch(win: unknown): Cmi5Launch | null {
  const loc = windowLocation(win);
  if (!loc) return null;
  const href = readText(() => loc.href);
  let origin: string | null = readText(() => loc.origin);
  if (originOf(origin) === null) origin = originOf(href);
  const search = readText(() => loc.search);
  if (search.trim() !== '') return parseCmi5Launch(search, origin);
  return href.trim() !== '' ? parseCmi5Launch(href, origin) : null;
}
